#include "tools/ecgconv/run.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "portable/decode.h"
#include "portable/file.h"
#include "portable/file_calls.h"
#include "progutil/container_files.h"
#include "progutil/names.h"
#include "progutil/ordered_jobs.h"
#include "progutil/output_file.h"
#include "progutil/output_path.h"
#include "progutil/plan.h"
#include "progutil/signals.h"

namespace {

// The columns of the terminal stderr is, or 0 when it is none.
int TerminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
#else
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
#endif
}

// A progress bar on stderr, drawn only when stderr is a terminal, never
// wider than it (a line that wraps would leave a line behind at each draw).
struct ProgressBar {
  bool shown = false;
  size_t files = 0, file = 0;
  int last_drawn = -1;
  size_t drawn_width = 0;

  void Draw(double fraction_of_file) {
    if (!shown || files == 0) return;
    int permille = static_cast<int>((file + fraction_of_file) * 1000 / files);
    if (permille == last_drawn) return;
    last_drawn = permille;
    char tail[64];
    snprintf(tail, sizeof tail, " %3d%% %zu/%zu", permille / 10, file + 1 > files ? files : file + 1, files);
    const int columns = TerminalColumns();
    // The bar's 30 cells and brackets, fewer where the terminal is narrower;
    // the last column stays free, where some terminals wrap at once.
    int room = columns > 0 ? columns - 1 - static_cast<int>(strlen(tail)) - 2 : 30;
    int width = room < 30 ? room : 30;
    std::string line = "\r";
    if (width > 0) {
      int filled = permille * width / 1000;
      line += "[" + std::string(static_cast<size_t>(filled), '=') + std::string(static_cast<size_t>(width - filled), ' ') +
              "]";
    }
    line += tail;
    if (columns > 0 && line.size() - 1 > static_cast<size_t>(columns - 1)) line.resize(columns > 1 ? columns : 1);
    drawn_width = line.size() - 1;
    fputs(line.c_str(), stderr);
    fflush(stderr);
  }
  void Clear() {
    if (shown && last_drawn >= 0) fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_width), "");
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

// "ecgconv: 2 of 9 files failed", with the damaged pictures converted to the
// rows they hold counted after it; "" when every file converted whole.
std::string SummaryLine(size_t failed, size_t damaged, size_t files) {
  if (!failed && !damaged) return "";
  std::string of = " of " + std::to_string(files) + " files ";
  if (!damaged) return "ecgconv: " + std::to_string(failed) + of + "failed\n";
  std::string damage = std::to_string(damaged) + (failed ? " damaged" : of + "damaged");
  return "ecgconv: " + (failed ? std::to_string(failed) + of + "failed, " : std::string()) + damage + "\n";
}

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ASCII letters in either case: the UTF-8 bytes of other characters are never letters.
bool SameShownPath(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? a[i] - ('a' - 'A') : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? b[i] - ('a' - 'A') : b[i];
    if (x != y) return false;
  }
  return true;
}

// Whether a file inside is one --inside names (all are when none is given),
// marking in `found` each path that names it.
bool NamedByInside(const ContainedFile &file, const std::vector<std::string> &inside, std::vector<bool> *found,
                   bool *named) {
  *named = false;
  for (size_t k = 0; k < inside.size(); ++k) {
    if (SameShownPath(file.shown, inside[k])) *named = (*found)[k] = true;
  }
  return inside.empty() || *named;
}

// The folder an image's outputs go to: -o's, else the image's own.
std::string OutputFolder(const std::string &image_path, const ConvertOptions &options) {
  if (!options.output_folder.empty()) return options.output_folder;
  size_t slash = image_path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : image_path.substr(0, slash == 0 ? 1 : slash);
}

// Where a container's pictures go: a folder named after it, in the output folder.
std::string ImageFolder(const std::string &image_path, const ConvertOptions &options) {
  return OutputFolder(image_path, options) + "/" + ContainerFolderName(BaseName(image_path));
}

// What is said of a file inside that --inside names and is no picture.
std::string NotAPicture(const ContainedFile &file) {
  if (file.is_folder) return "is a folder, not a picture";
  if (!file.holds.empty()) return "is a disk image or archive, not a picture";
  if (file.IsPalette()) return EcgResultText(ECG_IS_PALETTE);
  return "not an ECG picture";
}

