# Sanitizer and fuzzing builds (each in a build folder of its own; CI builds neither).
#
#   ZS_SANITIZE=address  AddressSanitizer with UndefinedBehaviorSanitizer; every fault stops the program.
#   ZS_SANITIZE=thread   ThreadSanitizer.
#   ZS_FUZZ=ON           libFuzzer targets in fuzz/ (clang only); every library gets the coverage it needs, and
#                        the sanitizer defaults to address.
set(ZS_SANITIZE "" CACHE STRING "Sanitizer build: address (ASan+UBSan) or thread (TSan)")
set_property(CACHE ZS_SANITIZE PROPERTY STRINGS "" address thread)
option(ZS_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

if(ZS_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZS_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
    endif()
    if(NOT ZS_SANITIZE)
        set(ZS_SANITIZE address CACHE STRING "" FORCE)
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    # Fuzzing is about the parsers, not the dependencies' warnings under another compiler.
    set(ZS_WERROR OFF CACHE BOOL "" FORCE)
endif()

if(ZS_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(ZS_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(ZS_SANITIZE)
    message(FATAL_ERROR "ZS_SANITIZE is address or thread, not '${ZS_SANITIZE}'")
endif()
if(ZS_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis sees the sanitizers' checks as uninitialised reads (std::variant of vectors in
    # JsonValue, for one) and the warning would fail the build.
    add_compile_options(-Wno-maybe-uninitialized)
endif()

# Under ThreadSanitizer a program runs several times slower: every test's time limit is scaled by
# ZS_TEST_TIMEOUT_SCALE.
if(ZS_SANITIZE STREQUAL "thread")
    set(ZS_TEST_TIMEOUT_SCALE 5)
else()
    set(ZS_TEST_TIMEOUT_SCALE 1)
endif()
