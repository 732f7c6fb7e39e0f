// ecgconv: converts X680x0 ECG pictures to PNG or BMP files, with the colours
// of their palettes, with the same format code as the Vemlot plug-in.
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "portable/decode.h"
#include "tools/ecgconv/batch_plan.h"
#include "tools/ecgconv/convert.h"
#include "tools/ecgconv/names.h"
#include "tools/ecgconv/output_file.h"
#include "tools/ecgconv/to_ecg.h"
#include "tools/ecgconv/thumbnail_file.h"
#include "vemlot_version.h"

namespace {

const char kUsage[] =
    "usage: ecgconv [options] FILE...\n"
    "       ecgconv --to-ecg [options] PNG...\n"
    "       ecgconv [-p FILE] --thumbnail SIZE IN OUT\n"
    "Converts X680x0 ECG pictures to PNG (or BMP) files with their palettes' colours,\n"
    "or with --to-ecg, PNG files to ECG pictures (NAME.ECG) and their palettes (NAME.EPL).\n"
    "\n"
    "  -o, --output DIR     write the files into DIR (default: beside each picture)\n"
    "  -f, --format FORMAT  png (default: 8-bit indexed) or bmp (the plug-in's DIB)\n"
    "  -p, --palette FILE   colour every picture from FILE instead of looking for\n"
    "                       NAME.EPL, then default.epl, beside it\n"
    "      --info           print each file's kind, size and palette; convert nothing\n"
    "      --force          replace output files that exist\n"
    "      --best           the smallest PNG files ecgconv can make, however slowly\n"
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
    "Exit status: 0 when every file converted, 1 when some failed, 2 for a usage error.\n";

// A progress bar on stderr, drawn only when stderr is a terminal.
struct ProgressBar {
  bool shown = false;
  size_t files = 0, file = 0;
  int last_drawn = -1;

  void Draw(double fraction_of_file) {
    if (!shown) return;
    int permille = static_cast<int>((file + fraction_of_file) * 1000 / files);
    if (permille == last_drawn) return;
    last_drawn = permille;
    const int width = 30;
    int filled = permille * width / 1000;
    fprintf(stderr, "\r[%.*s%*s] %3d%% %zu/%zu", filled, "==============================", width - filled, "",
            permille / 10, file + 1 > files ? files : file + 1, files);
    fflush(stderr);
  }
  void Clear() {
    if (shown && last_drawn >= 0) fprintf(stderr, "\r%*s\r", 60, "");
    last_drawn = -1;
  }
};

void OnRow(void *context, int done, int total) {
  static_cast<ProgressBar *>(context)->Draw(total > 0 ? static_cast<double>(done) / total : 1.0);
}

int UsageError(const char *message) {
  fprintf(stderr, "ecgconv: %s\n%s", message, kUsage);
  return 2;
}

bool IsFolder(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int PrintInfo(const std::vector<std::string> &files, const ConvertOptions &options) {
  int status = 0;
  for (const std::string &file : files) {
    TrailerInfo trailer = EcgReadTrailer(file.c_str());
    std::string line = QuoteName(file) + ": " + DescribeKind(trailer);
    if (trailer.kind == TRAILER_IMAGE) {
      line += ", palette " + ChoosePalette(file.c_str(), options).description;
    } else {
      status = 1;
    }
    printf("%s\n", line.c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  enum {
    OPTION_INFO = 256,
    OPTION_FORCE,
    OPTION_THUMBNAIL,
    OPTION_TO_ECG,
    OPTION_COLOURS,
    OPTION_DITHER,
    OPTION_BACKGROUND,
    OPTION_BEST,
  };
  const option long_options[] = {
      {"output", required_argument, nullptr, 'o'}, {"format", required_argument, nullptr, 'f'},
      {"palette", required_argument, nullptr, 'p'}, {"info", no_argument, nullptr, OPTION_INFO},
      {"force", no_argument, nullptr, OPTION_FORCE}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},       {"thumbnail", required_argument, nullptr, OPTION_THUMBNAIL},
      {"best", no_argument, nullptr, OPTION_BEST},
      {"to-ecg", no_argument, nullptr, OPTION_TO_ECG}, {"colours", required_argument, nullptr, OPTION_COLOURS},
      {"colors", required_argument, nullptr, OPTION_COLOURS}, {"dither", required_argument, nullptr, OPTION_DITHER},
      {"background", required_argument, nullptr, OPTION_BACKGROUND},
      {nullptr, 0, nullptr, 0},
  };
  ConvertOptions options;
  ToEcgOptions to_ecg;
  // Whether --colours, --dither or --background was given, and --colours itself.
  bool making_ecg = false, format_given = false, encoding_given = false, colours_given = false;
  bool info_only = false;
  const char *palette_file = nullptr;
  const char *thumbnail_size = nullptr;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":o:f:p:hV", long_options, nullptr)) != -1) {
    switch (c) {
      case 'o':
        options.output_folder = optarg;
        break;
      case 'f':
        if (strcmp(optarg, "png") == 0) {
          options.format = FORMAT_PNG;
        } else if (strcmp(optarg, "bmp") == 0) {
          options.format = FORMAT_BMP;
        } else {
          return UsageError("--format takes png or bmp");
        }
        format_given = true;
        break;
      case 'p':
        palette_file = optarg;
        break;
      case OPTION_INFO:
        info_only = true;
        break;
      case OPTION_FORCE:
        options.force = true;
        break;
      case OPTION_BEST:
        options.png_effort = PNG_EFFORT_BEST;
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
      case OPTION_THUMBNAIL:
        thumbnail_size = optarg;
        break;
      case 'h':
        fputs(kUsage, stdout);
        return 0;
      case 'V':
        puts("ecgconv " VEMLOT_VERSION_TEXT);
        return 0;
      case ':':
        return UsageError("an option is missing its argument");
      default:
        return UsageError("unknown option");
    }
  }
  std::vector<std::string> files(argv + optind, argv + argc);
  if (files.empty()) return UsageError("no FILE given");
  if (!options.output_folder.empty() && !IsFolder(options.output_folder)) {
    fprintf(stderr, "ecgconv: %s is not a folder\n", QuoteName(options.output_folder).c_str());
    return 2;
  }
  // --best only changes how a PNG picture is compressed; silently ignoring it
  // elsewhere would let a user believe an archival copy was made.
  if (options.png_effort == PNG_EFFORT_BEST && (making_ecg || thumbnail_size || options.format == FORMAT_BMP)) {
    return UsageError("--best applies to PNG conversions only");
  }
  if (making_ecg) {
    if (thumbnail_size) return UsageError("--thumbnail does not apply with --to-ecg");
    if (format_given) return UsageError("--format does not apply with --to-ecg, which writes .ECG and .EPL");
    if (colours_given && palette_file) return UsageError("--colours does not apply with --palette");
    to_ecg.output_folder = options.output_folder;
    to_ecg.force = options.force;
    std::string error;
    if (palette_file && !UseGivenPalette(palette_file, &to_ecg, &error)) {
      fprintf(stderr, "ecgconv: %s: cannot be used as a palette (%s)\n", QuoteName(palette_file).c_str(),
              error.c_str());
      return 2;
    }
    if (info_only) return PrintPngInfo(files, to_ecg);
  } else if (encoding_given) {
    return UsageError("--colours, --dither and --background apply with --to-ecg only");
  }
  if (palette_file && !making_ecg) {
    PaletteTable given;
    EcgResult result = EcgLoadPalette(palette_file, &given);
    if (result != ECG_OK) {
      fprintf(stderr, "ecgconv: %s: cannot be used as a palette (%s)\n", QuoteName(palette_file).c_str(),
              EcgResultText(result));
      return 2;
    }
    options.palette_path = palette_file;
  }
  if (thumbnail_size) return RunThumbnailCommand(thumbnail_size, files, palette_file);
  if (info_only) return PrintInfo(files, options);

