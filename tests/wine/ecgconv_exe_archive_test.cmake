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

include(${CMAKE_CURRENT_LIST_DIR}/against_linux.cmake)

function(step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}/in" RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${err}")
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
