#include "encoder/encoder.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// A showable colour as one number: red, green and blue levels, 5 bits each.
typedef uint32_t Cell;
const Cell kCells = PALETTE_LEVELS * PALETTE_LEVELS * PALETTE_LEVELS;
// Every 24-bit colour, one bit each, to count the colours of the picture as given.
const size_t kColourWords = (1u << 24) / 64;

// The lattice both ways: each 8-bit value's nearest level, each level's value.
struct Lattice {
  uint8_t level[256];
  uint8_t value[PALETTE_LEVELS];
  Lattice() {
    for (unsigned v = 0; v < 256; ++v) level[v] = static_cast<uint8_t>(NearestLevel(static_cast<uint8_t>(v)));
    for (unsigned l = 0; l < PALETTE_LEVELS; ++l) value[l] = ConvertColourWord(MakeColourWord(l, l, l)).red;
  }
};

const Lattice &TheLattice() {
  static const Lattice lattice;
  return lattice;
}

Cell CellOf(const uint8_t rgb[3]) {
  const Lattice &lattice = TheLattice();
  return static_cast<Cell>(lattice.level[rgb[0]]) << 10 | lattice.level[rgb[1]] << 5 | lattice.level[rgb[2]];
}

bool IsShowable(const uint8_t rgb[3]) {
  const Lattice &lattice = TheLattice();
  return lattice.value[lattice.level[rgb[0]]] == rgb[0] && lattice.value[lattice.level[rgb[1]]] == rgb[1] &&
         lattice.value[lattice.level[rgb[2]]] == rgb[2];
}

uint16_t WordOf(Cell cell) { return MakeColourWord(cell >> 10, (cell >> 5) & 31, cell & 31); }

// Each level widens to a value whose nearest level is itself again.
Cell CellOfWord(uint16_t word) {
  PaletteColour colour = ConvertColourWord(word);
  const uint8_t rgb[3] = {colour.red, colour.green, colour.blue};
  return CellOf(rgb);
}

struct Colour {
  int channel[3];
};

Colour ColourOf(Cell cell) {
  const Lattice &lattice = TheLattice();
  return Colour{{lattice.value[cell >> 10], lattice.value[(cell >> 5) & 31], lattice.value[cell & 31]}};
}

int Distance(const Colour &a, const int b[3]) {
  int r = a.channel[0] - b[0], g = a.channel[1] - b[1], bl = a.channel[2] - b[2];
  return r * r + g * g + bl * bl;
}

// The pixels gathered by showable colour: how many, and the sums of their
// channels as given, so that a group's mean is exact, not its cell's centre.
struct Histogram {
  std::vector<uint64_t> count, sum;  // kCells, and 3 a cell
  uint32_t colours = 0, showable = 0;
  bool all_showable = true;

  void Gather(const uint8_t *rgb, uint64_t pixels) {
    count.assign(kCells, 0);
    sum.assign(3 * kCells, 0);
    // Distinct colours by sorting for small pictures, by a bit a colour
    // for large ones: either costs about as much as the other at this size.
    const bool sorting = pixels < kColourWords;
    std::vector<uint32_t> sorted;
    std::vector<uint64_t> seen(sorting ? 0 : kColourWords, 0);
    if (sorting) sorted.reserve(pixels);
    for (uint64_t i = 0; i < pixels; ++i, rgb += 3) {
      Cell cell = CellOf(rgb);
      showable += count[cell]++ == 0;
      for (int c = 0; c < 3; ++c) sum[3 * cell + c] += rgb[c];
      uint32_t colour = static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
      if (sorting) {
        sorted.push_back(colour);
      } else {
        uint64_t bit = uint64_t{1} << (colour & 63);
        colours += (seen[colour >> 6] & bit) == 0;
        seen[colour >> 6] |= bit;
      }
      all_showable = all_showable && IsShowable(rgb);
    }
    if (sorting) {
      std::sort(sorted.begin(), sorted.end());
      colours = static_cast<uint32_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    }
  }
};

