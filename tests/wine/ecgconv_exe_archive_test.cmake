# ecgconv.exe on archives under Wine, against the Linux ecgconv of the
# native preset: an LZH made by jlha (a Shift-JIS name among its members), a
# ZIP made by Info-ZIP's zip holding it and a floppy image made by mtools,
# and a ZIP made by Python's zipfile with a UTF-8 name, a member whose CRC
# fails and one named outside the archive's folder: the same messages,
# --info and --inside alike, and PNGs of the same bytes.
#
#   cmake -DECGCONV_EXE=... -DWINE=... -DNATIVE_ECGCONV=... -DSAMPLES=... -DWORK=... -P ecgconv_exe_archive_test.cmake
cmake_minimum_required(VERSION 3.20)

if(NOT EXISTS "${NATIVE_ECGCONV}")
  message(FATAL_ERROR "Linux ecgconv is needed to compare with: ${NATIVE_ECGCONV} is missing "
                      "(build the native preset first, as scripts/test.sh does)")
endif()
foreach(tool mformat mcopy mmd jlha zip python3)
  find_program(tool_${tool} ${tool})
  if(NOT tool_${tool})
    message(FATAL_ERROR "${tool} makes the archives: scripts/install-deps.sh installs it")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/in/CG" "${WORK}/in/DISKS" "${WORK}/native" "${WORK}/exe")

function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

function(step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}/in" RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${err}")
  endif()
endfunction()

# Runs ecgconv.exe under Wine (prefix "exe") or Linux ecgconv in WORK.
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
    fail("${ARGN}: status ${exe_status} (ecgconv.exe), ${native_status} (Linux), not ${expected_status}\n${exe_err}${native_err}")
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

# The archives: the sample and its companion in CG/ and, under a Shift-JIS
# name (表紙, whose first character's second byte is '\'), in the root with
# the root's default palette; jlha takes the names through the locale.
file(COPY_FILE "${SAMPLES}/vemlot.ECG" "${WORK}/in/CG/A.ECG")
file(COPY_FILE "${SAMPLES}/vemlot.EPL" "${WORK}/in/CG/A.EPL")
file(COPY_FILE "${SAMPLES}/vemlot.ECG" "${WORK}/in/表紙.ECG")
file(COPY_FILE "${SAMPLES}/vemlot.EPL" "${WORK}/in/DEFAULT.EPL")
step(${CMAKE_COMMAND} -E env LC_ALL=ja_JP.UTF-8 ${tool_jlha} c2o5 ../GAMES.LZH CG/A.ECG CG/A.EPL 表紙.ECG DEFAULT.EPL)
set(ENV{MTOOLS_SKIP_CHECK} 1)
step(${tool_mformat} -C -i DISKS/DISK1.XDF -t 77 -h 2 -s 8 -S 3 -r 6 -c 1 ::)
step(${tool_mmd} -i DISKS/DISK1.XDF ::CG)
step(${tool_mcopy} -i DISKS/DISK1.XDF CG/A.ECG CG/A.EPL ::CG)
file(COPY_FILE "${WORK}/GAMES.LZH" "${WORK}/in/GAMES.LZH")
step(${tool_zip} -q -9 ../GAMES.ZIP DISKS/DISK1.XDF GAMES.LZH)
# Python's zipfile flags its UTF-8 names; the CRC of BAD.ECG's stored bytes is broken after.
step(${tool_python3} -c "
import sys, zipfile
data = open('CG/A.ECG', 'rb').read()
with zipfile.ZipFile('../MIXED.ZIP', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('絵/表紙.ECG', data)
    z.writestr('BAD.ECG', data)
    z.writestr('../OUT.ECG', data)
made = bytearray(open('../MIXED.ZIP', 'rb').read())
at = made.index(b'BAD.ECG') + len('BAD.ECG') + 100
made[at] ^= 0x55
open('../MIXED.ZIP', 'wb').write(made)
")

both(0 --info GAMES.LZH GAMES.ZIP)
if(NOT said MATCHES "GAMES.LZH: 表紙.ECG: picture 384 x 256, palette DEFAULT.EPL \\(default\\)\n" OR
   NOT said MATCHES "GAMES.ZIP: DISKS/DISK1.XDF/CG/A.ECG: picture 384 x 256, palette DISKS/DISK1.XDF/CG/A.EPL \\(companion\\)\n" OR
   NOT said MATCHES "GAMES.ZIP: GAMES.LZH/CG/A.ECG: picture 384 x 256, palette GAMES.LZH/CG/A.EPL \\(companion\\)\n")
  fail("--info does not list the archives' pictures with their palettes:\n${said}")
endif()

both(0 -o OUT GAMES.LZH GAMES.ZIP)
foreach(picture GAMES/CG/A.png GAMES/表紙.png GAMES/DISKS/DISK1/CG/A.png GAMES/GAMES/CG/A.png GAMES/GAMES/表紙.png)
  expect_same_bytes(${picture})
endforeach()
# The sample's own colours, as a loose conversion gives them.
execute_process(COMMAND "${NATIVE_ECGCONV}" -o "${WORK}" "${SAMPLES}/vemlot.ECG" RESULT_VARIABLE status)
file(SHA256 "${WORK}/exe/GAMES/DISKS/DISK1/CG/A.png" inside)
file(SHA256 "${WORK}/vemlot.png" loose)
if(NOT inside STREQUAL loose)
  fail("the picture inside the floppy inside the archive is not the loose sample's PNG")
endif()

both(0 --inside "games.lzh\\cg\\a.ecg" --format bmp -o OUT GAMES.ZIP)
expect_same_bytes(A.bmp)

# The damaged members are named with their reasons, the UTF-8 name converts.
both(1 -o OUT MIXED.ZIP)
if(NOT said MATCHES "ecgconv: MIXED.ZIP: BAD.ECG: CRC error: the bytes are damaged\n" OR
   NOT said MATCHES "ecgconv: MIXED.ZIP: ../OUT.ECG: a path outside the archive's folder\n")
  fail("the hostile members are not refused with their reasons:\n${said}")
endif()
expect_same_bytes(MIXED/絵/表紙.png)
