# ecgconv.exe on disk images under Wine, against the Linux ecgconv of the
# native preset: an image made by mtools (an independent FAT writer) in the
# 2HD geometry, its pictures converted to the same bytes with the same
# messages, --info and --inside alike, a damaged picture inside reported, an
# image named twice converted once, and a sparse image larger than memory
# read by its structure.
#
#   cmake -DECGCONV_EXE=... -DWINE=... -DNATIVE_ECGCONV=... -DSAMPLES=... -DWORK=... -P ecgconv_exe_disk_test.cmake
cmake_minimum_required(VERSION 3.20)

if(NOT EXISTS "${NATIVE_ECGCONV}")
  message(FATAL_ERROR "Linux ecgconv is needed to compare with: ${NATIVE_ECGCONV} is missing "
                      "(build the native preset first, as scripts/test.sh does)")
endif()
find_program(MFORMAT mformat)
find_program(MCOPY mcopy)
find_program(MMD mmd)
if(NOT MFORMAT OR NOT MCOPY OR NOT MMD)
  message(FATAL_ERROR "mtools (mformat, mcopy, mmd) make the image: scripts/install-deps.sh installs them")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

include(${CMAKE_CURRENT_LIST_DIR}/against_linux.cmake)

# The image: the sample with its companion in CG/, again in the root with
# the folder's default palette, and a picture cut short (1,000 bytes: 2 rows).
set(image "${WORK}/GAME.XDF")
set(ENV{MTOOLS_SKIP_CHECK} 1)
file(COPY_FILE "${SAMPLES}/vemlot.ECG" "${WORK}/TITLE.ECG")
file(COPY_FILE "${SAMPLES}/vemlot.EPL" "${WORK}/DEFAULT.EPL")
file(READ "${SAMPLES}/vemlot.ECG" sample HEX)
string(SUBSTRING "${sample}" 0 2000 head)
string(LENGTH "${sample}" hex_length)
math(EXPR trailer_at "${hex_length} - 64")
string(SUBSTRING "${sample}" ${trailer_at} 64 trailer)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" cut_bytes "${head}${trailer}")
execute_process(COMMAND printf "${cut_bytes}" OUTPUT_FILE "${WORK}/CUT.ECG")
foreach(step
        "${MFORMAT};-C;-i;${image};-t;77;-h;2;-s;8;-S;3;-r;6;-c;1;::"
        "${MMD};-i;${image};::CG"
        "${MCOPY};-i;${image};${SAMPLES}/vemlot.ECG;${SAMPLES}/vemlot.EPL;::CG"
        "${MCOPY};-i;${image};${WORK}/TITLE.ECG;${WORK}/DEFAULT.EPL;${WORK}/CUT.ECG;::")
  execute_process(COMMAND ${step} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${step}: ${err}")
  endif()
endforeach()
file(REMOVE "${WORK}/TITLE.ECG" "${WORK}/DEFAULT.EPL" "${WORK}/CUT.ECG")
file(MAKE_DIRECTORY "${WORK}/native" "${WORK}/exe")

both(0 --info GAME.XDF ./GAME.XDF)
if(NOT said MATCHES "GAME.XDF: CG/VEMLOT.ECG: picture 384 x 256, palette CG/VEMLOT.EPL \\(companion\\)\n")
  fail("--info does not pair the companion:\n${said}")
endif()
if(NOT said MATCHES "GAME.XDF: CUT.ECG: picture 384 x 256, damaged: holds 2 of its 256 rows, palette DEFAULT.EPL \\(default\\)\n")
  fail("--info does not say the cut picture is damaged:\n${said}")
endif()

# Every picture, in the order of the FILEs; the image named twice is converted once.
both(1 -o OUT GAME.XDF ./GAME.XDF)
if(NOT said MATCHES "GAME.XDF: CUT.ECG -> OUT/GAME/CUT.png \\(palette DEFAULT.EPL \\(default\\)\\), damaged: holds 2 of its 256 rows\n"
   OR NOT said MATCHES "ecgconv: ./GAME.XDF: the same file as GAME.XDF, converted once\n")
  fail("the run does not say what it did:\n${said}")
endif()
foreach(picture GAME/CG/VEMLOT.png GAME/TITLE.png GAME/CUT.png)
  expect_same_bytes(${picture})
endforeach()
# The sample's own colours, as a loose conversion gives them.
execute_process(COMMAND "${NATIVE_ECGCONV}" -o "${WORK}" "${SAMPLES}/vemlot.ECG" RESULT_VARIABLE status)
file(SHA256 "${WORK}/exe/GAME/CG/VEMLOT.png" inside)
file(SHA256 "${WORK}/vemlot.png" loose)
if(NOT inside STREQUAL loose)
  fail("the picture inside the image is not the loose sample's PNG")
endif()

# --inside with Human68k's own separator, to where a loose picture goes; --claimed-size.
both(0 --inside "\\cg\\vemlot.ecg" --format bmp -o OUT GAME.XDF)
expect_same_bytes(VEMLOT.bmp)
both(1 --inside CUT.ECG --claimed-size --format bmp -o OUT GAME.XDF)
expect_same_bytes(CUT.bmp)

# 64 GiB of nothing named as a hard disk: a few sectors read, not the file.
file(WRITE "${WORK}/HUGE.HDS" "")
execute_process(COMMAND truncate -s 64G "${WORK}/HUGE.HDS")
both(1 --info HUGE.HDS)
if(NOT said MATCHES "HUGE.HDS: disk image, the disk image's header or partition table is damaged\n")
  fail("the large image is not read by its structure:\n${said}")
endif()
file(REMOVE "${WORK}/HUGE.HDS")
