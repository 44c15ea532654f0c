# Runs the helper (under the emulator when cross-compiling) and checks its
# exit code and that its output holds a text.
#   -DEMULATOR= -DPROGRAM= "-DARGS=a;b" -DCODE=<n> -DTEXT=<fragment>
#   -DPLANT=<folder>: run a copy of the program from that folder, beside a
#   file named vulkan-1.dll that is no library at all.
if(PLANT)
  file(REMOVE_RECURSE ${PLANT})
  file(MAKE_DIRECTORY ${PLANT})
  file(COPY ${PROGRAM} DESTINATION ${PLANT})
  get_filename_component(program_name ${PROGRAM} NAME)
  set(PROGRAM ${PLANT}/${program_name})
  file(WRITE ${PLANT}/vulkan-1.dll "not a library")
endif()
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