EncoderSurvey Survey(const Histogram &histogram, const EncoderOptions &options) {
  EncoderSurvey survey;
  survey.colours = histogram.colours;
  survey.showable_colours = histogram.showable;
  if (options.palette) {
    std::vector<bool> in_palette(kCells, false);
    for (unsigned i = 0; i < options.palette_entries; ++i) in_palette[CellOfWord(options.palette[i])] = true;
    bool exact = histogram.all_showable;
    for (Cell cell = 0; exact && cell < kCells; ++cell) exact = histogram.count[cell] == 0 || in_palette[cell];
    survey.method = ENCODER_MAPPED;
    survey.exact = exact;
  } else if (histogram.showable <= options.colours) {
    survey.method = histogram.all_showable ? ENCODER_EXACT : ENCODER_NEAREST;
    survey.exact = histogram.all_showable;
  } else {
    survey.method = ENCODER_QUANTISED;
    survey.exact = false;
  }
  return survey;
}

EncoderResult CheckOptions(const EncoderOptions &options) {
  if (options.palette) {
    return options.palette_entries >= 1 && options.palette_entries <= PALETTE_ENTRIES ? ENCODER_OK
                                                                                      : ENCODER_BAD_PALETTE;
  }
  return options.colours >= 2 && options.colours <= PALETTE_ENTRIES ? ENCODER_OK : ENCODER_BAD_COLOURS;
}

// The palette entry nearest to a colour. Entries are kept in the order of
// the channel they spread most along; the search walks out from the query's
// place in that order and stops once that channel alone is farther than the
// best found, which in practice looks at a few entries of 256.
class NearestSearch {
 public:
  explicit NearestSearch(const std::vector<Colour> &palette) {
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (const Colour &colour : palette) {
      for (int c = 0; c < 3; ++c) {
        low[c] = std::min(low[c], colour.channel[c]);
        high[c] = std::max(high[c], colour.channel[c]);
      }
    }
    axis_ = 0;
    for (int c = 1; c < 3; ++c) {
      if (high[c] - low[c] > high[axis_] - low[axis_]) axis_ = c;
    }
    for (size_t i = 0; i < palette.size(); ++i) entries_.push_back(Entry{palette[i], static_cast<int>(i)});
    std::sort(entries_.begin(), entries_.end(), [this](const Entry &a, const Entry &b) {
      return a.colour.channel[axis_] < b.colour.channel[axis_] ||
             (a.colour.channel[axis_] == b.colour.channel[axis_] && a.index < b.index);
    });
    for (int v = 0, at = 0; v < 256; ++v) {
      while (at < static_cast<int>(entries_.size()) && entries_[at].colour.channel[axis_] < v) ++at;
      start_[v] = at;
    }
  }

  int Nearest(const int colour[3]) const {
    const int n = static_cast<int>(entries_.size());
    int best = 1 << 30, best_index = 0;
    // Among entries equally near, the lowest index wins, whichever side it is on.
    auto consider = [&](const Entry &entry) {
      int d = Distance(entry.colour, colour);
      if (d < best || (d == best && entry.index < best_index)) {
        best = d;
        best_index = entry.index;
      }
    };
    int up = start_[colour[axis_]], down = up - 1;
    while (up < n || down >= 0) {
      if (up < n) {
        int gap = entries_[up].colour.channel[axis_] - colour[axis_];
        if (gap * gap > best) {
          up = n;
        } else {
          consider(entries_[up++]);
        }
      }
      if (down >= 0) {
        int gap = colour[axis_] - entries_[down].colour.channel[axis_];
        if (gap * gap > best) {
          down = -1;
        } else {
          consider(entries_[down--]);
        }
      }
    }
    return best_index;
  }

 private:
  struct Entry {
    Colour colour;
    int index;
  };
  std::vector<Entry> entries_;
  int axis_;
  int start_[256];
};

