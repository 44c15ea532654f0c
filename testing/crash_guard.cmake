# Runs PROGRAM (through EMULATOR, when set) RUNS times and fails unless every
# run ends with a nonzero status.
foreach(i RANGE 1 ${RUNS})
  if(EMULATOR)
    execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  else()
    execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(rc STREQUAL "0")
    message(FATAL_ERROR "run ${i}: a crashing program exited with status 0")
  endif()
endforeach()
message(STATUS "all ${RUNS} crashing runs reported failure")
