# Shared build helpers for the subsystem libraries, their tests and benchmarks.

add_compile_options(-Wall -Wextra)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(Boost REQUIRED COMPONENTS program_options)
include(GoogleTest)

set(KAVREL_TEST_SHARDS 0 CACHE STRING
    "Run each test executable as this many ctest entries of many tests each (0: one entry per test)")

# Unity builds (CMAKE_UNITY_BUILD, on in the dev preset) compile a target's files in batches. A file that
# cannot share a batch with its neighbours (a file-scope helper of the same name as one in another file, a
# using-directive that makes a later file's names ambiguous) is listed in NO_UNITY and compiles on its own;
# new files join a batch by default.
function(kavrel_keep_out_of_unity)
    foreach(file IN LISTS ARGN)
        # A renamed file would otherwise silently rejoin a batch and clash with a neighbour there.
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
            message(FATAL_ERROR "${file}, kept out of the unity build, is not in ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
endfunction()

# kavrel_library(<folder> [LINKS lib...] [SOURCES extra...] [NO_UNITY file...])
# Builds kavrel_<folder> from every .cpp in the folder; headers sit beside the sources and are included
# from the repository root ("zones/fed.h").
function(kavrel_library folder)
    cmake_parse_arguments(ARG "" "" "LINKS;SOURCES;NO_UNITY" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    if(NOT sources AND NOT ARG_SOURCES)
        # A folder with headers only so far.
        add_library(kavrel_${folder} INTERFACE)
        target_include_directories(kavrel_${folder} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
        target_link_libraries(kavrel_${folder} INTERFACE ${ARG_LINKS})
        return()
    endif()
    add_library(kavrel_${folder} STATIC ${sources} ${ARG_SOURCES})
    kavrel_keep_out_of_unity(${ARG_NO_UNITY})
    target_include_directories(kavrel_${folder} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(kavrel_${folder} PUBLIC ${ARG_LINKS})
endfunction()

# kavrel_tests(<folder> [LINKS lib...] [NO_UNITY file...])
# One GoogleTest executable per folder of tests/, from every .cpp in it, registered with ctest.
function(kavrel_tests folder)
    cmake_parse_arguments(ARG "" "" "LINKS;NO_UNITY" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(target test_${folder})
    add_executable(${target} ${sources})
    kavrel_keep_out_of_unity(${ARG_NO_UNITY})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} kavrel_test_support GTest::gtest GTest::gtest_main)
    if(TARGET kavrel_test_pch)
        target_precompile_headers(${target} REUSE_FROM kavrel_test_pch)
    endif()
    target_compile_definitions(${target} PRIVATE
        KAVREL_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        KAVREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
        KAVREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # Each property takes one value here (the discovery script splits lists into separate arguments).
    # Scratch files go under the build tree, so test runs of several checkouts never share a file name;
    # undefined behaviour already halts through -fno-sanitize-recover.
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/test-tmp)
    set(environment "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
    set(scratch "TEST_TMPDIR=set:${PROJECT_BINARY_DIR}/test-tmp/")
    if(KAVREL_TEST_SHARDS GREATER 0)
        # A sanitized test process costs a third of a second to start and end whatever it runs, which
        # outweighed most tests: each shard runs every KAVREL_TEST_SHARDS-th test of the executable in one
        # process, so long tests spread over the shards.
        math(EXPR last "${KAVREL_TEST_SHARDS} - 1")
        foreach(index RANGE ${last})
            math(EXPR number "${index} + 1")
            set(name ${target}.shard-${number}-of-${KAVREL_TEST_SHARDS})
            add_test(NAME ${name} COMMAND ${target})
            set_tests_properties(${name} PROPERTIES
                ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${KAVREL_TEST_SHARDS};GTEST_SHARD_INDEX=${index}"
                ENVIRONMENT_MODIFICATION "${scratch}")
        endforeach()
    else()
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
            PROPERTIES ENVIRONMENT "${environment}" ENVIRONMENT_MODIFICATION "${scratch}")
    endif()
endfunction()