const char kInsideWithoutContainer[] = "ecgconv: --inside applies to disk images and archives, and none is given\n";

// Makes each folder of `relative` below `root` (root itself too) that is not
// there yet, each recorded so that one left empty goes again at the end.
bool MakeFolders(const std::string &root, const std::string &relative, std::string *error) {
  std::string path = root;
  size_t start = 0;
  while (true) {
    if (MakeFolder(path.c_str()) == 0) {
      RecordFolderMade(path);
    } else if (errno != EEXIST) {
      *error = "cannot make the folder " + QuoteName(path) + ": " + strerror(errno);
      return false;
    }
    FileStatus info;
    if (FileStatusOf(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      *error = "cannot make the folder " + QuoteName(path) + ": a file of that name is in the way";
      return false;
    }
    if (start >= relative.size()) return true;
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    path += "/" + relative.substr(start, slash - start);
    start = slash + 1;
  }
}

std::string DescribeImagePalette(Container &image, const ContainedPalette &palette, const ConvertOptions &options) {
  if (!options.palette_path.empty()) return DescribePalette(PALETTE_GIVEN, options.palette_path);
  return DescribePalette(palette.source, palette.file >= 0 ? image.Files()[static_cast<size_t>(palette.file)].shown
                                                           : std::string());
}

struct DecodedPicture {
  EcgPicture picture;
  ~DecodedPicture() { EcgFreePicture(&picture); }
};

// One picture inside an image to `output`, its folders made first.
bool ConvertInside(Container &image, size_t index, const std::string &output, const std::string &make_root,
                   const std::string &make_relative, const ConvertOptions &options, std::string *palette_description,
                   std::string *damage, std::string *error) {
  const ContainedFile &file = image.Files()[index];
  if (options.format == FORMAT_PNG && (file.trailer.width == 0 || file.trailer.height == 0)) {
    *error = "has no pixels (" + std::to_string(file.trailer.width) + " x " + std::to_string(file.trailer.height) +
             "), which PNG cannot hold; try --format bmp";
    return false;
  }
  ContainedPalette palette = image.PaletteFor(index);
  if (!options.palette_path.empty() && EcgLoadPalette(options.palette_path.c_str(), &palette.table) != ECG_OK) {
    *error = "the palette " + QuoteName(options.palette_path) + " cannot be read";
    return false;
  }
  // Its bytes only while it is converted.
  std::vector<unsigned char> bytes;
  if (!image.Read(index, &bytes, error)) return false;
  DecodedPicture decoded;
  EcgResult result = EcgDecodeBytes(bytes.data(), bytes.size(), nullptr, 0, DecodeOptionsFor(options), &decoded.picture);
  std::vector<unsigned char>().swap(bytes);
  if (result == ECG_TOO_LARGE) {
    *error = "too large (" + std::to_string(file.trailer.width) + " x " + std::to_string(file.trailer.height) + ")";
    return false;
  }
  if (result != ECG_OK) {
    *error = EcgResultText(result);
    return false;
  }
  decoded.picture.palette = palette.table;
  *palette_description = DescribeImagePalette(image, palette, options);
  *damage = DamageText(decoded.picture.rows_in_file, decoded.picture.height);
  if (!MakeFolders(make_root, make_relative, error)) return false;
  return WritePictureFile(output, decoded.picture, options, error);
}

// Counts the pictures of a container still to convert, and closes it after the last.
struct ImageInRun {
  std::unique_ptr<Container> files;  // a disk image or an archive
  std::atomic<size_t> left{0};
};

// One line of the run's report, and what became of it: an entry to convert
// (a loose file, a picture inside an image), or what is said of a FILE or an
// image's file that is no entry (a repeat, a file that cannot be read).
struct Item {
  enum Kind { LOOSE, INSIDE, SAID } kind = LOOSE;
  std::string shown;             // quoted: "a.ECG", "GAME.XDF: CG/A.ECG"
  std::string path;              // LOOSE: the FILE
  ImageInRun *image = nullptr;   // INSIDE: the image and its file
  size_t file = 0;
  std::string make_root, make_relative;  // INSIDE: the folders its output goes in
  std::vector<std::string> outputs;
  PlannedOutputs planned;
  bool writes = false;           // a picture (or PNG) that takes outputs
  std::string said;              // SAID: the whole line
  bool fails = false;            // SAID: whether it counts as a failure
  bool counted = true;           // among the "of N files"
  // What the conversion made of it.
  bool ok = false;
  std::string output, palette, damage, error;
};

}  // namespace

