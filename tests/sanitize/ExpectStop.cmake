# Runs PROGRAM with ARGUMENT and passes only when it failed with a report matching REPORT (a regular
# expression). With AT_ONCE, the program must also have stopped at the fault rather than gone on to its end.
execute_process(COMMAND "${PROGRAM}" "${ARGUMENT}" RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
    message(FATAL_ERROR "the program ended successfully after the fault")
endif()
if(AT_ONCE AND output MATCHES "got through")
    message(FATAL_ERROR "the program went on after the fault")
endif()
if(NOT output MATCHES "${REPORT}")
    message(FATAL_ERROR "no report matching '${REPORT}'")
endif()
