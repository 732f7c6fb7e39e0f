# Ctrl+C on ecgconv.exe while it writes, under Wine on a terminal that
# script(1) gives it: the status is 130, stderr names the output not
# finished, the folder holds the picture alone (no temporary, no output), and
# the console has its code page back.
# Then a file that appears where the output goes while it writes: it stays
# as it is, and the status is 1.
#
#   cmake -DHELPER=ecgconv_while_writing.exe -DECGCONV_EXE=... -DWINE=... -DWORK=... -P ecgconv_while_writing_test.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
find_program(SCRIPT script REQUIRED)
execute_process(COMMAND ${SCRIPT} -qec "${WINE} '${HELPER}' '${ECGCONV_EXE}' '${WORK}'" /dev/null
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE err)
# The terminal's own codes, which Wine's console draws with, out of the way;
# it moves the cursor over some spaces rather than writing them.
string(ASCII 27 escape)
string(REGEX REPLACE "${escape}\\[[^a-zA-Z]*[a-zA-Z]" "" said "${said}")
if(NOT status EQUAL 0 OR NOT said MATCHES "exit *130")
  message(FATAL_ERROR "ecgconv.exe did not end with status 130 on Ctrl+C (status ${status}):\n${said}${err}")
endif()
if(NOT said MATCHES "ecgconv: *interrupted; *[^\n]*big.png *was *not *finished")
  message(SEND_ERROR "ecgconv.exe did not say which output was not finished:\n${said}")
endif()
if(NOT said MATCHES "code *page *437")
  message(SEND_ERROR "ecgconv.exe left the console in another code page:\n${said}")
endif()
file(GLOB left RELATIVE "${WORK}" "${WORK}/*" "${WORK}/.*")
if(NOT left STREQUAL "big.ECG")
  message(SEND_ERROR "after Ctrl+C the folder holds \"${left}\", not the picture alone")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${WINE} ${HELPER} ${ECGCONV_EXE} ${WORK} --appear
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT said MATCHES "exit 1\n" OR NOT err MATCHES "big.png exists")
  message(SEND_ERROR "ecgconv.exe did not refuse an output that appeared while it wrote (status ${status}):\n${said}${err}")
endif()
file(READ "${WORK}/big.png" theirs)
if(NOT theirs STREQUAL "another program's file")
  message(SEND_ERROR "ecgconv.exe replaced a file that appeared while it wrote")
endif()
file(GLOB left RELATIVE "${WORK}" "${WORK}/*" "${WORK}/.*")
list(SORT left)
if(NOT "${left}" STREQUAL "big.ECG;big.png")
  message(SEND_ERROR "after the refusal the folder holds \"${left}\"")
endif()
