# Shared build helpers for the subsystem libraries, their tests and benchmarks.

add_compile_options(-Wall -Wextra)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(Boost REQUIRED COMPONENTS program_options)
include(GoogleTest)

# kavrel_library(<folder> [LINKS lib...] [SOURCES extra...])
# Builds kavrel_<folder> from every .cpp in the folder; headers sit beside the sources and are included
# from the repository root ("zones/fed.h").
function(kavrel_library folder)
    cmake_parse_arguments(ARG "" "" "LINKS;SOURCES" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    if(NOT sources AND NOT ARG_SOURCES)
        # A folder with headers only so far.
        add_library(kavrel_${folder} INTERFACE)
        target_include_directories(kavrel_${folder} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
        target_link_libraries(kavrel_${folder} INTERFACE ${ARG_LINKS})
        return()
    endif()
    add_library(kavrel_${folder} STATIC ${sources} ${ARG_SOURCES})
    target_include_directories(kavrel_${folder} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(kavrel_${folder} PUBLIC ${ARG_LINKS})
endfunction()

# kavrel_tests(<folder> [LINKS lib...])
# One GoogleTest executable per folder of tests/, from every .cpp in it, registered with ctest.
function(kavrel_tests folder)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(target test_${folder})
    add_executable(${target} ${sources})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} kavrel_test_support GTest::gtest GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
        KAVREL_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        KAVREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
        KAVREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # Each property takes one value here (the discovery script splits lists into separate arguments).
    # Scratch files go under the build tree, so test runs of several checkouts never share a file name;
    # undefined behaviour already halts through -fno-sanitize-recover.
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/test-tmp)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
                   ENVIRONMENT_MODIFICATION "TEST_TMPDIR=set:${PROJECT_BINARY_DIR}/test-tmp/")
endfunction()
