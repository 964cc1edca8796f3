# vestrima_add_test(NAME SOURCES a.cpp ... LIBS ... LABELS unit|integration|gui [TIMEOUT s] [QTEST])
# Every test binary sets up its own private home, settings and data folders before main()
# (tests/support/private_home.cpp), so that no test touches the user's configuration or history,
# run by CTest or by hand; it runs on the offscreen platform and needs no display.
function(vestrima_add_test name)
    cmake_parse_arguments(ARG "QTEST" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/private_home.cpp)
    if(ARG_QTEST)
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    else()
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE vestrima_test_support)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(environment "QT_QPA_PLATFORM=offscreen")
    if(VESTRIMA_SANITIZE)
        # The font and drawing libraries keep caches for the life of the process.
        list(APPEND environment
             "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan-suppressions.txt:print_suppressions=0")
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABELS}"
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "${environment}")
endfunction()