  BatchPlan plan(
      files,
      [&](const std::string &input) { return making_ecg ? EcgOutputPath(input, to_ecg) : OutputPath(input, options); },
      [&](const std::string &input) {
        return making_ecg ? StartsAsPng(input) : EcgReadTrailer(input.c_str()).kind == TRAILER_IMAGE;
      });
  size_t distinct = 0;
  for (const PlannedInput &planned : plan.Inputs()) distinct += planned.role != PlannedInput::SAME_INPUT;

  RemoveUnfinishedOutputOnSignals();
  ProgressBar bar;
  bar.shown = isatty(STDERR_FILENO) != 0;
  bar.files = distinct;
  options.progress = OnRow;
  options.progress_context = &bar;
  size_t failed = 0;
  bar.file = 0;
  for (size_t i = 0; i < plan.Inputs().size(); ++i) {
    const PlannedInput &planned = plan.Inputs()[i];
    std::string file = QuoteName(planned.input);
    std::string earlier = QuoteName(plan.Inputs()[planned.earlier].input);
    if (planned.role == PlannedInput::SAME_INPUT) {
      if (planned.input == plan.Inputs()[planned.earlier].input) {
        fprintf(stderr, "ecgconv: %s: named more than once, converted once\n", file.c_str());
      } else {
        fprintf(stderr, "ecgconv: %s: the same file as %s, converted once\n", file.c_str(), earlier.c_str());
      }
      continue;
    }
    size_t placed_by = plan.OutputPlacedBy(i);
    std::string output, palette, error;
    bool ok = false;
    if (planned.role == PlannedInput::OUTPUT_TAKEN || placed_by != std::string::npos) {
      if (placed_by != std::string::npos) earlier = QuoteName(plan.Inputs()[placed_by].input);
      error = "not converted: " + QuoteName(planned.output) + " is already the output of " + earlier;
    } else if (planned.role == PlannedInput::OUTPUT_IS_INPUT) {
      error = "not converted: its output " + QuoteName(planned.output) + " is an input of this run";
    } else {
      bar.Draw(0);
      ok = making_ecg ? ConvertPngToEcg(planned.input, to_ecg, &output, &error)
                      : ConvertPicture(planned.input, options, &output, &palette, &error);
      bar.Clear();
    }
    ++bar.file;
    if (ok) {
      plan.Placed(i);
      if (making_ecg) {
        fprintf(stderr, "%s -> %s\n", file.c_str(), output.c_str());
      } else {
        fprintf(stderr, "%s -> %s (palette %s)\n", file.c_str(), QuoteName(output).c_str(), palette.c_str());
      }
    } else {
      ++failed;
      fprintf(stderr, "ecgconv: %s: %s\n", file.c_str(), error.c_str());
    }
  }
  if (failed) fprintf(stderr, "ecgconv: %zu of %zu files failed\n", failed, distinct);
  return failed ? 1 : 0;
}