// One showable colour of the picture with its pixels, for the quantiser.
struct Group {
  double count, sum[3];
  Cell cell;
  int mean[3];
};

// A run of groups that will share one palette entry, with the best cut of it
// found so far: `gain` is how much the squared error falls if it is cut.
struct Box {
  size_t begin, end;
  double gain;
  int axis;
  size_t cut;  // the first group of the second half
};

void SortAlong(std::vector<Group> &groups, const Box &box, int axis) {
  // Ties go by cell, so sorting again along the same axis gives the same order.
  std::sort(groups.begin() + box.begin, groups.begin() + box.end, [axis](const Group &a, const Group &b) {
    return a.mean[axis] < b.mean[axis] || (a.mean[axis] == b.mean[axis] && a.cell < b.cell);
  });
}

double Spread(double count, const double sum[3]) {
  return (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / count;
}

// The cut of `box` that lowers the squared error most, along any channel. A
// set's squared error is its sum of squares less |sum|^2 / count, and cutting
// keeps the sum of squares, so the best cut is the one that raises
// |left|^2 / left count + |right|^2 / right count the most.
void PlanCut(std::vector<Group> &groups, Box *box) {
  box->gain = 0;
  box->axis = 0;
  box->cut = box->begin;
  if (box->end - box->begin < 2) return;
  double total_count = 0, total[3] = {0, 0, 0};
  for (size_t i = box->begin; i < box->end; ++i) {
    total_count += groups[i].count;
    for (int c = 0; c < 3; ++c) total[c] += groups[i].sum[c];
  }
  const double whole = Spread(total_count, total);
  for (int axis = 0; axis < 3; ++axis) {
    SortAlong(groups, *box, axis);
    double count = 0, left[3] = {0, 0, 0};
    for (size_t i = box->begin; i + 1 < box->end; ++i) {
      count += groups[i].count;
      for (int c = 0; c < 3; ++c) left[c] += groups[i].sum[c];
      if (groups[i].mean[axis] == groups[i + 1].mean[axis]) continue;
      double right[3] = {total[0] - left[0], total[1] - left[1], total[2] - left[2]};
      double gain = Spread(count, left) + Spread(total_count - count, right) - whole;
      if (gain > box->gain) {
        box->gain = gain;
        box->axis = axis;
        box->cut = i + 1;
      }
    }
  }
}

Cell CellOfMean(double count, const double sum[3]) {
  uint8_t mean[3];
  for (int c = 0; c < 3; ++c) mean[c] = static_cast<uint8_t>(std::min(255.0, sum[c] / count + 0.5));
  return CellOf(mean);
}

// Median cut, each time cutting the box whose best cut lowers the squared
// error most, into at most `colours` boxes; their means, moved onto the
// lattice, start the k-means.
std::vector<Cell> CutBoxes(std::vector<Group> &groups, unsigned colours) {
  std::vector<Box> boxes(1, Box{0, groups.size(), 0, 0, 0});
  PlanCut(groups, &boxes[0]);
  while (boxes.size() < colours) {
    size_t best = 0;
    for (size_t i = 1; i < boxes.size(); ++i) {
      if (boxes[i].gain > boxes[best].gain) best = i;
    }
    if (boxes[best].gain <= 0) break;
    Box whole = boxes[best];
    SortAlong(groups, whole, whole.axis);
    Box second = {whole.cut, whole.end, 0, 0, 0};
    boxes[best] = Box{whole.begin, whole.cut, 0, 0, 0};
    PlanCut(groups, &boxes[best]);
    PlanCut(groups, &second);
    boxes.push_back(second);
  }
  std::vector<Cell> cells;
  for (const Box &box : boxes) {
    double count = 0, sum[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
      count += groups[i].count;
      for (int c = 0; c < 3; ++c) sum[c] += groups[i].sum[c];
    }
    cells.push_back(CellOfMean(count, sum));
  }
  return cells;
}

// Rounds of k-means over the groups, each entry kept on the lattice (the
// lattice point nearest a mean is the best showable entry for its pixels,
// channel by channel). An entry left with no pixels moves to the group that
// costs most where it is. Stops when no entry moves: usually within a few
// rounds; the limit is for the rare palette that keeps trading pixels.
void RefineEntries(const std::vector<Group> &groups, std::vector<Cell> *cells) {
  const int kRounds = 12;
  std::vector<Colour> colours(cells->size());
  for (int round = 0; round < kRounds; ++round) {
    for (size_t k = 0; k < cells->size(); ++k) colours[k] = ColourOf((*cells)[k]);
    NearestSearch search(colours);
    std::vector<double> count(cells->size(), 0), sum(3 * cells->size(), 0);
    double worst_cost = -1;
    size_t worst = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
      const Group &group = groups[i];
      int k = search.Nearest(group.mean);
      count[k] += group.count;
      for (int c = 0; c < 3; ++c) sum[3 * k + c] += group.sum[c];
      double cost = group.count * Distance(colours[k], group.mean);
      if (cost > worst_cost) {
        worst_cost = cost;
        worst = i;
      }
    }
    bool moved = false;
    for (size_t k = 0; k < cells->size(); ++k) {
      Cell cell = count[k] > 0 ? CellOfMean(count[k], &sum[3 * k]) : groups[worst].cell;
      moved = moved || cell != (*cells)[k];
      (*cells)[k] = cell;
    }
    if (!moved) break;
  }
  std::sort(cells->begin(), cells->end());
  cells->erase(std::unique(cells->begin(), cells->end()), cells->end());
}

