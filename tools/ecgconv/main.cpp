// ecgconv: converts X680x0 ECG pictures to PNG or BMP files, with the colours
// of their palettes, with the same format code as the Vemlot plug-in.
#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <set>
#include <string>
#include <vector>

#include "portable/decode.h"
#include "portable/file.h"
#include "portable/file_calls.h"
#include "tools/ecgconv/batch_plan.h"
#include "tools/ecgconv/convert.h"
#include "tools/ecgconv/disk_images.h"
#include "tools/ecgconv/given_palette.h"
#include "tools/ecgconv/names.h"
#include "tools/ecgconv/ordered_jobs.h"
#include "tools/ecgconv/output_file.h"
#include "tools/ecgconv/output_path.h"
#include "tools/ecgconv/to_ecg.h"
#include "tools/ecgconv/thumbnail_file.h"
#include "vemlot_version.h"
#ifdef _WIN32
#include "tools/ecgconv/win32/console.h"
#endif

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
    "                       NAME.EPL, then default.epl, beside it; FILE must be a\n"
    "                       tagged .EPL palette or 512 bytes of colour words\n"
    "      --info           print each file's kind, size and palette; convert nothing\n"
    "      --force          replace output files that exist\n"
    "      --best           the smallest PNG files ecgconv can make, however slowly\n"
    "      --inside PATH    with a disk image (XDF, DIM, D88, HDF, HDS): only the\n"
    "                       picture at PATH inside it, as --info shows PATH\n"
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
    "Exit status: 0 when every file converted, 1 when some failed, 2 for a usage error.\n"
#ifdef _WIN32
    "Ctrl+C, Ctrl+Break or closing the console end it with 130, once the outputs it had\n"
    "not finished are removed.\n";
#else
    "A signal ends it by that signal, once the outputs it had not finished are removed.\n";
#endif

const unsigned long kMostJobs = 1024;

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

// Says `text` on stderr; a reader gone (a closed pipe) ends the run as SIGPIPE would.
void Say(const std::string &text) {
  if (fputs(text.c_str(), stderr) == EOF && errno == EPIPE) EndByBrokenPipe();
}

int UsageError(const char *message) {
  fprintf(stderr, "ecgconv: %s\n%s", message, kUsage);
  return 2;
}

