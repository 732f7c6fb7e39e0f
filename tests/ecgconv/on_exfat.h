// ecgconv on exFAT, which ignores case and makes no hard links, as USB
// sticks do: a fresh file system on a loop device, mounted through FUSE in a
// mount namespace that ends with the run, so that nothing is left mounted
// whatever the test does.
#ifndef VEMLOT_TESTS_ECGCONV_ON_EXFAT_H
#define VEMLOT_TESTS_ECGCONV_ON_EXFAT_H

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/host/fixtures.h"
#include "tests/host/program_run.h"

namespace ecgconv_run {

struct ExfatRun {
  bool mounted = false;  // false: this machine cannot (root, a loop device, exfat-fuse and exfatprogs)
  std::string why_not;
  test_run::ProgramRun run;  // its stdout holds what `commands` printed, stderr among it
};

// Copies the folder `stage` onto the exFAT file system and runs `commands`
// (sh) there, in an empty folder `out` beside the copy, with $e the program
// `ecgconv`.
inline ExfatRun RunOnExfat(fixture::Folder &folder, const std::string &stage, const std::string &commands,
                           const std::string &ecgconv) {
  ExfatRun result;
  const std::string image = folder.Path("exfat.img"), disk = folder.Path("disk");
  mkdir(disk.c_str(), 0777);
  test_run::ProgramRun made =
      test_run::RunProgram("/bin/sh", {"-c", "truncate -s 8M \"$0\" && mkfs.exfat \"$0\"", image});
  if (made.status != 0 || getuid() != 0 || access("/dev/loop-control", F_OK) != 0 ||
      access("/usr/sbin/mount.exfat-fuse", X_OK) != 0) {
    result.why_not = "no exFAT through FUSE here (root, a loop device, exfat-fuse and exfatprogs): " + made.err;
    return result;
  }
  const std::string script =
      "loop=$(losetup -f --show \"$0\") || exit 99\n"
      "trap 'losetup -d \"$loop\"' EXIT\n"
      "unshare --mount sh -c '\n"
      "  disk=$(realpath \"$1\") && mount.exfat-fuse \"$0\" \"$disk\" >/dev/null 2>&1 || exit 99\n"
      "  cp -r \"$2\"/. \"$disk\" && cd \"$disk\" && mkdir out\n"
      "  e=$3\n"
      "  eval \"$4\"\n"
      "  cd / && umount \"$disk\"' \"$loop\" \"$1\" \"$2\" \"$3\" \"$4\" 2>&1\n";
  result.run = test_run::RunProgram("/bin/bash", {"-c", script, image, disk, stage, ecgconv, commands});
  if (result.run.status == 99) {
    result.why_not = "exFAT cannot be mounted here: " + result.run.out;
    return result;
  }
  result.mounted = true;
  return result;
}

}  // namespace ecgconv_run

#endif