std::vector<Cell> MakePalette(const Histogram &histogram, unsigned colours) {
  std::vector<Group> groups;
  for (Cell cell = 0; cell < kCells; ++cell) {
    uint64_t n = histogram.count[cell];
    if (n == 0) continue;
    Group group;
    group.count = static_cast<double>(n);
    group.cell = cell;
    for (int c = 0; c < 3; ++c) {
      group.sum[c] = static_cast<double>(histogram.sum[3 * cell + c]);
      group.mean[c] = static_cast<int>((histogram.sum[3 * cell + c] + n / 2) / n);
    }
    groups.push_back(group);
  }
  std::vector<Cell> cells = CutBoxes(groups, colours);
  RefineEntries(groups, &cells);
  return cells;
}

// The 8 x 8 Bayer matrix: thresholds 0 to 63 spread evenly over every block.
const uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// How far apart neighbouring entries are on average, per channel: a step of
// that size on all three channels together moves a colour as far as from
// one entry to its nearest neighbour, so an ordered dither that strong
// reaches the entries around every colour, and no farther.
double EntrySpacing(const std::vector<Colour> &colours) {
  if (colours.size() < 2) return 0;
  double total = 0;
  for (size_t i = 0; i < colours.size(); ++i) {
    int nearest = 1 << 30;
    for (size_t j = 0; j < colours.size(); ++j) {
      if (j != i) nearest = std::min(nearest, Distance(colours[i], colours[j].channel));
    }
    total += nearest;
  }
  return std::sqrt(total / colours.size() / 3);
}