int ConvertEntries(const EcgconvOptions &options) {
  const bool making_ecg = options.mode == RUN_TO_ECG;
  ConvertOptions convert = options.convert;
  EcgFolderListings folder_listings;
  convert.folder_listings = &folder_listings;
  // Before the plan: its probe of a folder's case is a step like any placing
  // of files, which an ending run must find finished or not begun.
  RemoveUnfinishedOutputOnSignals();

  Plan plan(&folder_listings);
  const std::vector<std::string> &files = options.files;
  std::vector<size_t> same_as(files.size());
  for (size_t i = 0; i < files.size(); ++i) same_as[i] = plan.Read(files[i]);
  // The palette given is read by the run too: never one of its outputs.
  if (!options.palette_file.empty()) plan.Read(options.palette_file);
  std::vector<ContainerKind> kind(files.size(), CONTAINER_NONE);
  std::vector<TrailerInfo> trailer(files.size(), TrailerInfo{TRAILER_NO_FILE, 0, 0});
  bool any_image = false;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!making_ecg && same_as[i] == i) {
      const FileKind file = KindOfFile(files[i]);
      kind[i] = file.container;
      trailer[i] = file.trailer;
    }
    any_image = any_image || kind[i] != CONTAINER_NONE;
  }
  if (!options.inside.empty() && !any_image) {
    fputs(kInsideWithoutContainer, stderr);
    return 2;
  }

  const char *extension = convert.format == FORMAT_PNG ? ".png" : ".bmp";
  std::vector<Item> items;
  std::vector<std::unique_ptr<ImageInRun>> images;
  std::vector<size_t> item_of_file(files.size());  // the first item each FILE gave
  auto say = [&](const std::string &line, bool fails) {
    Item item;
    item.kind = Item::SAID;
    item.said = line;
    item.fails = fails;
    item.counted = fails;
    items.push_back(item);
  };
  auto place = [&](Item &item) {
    item.planned = plan.Place(items.size(), item.outputs);
    items.push_back(item);
  };
  for (size_t i = 0; i < files.size(); ++i) {
    item_of_file[i] = items.size();
    const std::string file = QuoteName(files[i]);
    if (same_as[i] != i) {
      say("ecgconv: " + file +
              (files[i] == files[same_as[i]] ? ": named more than once, converted once\n"
                                             : ": the same file as " + QuoteName(files[same_as[i]]) + ", converted once\n"),
          false);
      continue;
    }
    if (kind[i] == CONTAINER_NONE) {
      Item item;
      item.shown = file;
      item.path = files[i];
      item.writes = making_ecg ? StartsAsPng(files[i]) : trailer[i].kind == TRAILER_IMAGE;
      if (item.writes && !making_ecg) item.outputs = {OutputPath(files[i], convert)};
      if (item.writes && making_ecg) {
        std::string picture = EcgOutputPath(files[i], options.to_ecg);
        item.outputs = {picture, EcgCompanionPath(picture)};
      }
      place(item);
      continue;
    }
    images.emplace_back(new ImageInRun());
    ImageInRun &in_run = *images.back();
    std::string error;
    in_run.files = ListContainerFile(files[i], kind[i], &error);
    if (!in_run.files) {
      say("ecgconv: " + file + ": " + error + "\n", true);
      continue;
    }
    Container &image = *in_run.files;
    const std::string root = ImageFolder(files[i], convert);
    std::vector<bool> found(options.inside.size(), false);
    for (size_t f = 0; f < image.Files().size(); ++f) {
      const ContainedFile &inside = image.Files()[f];
      bool named = false;
      if (!NamedByInside(inside, options.inside, &found, &named)) continue;
      const std::string shown = file + ": " + QuoteName(inside.shown);
      if (!inside.unreadable.empty()) {
        say("ecgconv: " + shown + ": " + inside.unreadable + "\n", true);
        continue;
      }
      if (!inside.rest_unreadable.empty()) {
        say("ecgconv: " + shown + ": the rest cannot be read (" + inside.rest_unreadable + ")\n", true);
      }
      if (!inside.IsPicture()) {
        // Only what was asked for by name is refused; the rest is no picture to convert.
        if (named) say("ecgconv: " + shown + ": " + NotAPicture(inside) + "\n", true);
        continue;
      }
      Item item;
      item.kind = Item::INSIDE;
      item.shown = shown;
      item.image = &in_run;
      item.file = f;
      item.writes = true;
      // A picture named with --inside goes where a loose picture would.
      item.make_root = options.inside.empty() ? root : OutputFolder(files[i], convert);
      item.make_relative = options.inside.empty() ? inside.output_folder : std::string();
      item.outputs = {OutputPathFor(inside.name,
                                    item.make_relative.empty() ? item.make_root : item.make_root + "/" + item.make_relative,
                                    extension)};
      ++in_run.left;
      place(item);
    }
    if (!image.RestUnreadable().empty()) {
      say("ecgconv: " + file + ": the rest cannot be read (" + image.RestUnreadable() + ")\n", true);
    }
    for (size_t k = 0; k < options.inside.size(); ++k) {
      if (!found[k]) say("ecgconv: " + file + ": " + QuoteName(options.inside[k]) + ": no such file inside\n", true);
    }
    if (in_run.left == 0) image.Close();
  }

  size_t counted = 0;
  for (const Item &item : items) counted += item.counted;
  ProgressBar bar;
  bar.shown = isatty(STDERR_FILENO) != 0;
  bar.files = counted;
  const unsigned jobs = options.jobs;
  // One picture at a time draws its rows; side by side, the bar counts files.
  if (jobs == 1) {
    convert.progress = OnRow;
    convert.progress_context = &bar;
  }
  size_t failed = 0, damaged = 0;
  RunJobsInOrder(
      items.size(), jobs,
      [&](size_t i) {
        Item &item = items[i];
        if (item.kind == Item::SAID || item.planned.role != PlannedOutputs::CONVERT) return;
        if (jobs == 1) bar.Draw(0);
        try {
          if (item.kind == Item::INSIDE) {
            item.output = item.outputs[0];
            item.ok = ConvertInside(*item.image->files, item.file, item.output, item.make_root, item.make_relative, convert,
                                    &item.palette, &item.damage, &item.error);
          } else if (making_ecg) {
            item.ok = ConvertPngToEcg(item.path, options.to_ecg, &item.output, &item.error);
          } else {
            item.ok = ConvertPicture(item.path, convert, &item.output, &item.palette, &item.damage, &item.error);
          }
        } catch (const std::bad_alloc &) {
          item.ok = false;
          item.error = "out of memory";
        }
        if (item.kind == Item::INSIDE && --item.image->left == 0) item.image->files->Close();
        if (jobs == 1) bar.Clear();
      },
      [&](size_t i) {
        const Item &item = items[i];
        bar.Clear();
        if (item.kind == Item::SAID) {
          Say(item.said);
          failed += item.fails;
          if (item.counted) ++bar.file;
          return;
        }
        std::string error = item.error;
        if (item.planned.role == PlannedOutputs::OUTPUT_TAKEN) {
          error = "not converted: " + QuoteName(item.planned.in_conflict) + " is already the output of " +
                  items[item.planned.earlier].shown;
        } else if (item.planned.role == PlannedOutputs::OUTPUT_IS_INPUT) {
          error = "not converted: its output " + QuoteName(item.planned.in_conflict) + " is an input of this run";
        }
        ++bar.file;
        if (item.ok) {
          Say(item.shown + " -> " +
              (making_ecg ? item.output : QuoteName(item.output) + " (palette " + item.palette + ")") +
              (item.damage.empty() ? "" : ", " + item.damage) + "\n");
          damaged += !item.damage.empty();
        } else {
          ++failed;
          Say("ecgconv: " + item.shown + ": " + error + "\n");
        }
        if (jobs > 1 && bar.file < bar.files) bar.Draw(0);
      });
  RemoveFoldersLeftEmpty();
  Say(SummaryLine(failed, damaged, counted));
  return failed || damaged ? 1 : 0;
}

