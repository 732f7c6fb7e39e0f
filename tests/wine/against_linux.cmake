# What the tests of ecgconv.exe on containers share: each run of ecgconv.exe
# under Wine beside Linux ecgconv with the same arguments, in WORK, and the
# files both made. Included by ecgconv_exe_disk_test.cmake and
# ecgconv_exe_archive_test.cmake, which set ECGCONV_EXE, WINE,
# NATIVE_ECGCONV and WORK.

function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

# Runs `program` (ecgconv.exe under Wine, or Linux ecgconv) in WORK with the
# arguments after it; its status, stdout and stderr in `<prefix>_status`,
# `<prefix>_out`, `<prefix>_err`.
function(run prefix)
  if(prefix STREQUAL "exe")
    set(command ${WINE} "${ECGCONV_EXE}")
  else()
    set(command "${NATIVE_ECGCONV}")
  endif()
  execute_process(COMMAND ${command} ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${prefix}_status "${status}" PARENT_SCOPE)
  set(${prefix}_out "${out}" PARENT_SCOPE)
  set(${prefix}_err "${err}" PARENT_SCOPE)
endfunction()

# Both programs with the same arguments, each writing into its own folder
# (OUT in the arguments), must agree on status, stdout and stderr.
function(both expected_status)
  string(REPLACE "OUT" "native" native_arguments "${ARGN}")
  string(REPLACE "OUT" "exe" exe_arguments "${ARGN}")
  run(native ${native_arguments})
  run(exe ${exe_arguments})
  if(NOT native_status STREQUAL expected_status OR NOT exe_status STREQUAL expected_status)
    fail("${ARGN}: status ${exe_status} (ecgconv.exe), ${native_status} (Linux), not ${expected_status}\n${exe_err}")
  endif()
  string(REPLACE "native/" "OUT/" native_err "${native_err}")
  string(REPLACE "exe/" "OUT/" exe_err "${exe_err}")
  if(NOT exe_out STREQUAL native_out OR NOT exe_err STREQUAL native_err)
    fail("${ARGN}: ecgconv.exe said\n${exe_out}${exe_err}\nLinux ecgconv said\n${native_out}${native_err}")
  endif()
  set(said "${exe_out}${exe_err}" PARENT_SCOPE)
endfunction()

function(expect_same_bytes relative)
  if(NOT EXISTS "${WORK}/exe/${relative}" OR NOT EXISTS "${WORK}/native/${relative}")
    fail("${relative} was not made by both")
    return()
  endif()
  file(SHA256 "${WORK}/exe/${relative}" got)
  file(SHA256 "${WORK}/native/${relative}" want)
  if(NOT got STREQUAL want)
    fail("exe/${relative} differs from Linux ecgconv's")
  endif()
endfunction()