int Clamp(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// The carried error of a channel is held to the spacing of the entries, and
// at least 32 levels: where the palette cannot reach a colour (outside all
// its entries) the error would otherwise grow row after row and come out as
// specks of a far colour, while a coarse palette (black and white) needs
// the whole of its gap to mix its colours in the right shares.
int LargestCarry(const std::vector<Colour> &colours) {
  return std::max(32, static_cast<int>(std::ceil(EntrySpacing(colours))));
}

// How much of a pixel's error goes on, in sixteenths: all of it where the
// picture is smooth, where bands would show; less where the picture changes
// from pixel to pixel (grain, edges), which hides bands by itself and where
// dithering would only add noise. `activity` is the sum of the differences
// to the four neighbours over the channels: about 5 in a clean gradient,
// 60 to 100 in a grainy photograph, hundreds at an edge; 48 halves the
// share at about a grainy photograph's level, which measured closest to the
// originals on the benchmark's pictures while still breaking up the bands
// of clean gradients.
int DiffusionShare(const uint8_t *pixel, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  const int kHalfShareActivity = 48;
  const ptrdiff_t row = 3 * static_cast<ptrdiff_t>(width);
  int activity = 0;
  for (int c = 0; c < 3; ++c) {
    int value = pixel[c];
    if (x > 0) activity += std::abs(value - pixel[c - 3]);
    if (x + 1 < width) activity += std::abs(value - pixel[c + 3]);
    if (y > 0) activity += std::abs(value - pixel[c - row]);
    if (y + 1 < height) activity += std::abs(value - pixel[c + row]);
  }
  return 16 * kHalfShareActivity / (kHalfShareActivity + activity);
}

// An error kept in sixteenths, to the nearest whole level (halves up).
int RoundSixteenths(int error) {
  int shifted = error + 8;
  return shifted >= 0 ? shifted / 16 : -((15 - shifted) / 16);
}

// Maps every pixel onto `colours` with the dither asked for. Everything it
// needs is allocated before the first index is written.
void MapPixels(const uint8_t *rgb, uint16_t width, uint16_t height, const std::vector<Colour> &colours,
               EncoderDither dither, unsigned char *indices) {
  NearestSearch search(colours);
  const Lattice &lattice = TheLattice();
  if (dither == ENCODER_DITHER_DIFFUSION) {
    // Errors in sixteenths, a row and the next, with a column of room at
    // either end so the edges need no tests.
    std::vector<int> now(3 * (width + 2u), 0), next(3 * (width + 2u), 0);
    const int largest_carry = LargestCarry(colours);
    for (uint32_t y = 0; y < height; ++y) {
      const bool backwards = y & 1;
      const int step = backwards ? -1 : 1;
      std::fill(next.begin(), next.end(), 0);
      for (uint32_t i = 0; i < width; ++i) {
        uint32_t x = backwards ? width - 1 - i : i;
        const uint8_t *pixel = rgb + 3 * (static_cast<uint64_t>(y) * width + x);
        int *here = &now[3 * (x + 1)];
        int wanted[3];
        for (int c = 0; c < 3; ++c) {
          int carried = std::max(-largest_carry, std::min(largest_carry, RoundSixteenths(here[c])));
          wanted[c] = Clamp(pixel[c] + carried);
        }
        int k = search.Nearest(wanted);
        indices[static_cast<uint64_t>(y) * width + x] = static_cast<unsigned char>(k);
        const int share = DiffusionShare(pixel, x, y, width, height);
        for (int c = 0; c < 3; ++c) {
          int error = (lattice.value[lattice.level[wanted[c]]] - colours[k].channel[c]) * share / 16;
          here[3 * step + c] += 7 * error;
          next[3 * (x + 1 - step) + c] += 3 * error;
          next[3 * (x + 1) + c] += 5 * error;
          next[3 * (x + 1 + step) + c] += error;
        }
      }
      now.swap(next);
    }
    return;
  }
  int offset[8][8] = {};
  if (dither == ENCODER_DITHER_ORDERED) {
    double spacing = EntrySpacing(colours);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) offset[y][x] = static_cast<int>(std::lround(((kBayer[y][x] + 0.5) / 64 - 0.5) * spacing));
    }
  }
  // Pictures repeat their colours: one remembered answer per slot of a small
  // table spares most searches in artwork and costs little elsewhere.
  const uint32_t kSlots = 4096;
  std::vector<uint32_t> slot_colour(kSlots, UINT32_MAX);
  std::vector<uint8_t> slot_index(kSlots, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint64_t at = static_cast<uint64_t>(y) * width + x;
      const uint8_t *pixel = rgb + 3 * at;
      int wanted[3];
      for (int c = 0; c < 3; ++c) wanted[c] = Clamp(pixel[c] + offset[y & 7][x & 7]);
      uint32_t key = static_cast<uint32_t>(wanted[0]) << 16 | wanted[1] << 8 | wanted[2];
      uint32_t slot = (key * 2654435761u) >> 20;
      if (slot_colour[slot] != key) {
        slot_colour[slot] = key;
        slot_index[slot] = static_cast<uint8_t>(search.Nearest(wanted));
      }
      indices[at] = slot_index[slot];
    }
  }
}