int DescribeEntries(const EcgconvOptions &options) {
  ConvertOptions convert = options.convert;
  EcgFolderListings folder_listings;
  convert.folder_listings = &folder_listings;
  bool any_image = false;
  std::vector<FileKind> kind(options.files.size());
  for (size_t i = 0; i < options.files.size(); ++i) {
    kind[i] = KindOfFile(options.files[i]);
    any_image = any_image || kind[i].container != CONTAINER_NONE;
  }
  if (!options.inside.empty() && !any_image) {
    fputs(kInsideWithoutContainer, stderr);
    return 2;
  }
  int status = 0;
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string &path = options.files[i];
    const std::string shown = QuoteName(path);
    if (kind[i].container == CONTAINER_NONE) {
      const uint32_t rows_in_file = kind[i].rows_in_file;
      const TrailerInfo trailer = kind[i].trailer;
      std::string line = shown + ": " + DescribeKind(trailer);
      if (trailer.kind == TRAILER_IMAGE && rows_in_file < trailer.height) {
        line += ", " + DamageText(rows_in_file, trailer.height);
      }
      if (trailer.kind == TRAILER_IMAGE) {
        line += ", palette " + ChoosePalette(path.c_str(), convert).description;
      } else {
        status = 1;
      }
      printf("%s\n", line.c_str());
      continue;
    }
    std::string error;
    std::unique_ptr<Container> listed = ListContainerFile(path, kind[i].container, &error);
    if (!listed) {
      printf("%s: %s, %s\n", shown.c_str(), kind[i].container == CONTAINER_ARCHIVE ? "archive" : "disk image", error.c_str());
      status = 1;
      continue;
    }
    Container &image = *listed;
    size_t pictures = 0, palettes = 0;
    for (const ContainedFile &file : image.Files()) {
      pictures += file.IsPicture();
      palettes += file.IsPalette();
    }
    printf("%s: %s, %zu picture%s, %zu palette%s\n", shown.c_str(), image.Description().c_str(), pictures,
           pictures == 1 ? "" : "s", palettes, palettes == 1 ? "" : "s");
    std::vector<bool> found(options.inside.size(), false);
    for (size_t f = 0; f < image.Files().size(); ++f) {
      const ContainedFile &file = image.Files()[f];
      bool named = false;
      if (!NamedByInside(file, options.inside, &found, &named)) continue;
      std::string line = shown + ": " + QuoteName(file.shown) + ": ";
      if (!file.unreadable.empty()) {
        line += "cannot be read (" + file.unreadable + ")";
        status = 1;
      } else if (!file.holds.empty()) {
        line += file.holds;
        if (!file.rest_unreadable.empty()) {
          line += "\n" + shown + ": " + QuoteName(file.shown) + ": the rest cannot be read (" + file.rest_unreadable + ")";
          status = 1;
        }
      } else if (file.IsPicture()) {
        line += DescribeKind(file.trailer);
        const std::string damage = DamageText(file.rows_in_file, file.trailer.height);
        if (!damage.empty()) line += ", " + damage;
        line += ", palette " + DescribeImagePalette(image, image.PaletteFor(f), convert);
      } else if (file.IsPalette()) {
        line += DescribeKind(file.trailer);
      } else if (named) {
        line += file.is_folder ? "folder" : "not an ECG picture";
      } else {
        continue;  // folders and other files: only what a picture needs is listed
      }
      printf("%s\n", line.c_str());
    }
    if (!image.RestUnreadable().empty()) {
      printf("%s: the rest cannot be read (%s)\n", shown.c_str(), image.RestUnreadable().c_str());
      status = 1;
    }
    for (size_t k = 0; k < options.inside.size(); ++k) {
      if (!found[k]) {
        printf("%s: %s: no such file inside\n", shown.c_str(), QuoteName(options.inside[k]).c_str());
        status = 1;
      }
    }
  }
  return status;
}
