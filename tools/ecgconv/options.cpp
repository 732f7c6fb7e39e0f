#include "tools/ecgconv/options.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "portable/file.h"
#include "portable/file_calls.h"
#include "progutil/names.h"
#include "progutil/ordered_jobs.h"
#include "tools/ecgconv/given_palette.h"

const char kEcgconvUsage[] =
    "usage: ecgconv [options] FILE...\n"
    "       ecgconv --to-ecg [options] PNG...\n"
    "       ecgconv [-p FILE] --thumbnail SIZE IN OUT\n"
    "Converts X680x0 ECG pictures, loose or inside disk images and LZH or ZIP archives,\n"
    "to PNG (or BMP) files with their palettes' colours,\n"
    "or with --to-ecg, PNG files to ECG pictures (NAME.ECG) and their palettes (NAME.EPL).\n"
    "\n"
    "  -o, --output DIR     write the files into DIR (default: beside each picture)\n"
    "  -f, --format FORMAT  png (default: 8-bit indexed) or bmp (the plug-in's DIB)\n"
    "  -p, --palette FILE   colour every picture from FILE instead of looking for\n"
    "                       NAME.EPL, then default.epl, beside it; FILE must be a\n"
    "                       tagged .EPL palette or 512 bytes of colour words\n"
    "      --info           print each file's kind, size and palette; convert nothing\n"
    "      --claimed-size   write a damaged picture at the size its trailer claims,\n"
    "                       the rows it lacks as index 0 (default: the rows it holds)\n"
    "      --force          replace output files that exist\n"
    "      --best           the smallest PNG files ecgconv can make, however slowly\n"
    "      --inside PATH    with a disk image (XDF, DIM, D88, HDF, HDS) or an archive\n"
    "                       (LZH, ZIP): only the picture at PATH inside it, as --info\n"
    "                       shows PATH (may be given more than once)\n"
    "  -j, --jobs N         convert N pictures at a time (default: one for each\n"
    "                       processor); messages come in the order of the FILEs\n"
    "      --thumbnail SIZE write IN's thumbnail, at most SIZE pixels each way, to the\n"
    "                       PNG file OUT (replaced), as desktop thumbnailers ask\n"
    "      --to-ecg         make ECG pictures and EPL palettes from PNG files; with\n"
    "                       it, --palette maps every picture onto FILE's colours,\n"
    "                       and --info says what each PNG would become\n"
    "      --colours N      with --to-ecg: at most N colours, 2 to 256 (default 256)\n"
    "      --dither KIND    with --to-ecg: none, ordered or diffusion (default), for\n"
    "                       pictures with more colours than the palette holds\n"
    "      --background RRGGBB  with --to-ecg: the colour behind transparent pixels\n"
    "                       (default 000000, black; also white)\n"
    "  -h, --help           print this and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "Exit status: 0 when every file converted, 1 when some failed or were damaged, 2 for a usage error.\n"
#ifdef _WIN32
    "Ctrl+C, Ctrl+Break or closing the console end it with 130, once the outputs it had\n"
    "not finished are removed.\n";
#else
    "A signal ends it by that signal, once the outputs it had not finished are removed.\n";
#endif

