# cmake [-DLIBRARIES=<regex> -DWHAT=<name>] -P check_window_libraries.cmake <program>=without|with ...
#
# Checks whether a program loads the window libraries (Qt Gui, Qt Widgets) when it starts, from
# the full list of shared libraries the dynamic loader resolves for it ("ldd"), so a window
# library pulled in through another shared library counts too. The command-line tool and the
# simulator run on service laptops and build machines without a display; loading the window
# libraries costs them start-up time and ties them to packages they never use. LIBRARIES and WHAT
# check other libraries the same way (the PDF drawing libraries, which only the module that
# draws PDF documents loads, on its first document).
cmake_minimum_required(VERSION 3.25)

find_program(LDD ldd)
if(NOT LDD)
    message(FATAL_ERROR "ldd not found: cannot list the shared libraries of the programs")
endif()

set(window_library "^libQt[0-9]*(Gui|Widgets)\\.so")
set(what "window libraries")
if(DEFINED LIBRARIES)
    set(window_library "${LIBRARIES}")
    set(what "${WHAT}")
endif()

set(failures "")
# The program arguments follow "-P" and this script.
set(index 0)
while(index LESS CMAKE_ARGC AND NOT CMAKE_ARGV${index} STREQUAL "-P")
    math(EXPR index "${index} + 1")
endwhile()
math(EXPR index "${index} + 2")
while(index LESS CMAKE_ARGC)
    set(argument "${CMAKE_ARGV${index}}")
    math(EXPR index "${index} + 1")
    if(NOT argument MATCHES "^(.+)=(without|with)$")
        message(FATAL_ERROR "Expected <program>=without|with, got \"${argument}\"")
    endif()
    set(program "${CMAKE_MATCH_1}")
    set(expected "${CMAKE_MATCH_2}")
    if(NOT EXISTS "${program}")
        message(FATAL_ERROR "No program at ${program}: build it first")
    endif()

    execute_process(COMMAND "${LDD}" "${program}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ldd failed on ${program}: ${errors}${output}")
    endif()

    # One line per library: "<name> => <path> (<address>)", or "<path> (<address>)" for the
    # loader itself.
    string(REPLACE "\n" ";" lines "${output}")
    set(libraries "")
    set(found "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*([^ \t]+)")
            get_filename_component(name "${CMAKE_MATCH_1}" NAME)
            list(APPEND libraries "${name}")
            if(name MATCHES "${window_library}")
                list(APPEND found "${name}")
            endif()
        endif()
    endforeach()
    # Every dynamic program loads the C library; without it the listing was not understood and
    # an empty result would pass unnoticed.
    list(FILTER libraries INCLUDE REGEX "^libc\\.so")
    if(NOT libraries)
        message(FATAL_ERROR "No C library in the ldd listing of ${program}:\n${output}")
    endif()

    get_filename_component(shown "${program}" NAME)
    if(expected STREQUAL "without" AND found)
        list(JOIN found ", " found)
        string(APPEND failures "${shown} loads ${what}: ${found}\n")
    elseif(expected STREQUAL "with" AND NOT found)
        string(APPEND failures "${shown} should load the ${what} but loads none\n")
    else()
        message(STATUS "${shown}: ${expected} ${what}, as expected")
    endif()
endwhile()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
