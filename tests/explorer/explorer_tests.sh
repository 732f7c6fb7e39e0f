# Explorer's handlers against ecgconv, in the Wine prefix of WINEPREFIX,
# where they are registered already; sourced by the handlers' own test and
# the installers'. Needs $wine, and a display for the preview tests.

# explorer_tests TEST_PROGRAM FOLDER ECGCONV: the test program writes its
# pictures in FOLDER, the Linux ECGCONV makes the thumbnail of each at each
# size listed, and the test program judges the handlers by them. Its status.
explorer_tests() {
  local tests=$1 folder=$2 ecgconv=$3 picture size
  rm -rf "$folder" && mkdir -p "$folder" || return 1
  # The folder as Windows programs name it: Wine's drive Z: is the Unix root.
  local windows_folder="Z:${folder//\//\\}"
  "$wine" "$tests" --write-fixtures "$windows_folder" || { echo "the handlers' test could not write its pictures"; return 1; }
  while IFS=$'\t' read -r picture size; do
    "$ecgconv" --thumbnail "$size" "$folder/$picture" "$folder/$picture.$size.png" ||
      { echo "ecgconv made no thumbnail of $picture at $size"; return 1; }
  done <"$folder/cases.txt"
  "$wine" "$tests" --fixtures "$windows_folder"
}