namespace {

// Past a thread for each picture in memory at once, more only costs memory.
const unsigned long kMostJobs = 1024;

int UsageError(const std::string &message) {
  fprintf(stderr, "ecgconv: %s\n%s", message.c_str(), kEcgconvUsage);
  return 2;
}

bool IsFolder(const std::string &path) {
  FileStatus info;
  return FileStatusOf(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A path inside an image as --info shows it: Human68k's '\' is a separator
// there too (no Human68k name holds one), and a leading or doubled separator
// names nothing more. "" when nothing is left.
std::string InsidePath(const std::string &given) {
  std::string path;
  for (char c : given) {
    if (c == '\\') c = '/';
    if (c == '/' && (path.empty() || path.back() == '/')) continue;
    path += c;
  }
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// The option getopt stopped at, as the user wrote it: "--bogus", "-x".
// getopt names a short option in optopt, a long one only by where it stopped.
std::string OptionNamed(char **argv, int index, int short_option) {
  if (short_option) return std::string("-") + static_cast<char>(short_option);
  std::string text(index > 0 && argv[index - 1] ? argv[index - 1] : "?");
  size_t equals = text.find('=');
  return equals == std::string::npos ? text : text.substr(0, equals);
}

}  // namespace

int ReadCommandLine(int argc, char **argv, EcgconvOptions *options) {
  enum {
    OPTION_INFO = 256,
    OPTION_FORCE,
    OPTION_THUMBNAIL,
    OPTION_TO_ECG,
    OPTION_COLOURS,
    OPTION_DITHER,
    OPTION_BACKGROUND,
    OPTION_BEST,
    OPTION_INSIDE,
    OPTION_CLAIMED_SIZE,
  };
  const option long_options[] = {
      {"output", required_argument, nullptr, 'o'}, {"format", required_argument, nullptr, 'f'},
      {"palette", required_argument, nullptr, 'p'}, {"info", no_argument, nullptr, OPTION_INFO},
      {"force", no_argument, nullptr, OPTION_FORCE}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},       {"thumbnail", required_argument, nullptr, OPTION_THUMBNAIL},
      {"best", no_argument, nullptr, OPTION_BEST},
      {"inside", required_argument, nullptr, OPTION_INSIDE},
      {"claimed-size", no_argument, nullptr, OPTION_CLAIMED_SIZE},
      {"to-ecg", no_argument, nullptr, OPTION_TO_ECG}, {"colours", required_argument, nullptr, OPTION_COLOURS},
      {"colors", required_argument, nullptr, OPTION_COLOURS}, {"dither", required_argument, nullptr, OPTION_DITHER},
      {"background", required_argument, nullptr, OPTION_BACKGROUND},
      {"jobs", required_argument, nullptr, 'j'},
      {nullptr, 0, nullptr, 0},
  };
  ConvertOptions &convert = options->convert;
  ToEcgOptions &to_ecg = options->to_ecg;
  bool making_ecg = false, info_only = false, thumbnail = false;
  bool format_given = false, output_given = false, encoding_given = false, colours_given = false;
  options->jobs = ProcessorsHere();
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":o:f:p:j:hV", long_options, nullptr)) != -1) {
    switch (c) {
      case 'o':
        convert.output_folder = optarg;
        output_given = true;
        break;
      case 'f':
        if (strcmp(optarg, "png") == 0) {
          convert.format = FORMAT_PNG;
        } else if (strcmp(optarg, "bmp") == 0) {
          convert.format = FORMAT_BMP;
        } else {
          return UsageError("--format takes png or bmp");
        }
        format_given = true;
        break;
      case 'p':
        options->palette_file = optarg;
        break;
      case 'j': {
        char *end = nullptr;
        unsigned long count = strtoul(optarg, &end, 10);
        if (end == optarg || *end != 0 || count < 1 || count > kMostJobs) {
          return UsageError("--jobs takes a number from 1 to 1024");
        }
        options->jobs = static_cast<unsigned>(count);
        break;
      }
      case OPTION_INFO:
        info_only = true;
        break;
      case OPTION_FORCE:
        convert.force = true;
        break;
      case OPTION_BEST:
        convert.png_effort = PNG_EFFORT_BEST;
        break;
      case OPTION_TO_ECG:
        making_ecg = true;
        break;
      case OPTION_COLOURS: {
        char *end = nullptr;
        unsigned long colours = strtoul(optarg, &end, 10);
        if (end == optarg || *end != 0 || colours < 2 || colours > PALETTE_ENTRIES) {
          return UsageError("--colours takes a number from 2 to 256");
        }
        to_ecg.encoder.colours = static_cast<unsigned>(colours);
        colours_given = encoding_given = true;
        break;
      }
      case OPTION_DITHER:
        if (strcmp(optarg, "none") == 0) {
          to_ecg.encoder.dither = ENCODER_DITHER_NONE;
        } else if (strcmp(optarg, "ordered") == 0) {
          to_ecg.encoder.dither = ENCODER_DITHER_ORDERED;
        } else if (strcmp(optarg, "diffusion") == 0) {
          to_ecg.encoder.dither = ENCODER_DITHER_DIFFUSION;
        } else {
          return UsageError("--dither takes none, ordered or diffusion");
        }
        encoding_given = true;
        break;
      case OPTION_BACKGROUND:
        if (!ParseBackground(optarg, to_ecg.background)) {
          return UsageError("--background takes a colour as RRGGBB (or black, white)");
        }
        encoding_given = true;
        break;
      case OPTION_INSIDE: {
        std::string path = InsidePath(optarg);
        if (path.empty()) return UsageError("--inside takes the path of a picture inside a disk image or archive");
        options->inside.push_back(path);
        break;
      }
      case OPTION_CLAIMED_SIZE:
        convert.claimed_size = true;
        break;
      case OPTION_THUMBNAIL:
        options->thumbnail_size = optarg;
        thumbnail = true;
        break;
      case 'h':
        options->mode = RUN_HELP;
        return -1;
      case 'V':
        options->mode = RUN_VERSION;
        return -1;
      case ':':
        return UsageError(OptionNamed(argv, optind, optopt) + " is missing its argument");
      default:
        return UsageError("unknown option " + QuoteName(OptionNamed(argv, optind, optopt)));
    }
  }
  options->files.assign(argv + optind, argv + argc);
  if (options->files.empty()) return UsageError("no FILE given");
  if (output_given && !IsFolder(convert.output_folder)) {
    fprintf(stderr, "ecgconv: %s is not a folder\n", QuoteName(convert.output_folder).c_str());
    return 2;
  }
  // --best only changes how a PNG picture is compressed; silently ignoring it
  // elsewhere would let a user believe an archival copy was made.
  if (convert.png_effort == PNG_EFFORT_BEST && (making_ecg || thumbnail || convert.format == FORMAT_BMP)) {
    return UsageError("--best applies to PNG conversions only");
  }
  // What --thumbnail writes is named by OUT alone, and always made.
  if (thumbnail && (info_only || format_given || output_given || convert.force || convert.claimed_size ||
                    !options->inside.empty())) {
    return UsageError("--info, --format, --output, --force, --claimed-size and --inside do not apply with --thumbnail");
  }
  const char *palette = options->palette_file.empty() ? nullptr : options->palette_file.c_str();
  std::string palette_error;
  if (palette && !IsGivenPalette(palette, &palette_error)) {
    fprintf(stderr, "ecgconv: %s: cannot be used as a palette (%s)\n", QuoteName(palette).c_str(),
            palette_error.c_str());
    return 2;
  }
  if (making_ecg) {
    if (thumbnail) return UsageError("--thumbnail does not apply with --to-ecg");
    if (format_given) return UsageError("--format does not apply with --to-ecg, which writes .ECG and .EPL");
    if (convert.claimed_size) return UsageError("--claimed-size does not apply with --to-ecg");
    if (!options->inside.empty()) return UsageError("--inside does not apply with --to-ecg");
    if (colours_given && palette) return UsageError("--colours does not apply with --palette");
    to_ecg.output_folder = convert.output_folder;
    to_ecg.force = convert.force;
    std::string error;
    if (palette && !UseGivenPalette(palette, &to_ecg, &error)) {
      fprintf(stderr, "ecgconv: %s: cannot be used as a palette (%s)\n", QuoteName(palette).c_str(), error.c_str());
      return 2;
    }
    options->mode = info_only ? RUN_TO_ECG_INFO : RUN_TO_ECG;
    return -1;
  }
  if (encoding_given) return UsageError("--colours, --dither and --background apply with --to-ecg only");
  if (palette) {
    PaletteTable given;
    EcgResult result = EcgLoadPalette(palette, &given);
    if (result != ECG_OK) {
      fprintf(stderr, "ecgconv: %s: cannot be used as a palette (%s)\n", QuoteName(palette).c_str(),
              EcgResultText(result));
      return 2;
    }
    convert.palette_path = palette;
  }
  options->mode = thumbnail ? RUN_THUMBNAIL : info_only ? RUN_INFO : RUN_CONVERT;
  return -1;
}
