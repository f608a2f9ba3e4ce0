# dorv_shell_cases(<variable> <script> [NAME=VALUE ...]): the cases of a shell case script (one
# that runs its cases through tests/tmux_harness.sh), as its --list prints them, read when the
# build is configured, in the environment given. A case added to the script (its case_NAME
# function) configures the build again and becomes a test of its own.
function(dorv_shell_cases variable script)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} bash ${script} --list
                    OUTPUT_VARIABLE names ERROR_VARIABLE errors RESULT_VARIABLE result)
    string(STRIP "${names}" names)
    if(NOT result EQUAL 0 OR names STREQUAL "")
        message(FATAL_ERROR "${script} --list gave no cases (${result}): ${errors}")
    endif()
    string(REPLACE "\n" ";" names "${names}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script}
                 ${CMAKE_SOURCE_DIR}/tests/tmux_harness.sh)
    set(${variable} ${names} PARENT_SCOPE)
endfunction()
