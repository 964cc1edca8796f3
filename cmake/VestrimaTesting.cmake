# vestrima_add_test(NAME SOURCES a.cpp ... LIBS ... LABELS unit|integration|gui [TIMEOUT s] [QTEST])
# Every test runs on the offscreen platform with its settings in a private folder, so no test
# touches the user's configuration or needs a display.
function(vestrima_add_test name)
    cmake_parse_arguments(ARG "QTEST" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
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
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABELS}"
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/${name}/config;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/${name}/data;HOME=${CMAKE_BINARY_DIR}/test-home/${name};VESTRIMA_PORTS=")
endfunction()
