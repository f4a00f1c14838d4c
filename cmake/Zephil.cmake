# Helpers shared by every subsystem folder.
#
#   zs_add_library(<target> RANK <n> [OWN_PCH] [LIBS <lib>...] [SOURCES <extra>...])
#       A static library from the .h/.cpp files at the top of the current folder. Headers are included
#       from src/ ("model/CorvaleProject.h"). RANK is the subsystem's place in the building order; a
#       library in a views/ folder sits just above its engine. Link only what ranks below. OWN_PCH: see the
#       precompiled headers below.
#
#   zs_add_tests(<target> RANK <n> [LIBS <lib>...] [WIDGETS] [RESOURCE_LOCK <name>])
#       One GoogleTest program from the .cpp files of the current tests folder; each case runs as its own
#       CTest test with a private, throw-away folder for every path the application uses. WIDGETS gives the
#       program a QApplication on the offscreen platform instead of a QCoreApplication. The program ranks
#       with its subsystem's views: it links its own libraries and what is below them.

include("${CMAKE_CURRENT_LIST_DIR}/ZephilRanks.cmake")

# Precompiled headers: the Qt and standard headers most sources read, compiled once per target (see
# cmake/pch/). They only save time; every source still includes what it uses.
# Each kind (engine, views, tests, widget tests) is compiled once, by a small target of its own (see
# zs_add_pch_donors), and reused by every target of that kind, so a cold build compiles four instead of one per
# target, and reusing one waits for nothing but that header. A reused header must meet the same macros and
# code-generation flags: a target may add Qt module macros (QT_CONCURRENT_LIB...) that none of these headers
# reads; a library whose flags change the code (OWN_PCH: a thread model, vector pragmas) compiles its own. No
# test program gets Qt's per-folder test-data paths (see the test set-up in CMakeLists.txt).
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
    get_filename_component(_kind "${header}" NAME_WE)
    if(NOT TARGET zs_pch_${_kind})
        message(FATAL_ERROR "${target}: no shared precompiled header ${header} (zs_add_pch_donors)")
    endif()
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake")
    target_precompile_headers(${target} REUSE_FROM zs_pch_${_kind})
endfunction()