bool IsFolder(const std::string &path) {
  FileStatus info;
  return FileStatusOf(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int PrintInfo(const std::vector<std::string> &files, const ConvertOptions &options) {
  int status = 0;
  for (const std::string &file : files) {
    uint32_t rows_in_file = 0;
    TrailerInfo trailer = EcgReadTrailer(file.c_str(), &rows_in_file);
    std::string line = QuoteName(file) + ": " + DescribeKind(trailer);
    if (trailer.kind == TRAILER_IMAGE && rows_in_file < trailer.height) {
      line += ", damaged: holds " + std::to_string(rows_in_file) + " of its " + std::to_string(trailer.height) + " rows";
    }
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
#ifdef _WIN32
  UseWindowsConventions(argc, argv);
#endif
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
  };
  const option long_options[] = {
      {"output", required_argument, nullptr, 'o'}, {"format", required_argument, nullptr, 'f'},
      {"palette", required_argument, nullptr, 'p'}, {"info", no_argument, nullptr, OPTION_INFO},
      {"force", no_argument, nullptr, OPTION_FORCE}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},       {"thumbnail", required_argument, nullptr, OPTION_THUMBNAIL},
      {"best", no_argument, nullptr, OPTION_BEST},
      {"inside", required_argument, nullptr, OPTION_INSIDE},
      {"to-ecg", no_argument, nullptr, OPTION_TO_ECG}, {"colours", required_argument, nullptr, OPTION_COLOURS},
      {"colors", required_argument, nullptr, OPTION_COLOURS}, {"dither", required_argument, nullptr, OPTION_DITHER},
      {"background", required_argument, nullptr, OPTION_BACKGROUND},
      {"jobs", required_argument, nullptr, 'j'},
      {nullptr, 0, nullptr, 0},
  };
  ConvertOptions options;
  EcgFolderListings folder_listings;
  options.folder_listings = &folder_listings;
  ToEcgOptions to_ecg;
  // Whether --colours, --dither or --background was given, and --colours itself.
  bool making_ecg = false, format_given = false, encoding_given = false, colours_given = false;
  bool info_only = false;
  const char *palette_file = nullptr;
  const char *thumbnail_size = nullptr;
  unsigned jobs = ProcessorsHere();  // pictures converted side by side
  std::string inside;  // --inside: one picture inside the disk images given
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":o:f:p:j:hV", long_options, nullptr)) != -1) {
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
      case 'j': {
        char *end = nullptr;
        unsigned long count = strtoul(optarg, &end, 10);
        // Past a thread for each picture in memory at once, more only costs memory.
        if (end == optarg || *end != 0 || count < 1 || count > kMostJobs) {
          return UsageError("--jobs takes a number from 1 to 1024");
        }
        jobs = static_cast<unsigned>(count);
        break;
      }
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
      case OPTION_INSIDE:
        inside = optarg;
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
  std::string palette_error;
  if (palette_file && !IsGivenPalette(palette_file, &palette_error)) {
    fprintf(stderr, "ecgconv: %s: cannot be used as a palette (%s)\n", QuoteName(palette_file).c_str(),
            palette_error.c_str());
    return 2;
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
  // Disk images hold pictures of their own and take their own way through the run.
  std::vector<std::string> images = making_ecg ? std::vector<std::string>() : TakeDiskImages(&files);
  if (!inside.empty() && images.empty()) return UsageError("--inside applies to disk images, and none is given");
  if (info_only) {
    int loose = files.empty() ? 0 : PrintInfo(files, options);
    return PrintDiskImageInfo(images, inside, options) | loose;
  }

  BatchPlan plan(
      files,
      [&](const std::string &input) {
        if (!making_ecg) return std::vector<std::string>{OutputPath(input, options)};
        std::string picture = EcgOutputPath(input, to_ecg);
        return std::vector<std::string>{picture, EcgCompanionPath(picture)};
      },
      [&](const std::string &input) {
        return making_ecg ? StartsAsPng(input) : EcgReadTrailer(input.c_str()).kind == TRAILER_IMAGE;
      },
      options.folder_listings);
  const std::vector<PlannedInput> &inputs = plan.Inputs();
  size_t distinct = 0;
  for (const PlannedInput &planned : inputs) distinct += planned.role != PlannedInput::SAME_INPUT;

  RemoveUnfinishedOutputOnSignals();
  std::set<std::string> taken;
  for (const PlannedInput &planned : inputs) {
    taken.insert(LexicalPath(planned.input));
    for (const std::string &output : planned.outputs) taken.insert(LexicalPath(output));
  }
  DiskRunCounts from_images = ConvertDiskImages(images, inside, options, &taken);
  ProgressBar bar;
  bar.shown = isatty(STDERR_FILENO) != 0;
  bar.files = distinct;
  // One picture at a time draws its rows; side by side, the bar counts files.
  if (jobs == 1) {
    options.progress = OnRow;
    options.progress_context = &bar;
  }
  struct Outcome {
    bool ok = false;
    std::string output, palette, error;
  };
  std::vector<Outcome> outcomes(inputs.size());
  size_t failed = 0;
  RunJobsInOrder(
      inputs.size(), jobs,
      [&](size_t i) {
        const PlannedInput &planned = inputs[i];
        if (planned.role != PlannedInput::CONVERT) return;
        Outcome &outcome = outcomes[i];
        if (jobs == 1) bar.Draw(0);
        try {
          outcome.ok = making_ecg ? ConvertPngToEcg(planned.input, to_ecg, &outcome.output, &outcome.error)
                                  : ConvertPicture(planned.input, options, &outcome.output, &outcome.palette,
                                                   &outcome.error);
        } catch (const std::bad_alloc &) {
          outcome.ok = false;
          outcome.error = "out of memory";
        }
        if (jobs == 1) bar.Clear();
      },
      [&](size_t i) {
        const PlannedInput &planned = inputs[i];
        const Outcome &outcome = outcomes[i];
        std::string file = QuoteName(planned.input);
        std::string earlier = QuoteName(inputs[planned.earlier].input);
        bar.Clear();
        if (planned.role == PlannedInput::SAME_INPUT) {
          Say("ecgconv: " + file +
              (planned.input == inputs[planned.earlier].input ? ": named more than once, converted once\n"
                                                               : ": the same file as " + earlier + ", converted once\n"));
          return;
        }
        std::string error = outcome.error;
        if (planned.role == PlannedInput::OUTPUT_TAKEN) {
          error = "not converted: " + QuoteName(planned.in_conflict) + " is already the output of " + earlier;
        } else if (planned.role == PlannedInput::OUTPUT_IS_INPUT) {
          error = "not converted: its output " + QuoteName(planned.in_conflict) + " is an input of this run";
        }
        ++bar.file;
        if (outcome.ok) {
          Say(file + " -> " + (making_ecg ? outcome.output : QuoteName(outcome.output) + " (palette " + outcome.palette + ")") +
              "\n");
        } else {
          ++failed;
          Say("ecgconv: " + file + ": " + error + "\n");
        }
        if (jobs > 1 && bar.file < bar.files) bar.Draw(0);
      });
  failed += from_images.failed;
  distinct += from_images.pictures;
  if (failed) Say("ecgconv: " + std::to_string(failed) + " of " + std::to_string(distinct) + " files failed\n");
  return failed ? 1 : 0;
}
