# What a Windows program can leave behind in a Wine prefix, as text to
# compare before and after; sourced by the codec's and the installer's tests.
# Needs $wine and WINEPREFIX set.

# The software hives, in the 64-bit and the 32-bit view of the registry:
# where COM, WIC, Explorer and Windows Installer keep what a program
# registers (HKEY_CLASSES_ROOT is a view of them). Each view is named, as
# `wine reg` alone may show either. The system hive is left out, as Wine's
# device and service managers change it as programs run; so are the
# network cards Wine records whenever a program first asks for them.
wine_registry_text() {
  local hive view scratch
  scratch=$(mktemp -u)
  for hive in 'HKLM\Software' 'HKCU\Software'; do
    for view in 64 32; do
      echo "== $hive, $view-bit view"
      "$wine" reg export "$hive" "$scratch" "/reg:$view" /y >/dev/null 2>&1 || echo "reg export $hive /reg:$view failed"
      iconv -f UTF-16 -t UTF-8 "$scratch" | tr -d '\r' |
        awk '/^\[/ { skip = ($0 ~ /\\CurrentVersion\\NetworkCards\\/) } !skip'
      rm -f "$scratch"
    done
  done
}

# Every file and folder of drive C with its size, but the temporary folders,
# whose contents come and go with every program Wine starts.
wine_files_text() {
  (cd "$WINEPREFIX/drive_c" && find . \( -ipath './windows/temp' -o -ipath './users/*/temp' \) -prune -o \
    -printf '%p %s\n' | LC_ALL=C sort)
}