# The flags every test program adds to the build's own.
function(_zs_test_compile_options target)
    # The code under test is built as the application is; the test bodies themselves (assertion macros by
    # the thousand) are optimised less, which takes a third off their compile time and changes no result.
    target_compile_options(${target} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo>:-O1>")
    if(ZS_UNITY_TESTS)
        # A fixture in an unnamed namespace is right in a test file; in a group that file is an included one,
        # which the compiler would otherwise take for a header.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
endfunction()

# A test program made by hand (a screenshot program, say) compiles as the test programs do.
function(zs_widget_test_program target)
    _zs_precompile_shared(${target} TestsViews.h)
    _zs_test_compile_options(${target})
    get_target_property(_sources ${target} SOURCES)
    _zs_moc_only_if_needed(${target} ${_sources})
endfunction()

# A test program none of whose files declares a Qt object runs no moc: otherwise the build scans it and
# compiles an empty file with the precompiled header for nothing.
function(_zs_moc_only_if_needed target)
    foreach(_file IN LISTS ARGN)
        if(NOT IS_ABSOLUTE "${_file}")
            set(_file "${CMAKE_CURRENT_SOURCE_DIR}/${_file}")
        endif()
        if(EXISTS "${_file}")
            file(STRINGS "${_file}" _declares REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
            if(_declares)
                return()
            endif()
        endif()
    endforeach()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# The targets that compile the shared precompiled headers: an object library of one empty file each, with
# the Qt modules every target of its kind links. Called once Qt (and, for tests, GoogleTest) is found.
function(zs_add_pch_donors)
    if(NOT ZS_PCH)
        return()
    endif()
    set(_kinds Engine Views)
    set(_libs_Engine Qt6::Core Qt6::Gui Qt6::Network Qt6::DBus)
    set(_libs_Views ${_libs_Engine} Qt6::Widgets)
    if(ZS_BUILD_TESTS)
        list(APPEND _kinds Tests TestsViews)
        set(_libs_Tests ${_libs_Engine} Qt6::Test GTest::gtest)
        set(_libs_TestsViews ${_libs_Tests} Qt6::Widgets)
    endif()
    foreach(_kind IN LISTS _kinds)
        set(_source "${PROJECT_BINARY_DIR}/pch/${_kind}.cpp")
        file(CONFIGURE OUTPUT "${_source}" CONTENT "// Made by the build: compiles the shared precompiled header.\n")
        add_library(zs_pch_${_kind} OBJECT "${_source}")
        target_link_libraries(zs_pch_${_kind} PRIVATE ${_libs_${_kind}})
        _zs_precompile(zs_pch_${_kind} ${_kind}.h)
        if(_kind MATCHES "^Tests")
            _zs_test_compile_options(zs_pch_${_kind})
        endif()
    endforeach()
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
    cmake_parse_arguments(ARG "OWN_PCH" "RANK" "LIBS;SOURCES" ${ARGN})
    if(NOT DEFINED ARG_RANK)
        message(FATAL_ERROR "zs_add_library(${target}): RANK is required")
    endif()
    file(GLOB _sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    add_library(${target} STATIC ${_sources} ${ARG_SOURCES})
    _zs_views_flag(_views)
    zs_set_rank(${target} ${ARG_RANK} ${_views})
    if(ARG_OWN_PCH)
        _zs_precompile(${target} Engine.h)
    elseif(_views)
        _zs_precompile_shared(${target} Views.h)
    else()
        _zs_precompile_shared(${target} Engine.h)
    endif()
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY ZS_LIBRARIES ${target})
endfunction()

# Test programs compile their files in groups: a group is one compiler run that reads the precompiled header
# and the project's headers once for several test files. The group files name their members relative to
# tests/, so they read the same in every checkout and the compiler cache serves them to a fresh clone. A
# file with compile definitions of its own (a path of the build tree) is compiled alone. Developers who edit
# one test file again and again may turn the groups off.
option(ZS_UNITY_TESTS "Compile the files of each test program in groups" ON)
set(ZS_UNITY_TESTS_GROUP 6 CACHE STRING "Test files per group")
function(_zs_group_test_sources target out)
    set(_all ${ARGN})
    list(SORT _all)
    if(NOT ZS_UNITY_TESTS)
        set(${out} ${_all} PARENT_SCOPE)
        return()
    endif()
    set(_kept "")
    set(_grouped "")
    foreach(_file IN LISTS _all)
        get_source_file_property(_defs "${_file}" COMPILE_DEFINITIONS)
        if(NOT _file MATCHES "\\.cpp$" OR _defs)
            list(APPEND _kept "${_file}")
        else()
            list(APPEND _grouped "${_file}")
        endif()
    endforeach()
    list(LENGTH _grouped _count)
    set(_index 0)
    set(_group 0)
    set(_text "")
    foreach(_file IN LISTS _grouped)
        file(RELATIVE_PATH _name "${PROJECT_SOURCE_DIR}/tests" "${_file}")
        string(APPEND _text "#include \"${_name}\"\n")
        math(EXPR _index "${_index} + 1")
        math(EXPR _rest "${_index} % ${ZS_UNITY_TESTS_GROUP}")
        if(_rest EQUAL 0 OR _index EQUAL _count)
            set(_unit "${CMAKE_CURRENT_BINARY_DIR}/groups/${target}_${_group}.cpp")
            file(CONFIGURE OUTPUT "${_unit}" CONTENT "// Made by the build: test files compiled as one.\n${_text}")
            list(APPEND _kept "${_unit}")
            set(_text "")
            math(EXPR _group "${_group} + 1")
        endif()
    endforeach()
    # The members stay in the program's sources (for the IDE and for the build's own scans) without being
    # compiled on their own.
    set_source_files_properties(${_grouped} PROPERTIES HEADER_FILE_ONLY ON)
    set(${out} ${_kept} ${_grouped} PARENT_SCOPE)
endfunction()

function(zs_add_tests target)
    cmake_parse_arguments(ARG "WIDGETS" "RANK;RESOURCE_LOCK" "LIBS" ${ARGN})
    if(NOT DEFINED ARG_RANK)
        message(FATAL_ERROR "zs_add_tests(${target}): RANK is required")
    endif()
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    _zs_group_test_sources(${target} _sources ${_sources})
    add_executable(${target} ${_sources})
    _zs_moc_only_if_needed(${target} ${_sources})
    zs_set_rank(${target} ${ARG_RANK} VIEWS)
    if(ARG_WIDGETS)
        target_link_libraries(${target} PRIVATE zs_test_main_widgets)
        _zs_precompile_shared(${target} TestsViews.h)
    else()
        target_link_libraries(${target} PRIVATE zs_test_main)
        _zs_precompile_shared(${target} Tests.h)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} zs_test_support GTest::gtest GTest::gmock)
    _zs_test_compile_options(${target})
    # Programs that claim one service of the test session (a bus name, say) name it: CTest then runs their
    # cases one at a time with every other program that names it.
    set(_lock "")
    if(ARG_RESOURCE_LOCK)
        set(_lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    math(EXPR _timeout "300 * ${ZS_TEST_TIMEOUT_SCALE}")
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            # One variable only: a list here would be split into separate properties. The test main
            # chooses the offscreen platform itself when none is set.
            ENVIRONMENT "ZS_TEST_TMP=${PROJECT_BINARY_DIR}/test-tmp"
            TIMEOUT ${_timeout}
            ${_lock})
endfunction()
