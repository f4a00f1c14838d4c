# Helpers shared by every subsystem folder.
#
#   zs_add_library(<target> [LIBS <lib>...] [SOURCES <extra>...])
#       A static library from the .h/.cpp files at the top of the current folder. Headers are included
#       from src/ ("model/CorvaleProject.h"). Link only the targets of subsystems built earlier.
#
#   zs_add_tests(<target> [LIBS <lib>...] [WIDGETS])
#       One GoogleTest program from the .cpp files of the current tests folder; each case runs as its own
#       CTest test with a private, throw-away folder for every path the application uses. WIDGETS gives the
#       program a QApplication on the offscreen platform instead of a QCoreApplication.

function(zs_add_library target)
    cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    add_library(${target} STATIC ${_sources} ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY ZS_LIBRARIES ${target})
endfunction()

function(zs_add_tests target)
    cmake_parse_arguments(ARG "WIDGETS" "" "LIBS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    add_executable(${target} ${_sources})
    if(ARG_WIDGETS)
        target_link_libraries(${target} PRIVATE zs_test_main_widgets)
    else()
        target_link_libraries(${target} PRIVATE zs_test_main)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} zs_test_support GTest::gtest GTest::gmock)
    target_compile_definitions(${target} PRIVATE ZS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                 ZS_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            # One variable only: a list here would be split into separate properties. The test main
            # chooses the offscreen platform itself when none is set.
            ENVIRONMENT "ZS_TEST_TMP=${PROJECT_BINARY_DIR}/test-tmp"
            TIMEOUT 300)
endfunction()
