# Helpers shared by every subsystem folder.
#
#   zs_add_library(<target> RANK <n> [LIBS <lib>...] [SOURCES <extra>...])
#       A static library from the .h/.cpp files at the top of the current folder. Headers are included
#       from src/ ("model/CorvaleProject.h"). RANK is the subsystem's place in the building order; a
#       library in a views/ folder sits just above its engine. Link only what ranks below.
#
#   zs_add_tests(<target> RANK <n> [LIBS <lib>...] [WIDGETS] [RESOURCE_LOCK <name>])
#       One GoogleTest program from the .cpp files of the current tests folder; each case runs as its own
#       CTest test with a private, throw-away folder for every path the application uses. WIDGETS gives the
#       program a QApplication on the offscreen platform instead of a QCoreApplication. The program ranks
#       with its subsystem's views: it links its own libraries and what is below them.

include("${CMAKE_CURRENT_LIST_DIR}/ZephilRanks.cmake")

# Precompiled headers: the Qt and standard headers most sources read, compiled once per target (see
# cmake/pch/). They only save time; every source still includes what it uses.
# Libraries compile the header of their kind each (their flags differ). Test programs share theirs: each kind
# is compiled once, by the first program of that kind, and reused by the others, so a cold build compiles two
# instead of one per program. A reused header must meet the same macros, so no test program gets Qt's
# per-folder test-data paths (see the test set-up in CMakeLists.txt).
option(ZS_PCH "Precompile the common headers of each target" ON)
# A precompiled header the compiler cannot use (one a damaged compiler cache handed back, say) is a warning,
# not a failed build: the compiler then reads the headers themselves.
if(ZS_PCH)
    add_compile_options(-Wno-error=invalid-pch)
endif()
# The header is named through the include path, not by its absolute path: the generated cmake_pch.hxx then
# reads the same in every checkout, and ccache (with CCACHE_BASEDIR) finds a build of another folder.
function(_zs_precompile target header)
    if(ZS_PCH)
        target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake")
        target_precompile_headers(${target} PRIVATE "<pch/${header}>")
    endif()
endfunction()
function(_zs_precompile_shared target header)
    if(NOT ZS_PCH)
        return()
    endif()
    get_property(_donor GLOBAL PROPERTY ZS_PCH_DONOR_${header})
    if(_donor)
        target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake")
        target_precompile_headers(${target} REUSE_FROM ${_donor})
    else()
        _zs_precompile(${target} ${header})
        set_property(GLOBAL PROPERTY ZS_PCH_DONOR_${header} ${target})
    endif()
endfunction()

# Whether the current folder is a views/ folder (its library ranks just above the engine).
function(_zs_views_flag out)
    get_filename_component(_name "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    if(_name STREQUAL "views")
        set(${out} VIEWS PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

function(zs_add_library target)
    cmake_parse_arguments(ARG "" "RANK" "LIBS;SOURCES" ${ARGN})
    if(NOT DEFINED ARG_RANK)
        message(FATAL_ERROR "zs_add_library(${target}): RANK is required")
    endif()
    file(GLOB _sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    add_library(${target} STATIC ${_sources} ${ARG_SOURCES})
    _zs_views_flag(_views)
    zs_set_rank(${target} ${ARG_RANK} ${_views})
    if(_views)
        _zs_precompile(${target} Views.h)
    else()
        _zs_precompile(${target} Engine.h)
    endif()
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY ZS_LIBRARIES ${target})
endfunction()

function(zs_add_tests target)
    cmake_parse_arguments(ARG "WIDGETS" "RANK;RESOURCE_LOCK" "LIBS" ${ARGN})
    if(NOT DEFINED ARG_RANK)
        message(FATAL_ERROR "zs_add_tests(${target}): RANK is required")
    endif()
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    add_executable(${target} ${_sources})
    zs_set_rank(${target} ${ARG_RANK} VIEWS)
    if(ARG_WIDGETS)
        target_link_libraries(${target} PRIVATE zs_test_main_widgets)
        _zs_precompile_shared(${target} TestsViews.h)
    else()
        target_link_libraries(${target} PRIVATE zs_test_main)
        _zs_precompile_shared(${target} Tests.h)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} zs_test_support GTest::gtest GTest::gmock)
    # Programs that claim one service of the test session (a bus name, say) name it: CTest then runs their
    # cases one at a time with every other program that names it.
    set(_lock "")
    if(ARG_RESOURCE_LOCK)
        set(_lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            # One variable only: a list here would be split into separate properties. The test main
            # chooses the offscreen platform itself when none is set.
            ENVIRONMENT "ZS_TEST_TMP=${PROJECT_BINARY_DIR}/test-tmp"
            TIMEOUT 300
            ${_lock})
endfunction()
