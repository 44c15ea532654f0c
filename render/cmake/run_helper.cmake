# Runs the helper (under the emulator when cross-compiling) and checks its
# exit code and that its output holds a text.
#   -DEMULATOR= -DPROGRAM= "-DARGS=a;b" -DCODE=<n> -DTEXT=<fragment>
if(EMULATOR)
  set(command ${EMULATOR} ${PROGRAM} ${ARGS})
else()
  set(command ${PROGRAM} ${ARGS})
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc STREQUAL CODE)
  message(FATAL_ERROR "exit code ${rc}, expected ${CODE}\nstdout:\n${out}\nstderr:\n${err}")
endif()
string(FIND "${out}${err}" "${TEXT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "output lacks \"${TEXT}\"\nstdout:\n${out}\nstderr:\n${err}")
endif()
