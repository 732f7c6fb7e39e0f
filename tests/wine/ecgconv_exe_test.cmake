# ecgconv.exe as a process under Wine, against the Linux ecgconv of the
# native preset: the same bytes for the sample, names in Japanese and with
# accents, no replacement without --force, the exit codes, and no temporary
# file left by a failure.
#
#   cmake -DECGCONV_EXE=... -DWINE=... -DNATIVE_ECGCONV=... -DSAMPLES=... -DWORK=... -P ecgconv_exe_test.cmake
cmake_minimum_required(VERSION 3.20)

if(NOT EXISTS "${NATIVE_ECGCONV}")
  message(FATAL_ERROR "Linux ecgconv is needed to compare with: ${NATIVE_ECGCONV} is missing "
                      "(build the native preset first, as scripts/test.sh does)")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/native")

function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

# Runs ecgconv.exe in `dir` with the arguments after it and checks its status;
# its stderr is left in `ecgconv_said`.
function(run_exe dir expected_status)
  execute_process(COMMAND ${WINE} "${ECGCONV_EXE}" ${ARGN} WORKING_DIRECTORY "${dir}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL expected_status)
    fail("ecgconv.exe ${ARGN}: status ${status}, not ${expected_status}\n${out}${err}")
  endif()
  set(ecgconv_said "${err}" PARENT_SCOPE)
endfunction()

function(expect_said pattern)
  if(NOT ecgconv_said MATCHES "${pattern}")
    fail("stderr does not say \"${pattern}\":\n${ecgconv_said}")
  endif()
endfunction()

function(expect_same_bytes made expected)
  if(NOT EXISTS "${made}")
    fail("${made} was not made")
    return()
  endif()
  file(SHA256 "${made}" got)
  file(SHA256 "${expected}" want)
  if(NOT got STREQUAL want)
    fail("${made} differs from Linux ecgconv's ${expected}")
  endif()
endfunction()

# What is in `dir`, hidden files too, in one sorted list.
function(expect_listing dir)
  file(GLOB names RELATIVE "${dir}" "${dir}/*" "${dir}/.*")
  list(SORT names)
  set(wanted ${ARGN})
  list(SORT wanted)
  if(NOT "${names}" STREQUAL "${wanted}")
    fail("${dir} holds \"${names}\", not \"${wanted}\"")
  endif()
endfunction()

# Linux ecgconv's outputs for the sample: the bytes to match.
foreach(format png bmp)
  execute_process(COMMAND "${NATIVE_ECGCONV}" --format ${format} -o "${WORK}/native" "${SAMPLES}/vemlot.ECG"
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Linux ecgconv failed on the sample: ${err}")
  endif()
endforeach()

# The sample in both formats, byte for byte Linux ecgconv's.
set(plain "${WORK}/plain")
file(MAKE_DIRECTORY "${plain}")
file(COPY "${SAMPLES}/vemlot.ECG" "${SAMPLES}/vemlot.EPL" DESTINATION "${plain}")
foreach(format png bmp)
  run_exe("${plain}" 0 --format ${format} vemlot.ECG)
  expect_said("vemlot.ECG -> .*vemlot.${format} \\(palette vemlot.EPL \\(companion\\)\\)")
  expect_same_bytes("${plain}/vemlot.${format}" "${WORK}/native/vemlot.${format}")
endforeach()

# Japanese and accented names for the picture, its palette, its folder and
# the output folder, the picture's folder given with a backslash as Windows
# users type it, the output folder's with a separator at its end (which the C
# library's stat refuses on its own).
set(unicode "${WORK}/unicode")
set(pictures "${unicode}/写真 à")
file(MAKE_DIRECTORY "${pictures}" "${unicode}/出力ü")
file(COPY_FILE "${SAMPLES}/vemlot.ECG" "${pictures}/表紙é.ECG")
file(COPY_FILE "${SAMPLES}/vemlot.EPL" "${pictures}/表紙é.EPL")
run_exe("${unicode}" 0 -o 出力ü/ "写真 à\\表紙é.ECG")
expect_said("表紙é.ECG -> 出力ü/+表紙é.png \\(palette 写真 à/表紙é.EPL \\(companion\\)\\)")
expect_same_bytes("${unicode}/出力ü/表紙é.png" "${WORK}/native/vemlot.png")

# The folder's palette under a name that differs in case, in a folder given
# with a backslash: the picture's folder, not the current one. Windows opens
# it by the name asked, so that is the name reported.
set(shared "${WORK}/shared")
file(MAKE_DIRECTORY "${shared}/ë")
file(COPY_FILE "${SAMPLES}/vemlot.ECG" "${shared}/ë/ピクチャ.ECG")
file(COPY_FILE "${SAMPLES}/vemlot.EPL" "${shared}/ë/DEFAULT.EPL")
run_exe("${shared}" 0 "ë\\ピクチャ.ECG")
expect_said("\\(palette ë/default.epl \\(default\\)\\)")
expect_same_bytes("${shared}/ë/ピクチャ.png" "${WORK}/native/vemlot.png")

# An output that exists stays without --force (status 1), and is replaced with it.
set(kept "${WORK}/kept")
file(MAKE_DIRECTORY "${kept}")
file(COPY "${SAMPLES}/vemlot.ECG" "${SAMPLES}/vemlot.EPL" DESTINATION "${kept}")
file(WRITE "${kept}/vemlot.png" "the user's own file")
run_exe("${kept}" 1 vemlot.ECG)
expect_said("vemlot.png exists \\(use --force to replace it\\)")
file(READ "${kept}/vemlot.png" still)
if(NOT still STREQUAL "the user's own file")
  fail("an existing output was replaced without --force")
endif()
expect_listing("${kept}" vemlot.ECG vemlot.EPL vemlot.png)
run_exe("${kept}" 0 --force vemlot.ECG)
expect_same_bytes("${kept}/vemlot.png" "${WORK}/native/vemlot.png")

# Exit codes: 2 for usage errors, 1 when some file failed, the rest converted.
set(codes "${WORK}/codes")
file(MAKE_DIRECTORY "${codes}")
file(COPY "${SAMPLES}/vemlot.ECG" DESTINATION "${codes}")
file(WRITE "${codes}/notes.txt" "not a picture")
run_exe("${codes}" 2 --no-such-option vemlot.ECG)
run_exe("${codes}" 2 -o "no such folder" vemlot.ECG)
run_exe("${codes}" 2 -p notes.txt vemlot.ECG)
run_exe("${codes}" 2)
expect_listing("${codes}" notes.txt vemlot.ECG)
run_exe("${codes}" 1 notes.txt vemlot.ECG)
expect_said("notes.txt: ")
expect_listing("${codes}" notes.txt vemlot.ECG vemlot.png)

# A failure while placing (a folder where the output goes) leaves no
# temporary file, and the folder as it was.
set(blocked "${WORK}/blocked")
file(MAKE_DIRECTORY "${blocked}/vemlot.png")
file(COPY "${SAMPLES}/vemlot.ECG" DESTINATION "${blocked}")
foreach(force "" --force)
  run_exe("${blocked}" 1 ${force} vemlot.ECG)
  expect_listing("${blocked}" vemlot.ECG vemlot.png)
  expect_listing("${blocked}/vemlot.png")
endforeach()