// Each pixel to the entry of its own showable colour, every one of which is
// in `cells` (sorted).
void MapByCell(const uint8_t *rgb, uint64_t pixels, const std::vector<Cell> &cells, unsigned char *indices) {
  std::vector<uint8_t> index_of(kCells, 0);
  for (size_t i = cells.size(); i-- > 0;) index_of[cells[i]] = static_cast<uint8_t>(i);
  for (uint64_t i = 0; i < pixels; ++i) indices[i] = index_of[CellOf(rgb + 3 * i)];
}

}  // namespace

const char *EncoderResultText(EncoderResult result) {
  switch (result) {
    case ENCODER_OK:
      return "encoded";
    case ENCODER_BAD_COLOURS:
      return "the number of colours must be 2 to 256";
    case ENCODER_BAD_PALETTE:
      return "the palette must have 1 to 256 entries";
    case ENCODER_NO_MEMORY:
      return "too large for the memory available";
  }
  return "unknown failure";
}

EncoderResult SurveyPicture(const uint8_t *rgb, uint16_t width, uint16_t height, const EncoderOptions &options,
                            EncoderSurvey *survey) {
  EncoderResult result = CheckOptions(options);
  if (result != ENCODER_OK) return result;
  try {
    Histogram histogram;
    histogram.Gather(rgb, static_cast<uint64_t>(width) * height);
    *survey = Survey(histogram, options);
  } catch (const std::bad_alloc &) {
    return ENCODER_NO_MEMORY;
  }
  return ENCODER_OK;
}

EncoderResult EncodePicture(const uint8_t *rgb, uint16_t width, uint16_t height, const EncoderOptions &options,
                            unsigned char *indices, EncodedPalette *palette, EncoderSurvey *survey) {
  EncoderResult result = CheckOptions(options);
  if (result != ENCODER_OK) return result;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  try {
    Histogram histogram;
    histogram.Gather(rgb, pixels);
    EncoderSurvey found = Survey(histogram, options);
    EncodedPalette made;
    memset(&made, 0, sizeof made);
    if (found.method == ENCODER_MAPPED) {
      std::vector<Colour> colours;
      for (unsigned i = 0; i < options.palette_entries; ++i) {
        made.words[i] = static_cast<uint16_t>(options.palette[i] & ~1u);
        colours.push_back(ColourOf(CellOfWord(made.words[i])));
      }
      made.entries = options.palette_entries;
      // Exact pixels have no error to spread, and an ordered dither would only add one.
      MapPixels(rgb, width, height, colours, found.exact ? ENCODER_DITHER_NONE : options.dither, indices);
    } else {
      std::vector<Cell> cells;
      if (found.method == ENCODER_QUANTISED) {
        cells = MakePalette(histogram, options.colours);
      } else {
        for (Cell cell = 0; cell < kCells; ++cell) {
          if (histogram.count[cell]) cells.push_back(cell);
        }
      }
      for (size_t i = 0; i < cells.size(); ++i) made.words[i] = WordOf(cells[i]);
      made.entries = static_cast<unsigned>(cells.size());
      if (found.method == ENCODER_QUANTISED) {
        std::vector<Colour> colours;
        for (Cell cell : cells) colours.push_back(ColourOf(cell));
        MapPixels(rgb, width, height, colours, options.dither, indices);
      } else {
        MapByCell(rgb, pixels, cells, indices);
      }
    }
    *palette = made;
    if (survey) *survey = found;
  } catch (const std::bad_alloc &) {
    return ENCODER_NO_MEMORY;
  }
  return ENCODER_OK;
}
