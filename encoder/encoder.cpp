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
    survey.entries = options.palette_entries;
  } else if (histogram.showable <= options.colours) {
    survey.method = histogram.all_showable ? ENCODER_EXACT : ENCODER_NEAREST;
    survey.exact = histogram.all_showable;
    survey.entries = histogram.showable;
  } else {
    survey.method = ENCODER_QUANTISED;
    survey.exact = false;
    survey.entries = options.colours;  // MakePalette fills every one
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

// How much each group costs where it is: its pixels times their squared
// distance to the nearest of `colours`; `nearest` gets that entry's index.
std::vector<double> GroupCosts(const std::vector<Group> &groups, const std::vector<Colour> &colours,
                               std::vector<int> *nearest) {
  NearestSearch search(colours);
  std::vector<double> costs(groups.size());
  nearest->resize(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    int k = search.Nearest(groups[i].mean);
    (*nearest)[i] = k;
    costs[i] = groups[i].count * Distance(colours[k], groups[i].mean);
  }
  return costs;
}

// The cells of the `wanted` costliest groups that are not yet among `cells`,
// costliest first: where entries that have nothing to do help most. Each
// is a different group, so entries moved there stay distinct.
std::vector<Cell> CostliestCells(const std::vector<Group> &groups, const std::vector<double> &costs,
                                 const std::vector<Cell> &cells, size_t wanted) {
  std::vector<bool> taken(kCells, false);
  for (Cell cell : cells) taken[cell] = true;
  std::vector<size_t> order(groups.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return costs[a] > costs[b] || (costs[a] == costs[b] && groups[a].cell < groups[b].cell);
  });
  std::vector<Cell> found;
  for (size_t i = 0; i < order.size() && found.size() < wanted; ++i) {
    if (!taken[groups[order[i]].cell]) found.push_back(groups[order[i]].cell);
  }
  return found;
}

// Rounds of k-means over the groups, each entry kept on the lattice (the
// lattice point nearest a mean is the best showable entry for its pixels,
// channel by channel). Entries left with no pixels move to the groups that
// cost most where they are. Stops when no entry moves: usually within a few
// rounds; the limit is for the rare palette that keeps trading pixels. Two
// entries whose means fall on one cell become one; the entries so freed go
// to the costliest groups left, so the palette ends with `colours` entries
// whenever there are that many groups.
void RefineEntries(const std::vector<Group> &groups, unsigned colours, std::vector<Cell> *cells) {
  const int kRounds = 12;
  std::vector<Colour> palette;
  std::vector<int> nearest;
  for (int round = 0; round < kRounds; ++round) {
    palette.clear();
    for (Cell cell : *cells) palette.push_back(ColourOf(cell));
    std::vector<double> costs = GroupCosts(groups, palette, &nearest);
    std::vector<double> count(cells->size(), 0), sum(3 * cells->size(), 0);
    for (size_t i = 0; i < groups.size(); ++i) {
      count[nearest[i]] += groups[i].count;
      for (int c = 0; c < 3; ++c) sum[3 * nearest[i] + c] += groups[i].sum[c];
    }
    std::vector<Cell> moved_to;
    size_t empty = std::count(count.begin(), count.end(), 0.0);
    if (empty) moved_to = CostliestCells(groups, costs, *cells, empty);
    bool moved = false;
    for (size_t k = 0, next = 0; k < cells->size(); ++k) {
      Cell cell = (*cells)[k];
      if (count[k] > 0) {
        cell = CellOfMean(count[k], &sum[3 * k]);
      } else if (next < moved_to.size()) {
        cell = moved_to[next++];
      }
      moved = moved || cell != (*cells)[k];
      (*cells)[k] = cell;
    }
    if (!moved) break;
  }
  std::sort(cells->begin(), cells->end());
  cells->erase(std::unique(cells->begin(), cells->end()), cells->end());
  if (cells->size() < colours) {
    palette.clear();
    for (Cell cell : *cells) palette.push_back(ColourOf(cell));
    std::vector<double> costs = GroupCosts(groups, palette, &nearest);
    for (Cell cell : CostliestCells(groups, costs, *cells, colours - cells->size())) cells->push_back(cell);
    std::sort(cells->begin(), cells->end());
  }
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
  RefineEntries(groups, colours, &cells);
  return cells;
}

// The 8 x 8 Bayer matrix: thresholds 0 to 63 spread evenly over every block.
const uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// One level of the lattice, in 8-bit values: the most a pixel moves when
// it goes to its nearest showable colour is half of it.
const double kLatticeStep = 255.0 / (PALETTE_LEVELS - 1);

// How far apart neighbouring entries are on average, per channel: a step of
// that size on all three channels together moves a colour as far as from
// one entry to its nearest neighbour, so an ordered dither that strong
// reaches the entries around every colour, and no farther. Entries that
// repeat one another count once: a palette file is padded with black, and
// the padding must not make the palette it holds look denser.
double EntrySpacing(const std::vector<Colour> &colours) {
  std::vector<Colour> distinct;
  for (const Colour &colour : colours) {
    bool seen = false;
    for (const Colour &other : distinct) seen = seen || Distance(colour, other.channel) == 0;
    if (!seen) distinct.push_back(colour);
  }
  if (distinct.size() < 2) return 0;
  double total = 0;
  for (size_t i = 0; i < distinct.size(); ++i) {
    int nearest = 1 << 30;
    for (size_t j = 0; j < distinct.size(); ++j) {
      if (j != i) nearest = std::min(nearest, Distance(distinct[i], distinct[j].channel));
    }
    total += nearest;
  }
  return std::sqrt(total / distinct.size() / 3);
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

// How much the picture changes around a pixel: the sum of the differences
// to the four neighbours over the channels. About 5 in a clean gradient, 60
// to 100 in a grainy photograph, hundreds at an edge, 0 inside a flat area.
int Activity(const uint8_t *pixel, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  const ptrdiff_t row = 3 * static_cast<ptrdiff_t>(width);
  int activity = 0;
  for (int c = 0; c < 3; ++c) {
    int value = pixel[c];
    if (x > 0) activity += std::abs(value - pixel[c - 3]);
    if (x + 1 < width) activity += std::abs(value - pixel[c + 3]);
    if (y > 0) activity += std::abs(value - pixel[c - row]);
    if (y + 1 < height) activity += std::abs(value - pixel[c + row]);
  }
  return activity;
}

// How much of a pixel's error goes on, in sixteenths, where the picture is
// not smooth (below): less where it changes from pixel to pixel (grain,
// edges), which hides bands by itself and where dithering would only add
// noise. An activity of 48 halves the share at about a grainy photograph's
// level, which measured closest to the originals on the benchmark's pictures.
int DiffusionShare(int activity) {
  const int kHalfShareActivity = 48;
  return 16 * kHalfShareActivity / (kHalfShareActivity + activity);
}

// Where the picture is smooth, row by row: where bands would show, so
// diffusion spreads the whole error there, the lattice's rounding too. A
// step between neighbours of at most half a level on every channel is one
// the lattice rounds away (small); a larger one is an edge or grain. A pixel
// is smooth when within kSlopeReach of it small steps outnumber large ones
// (a slope, however slow: an 8-bit sky may change by one every dozen
// pixels, which a flat area never does; and not the flat inside of a shape
// whose smoothed outline makes a few small steps among many large ones),
// and no large step lies within kEdgeReach (edges and grain hide bands by
// themselves, and dither there is only noise). Counts of steps a column
// over the rows in reach slide down the picture, so only a few rows of
// counts are held.
class SmoothRows {
 public:
  SmoothRows(const uint8_t *rgb, uint32_t width, uint32_t height)
      : rgb_(rgb), width_(width), height_(height), steps_(width), small_(width, 0), large_(width, 0),
        large_near_(width, 0), smooth_(width) {}

  // 1 for each smooth pixel of row `y`; rows asked for in order from 0.
  const uint8_t *Row(uint32_t y) {
    Slide(y, kSlopeReach, kSmallStep, &small_, &small_rows_);
    Slide(y, kSlopeReach, kLargeStep, &large_, &large_rows_);
    Slide(y, kEdgeReach, kLargeStep, &large_near_, &large_near_rows_);
    std::vector<uint64_t> small = Sums(small_), large = Sums(large_), large_near = Sums(large_near_);
    for (uint32_t x = 0; x < width_; ++x) {
      smooth_[x] = Within(small, x, kSlopeReach) > Within(large, x, kSlopeReach) &&
                   Within(large_near, x, kEdgeReach) == 0;
    }
    return smooth_.data();
  }

 private:
  static const uint32_t kSlopeReach = 12, kEdgeReach = 2;
  static const int kLargestSmallStep = 4;
  enum : uint8_t { kSmallStep = 1, kLargeStep = 2 };

  struct Rows {
    uint32_t first = 0, end = 0;  // the rows counted
  };

  // The steps from each pixel of row `y` to its right and lower neighbours.
  void StepsOf(uint32_t y) {
    const uint8_t *row = rgb_ + 3 * static_cast<uint64_t>(y) * width_;
    for (uint32_t x = 0; x < width_; ++x) {
      const uint8_t *pixel = row + 3 * static_cast<size_t>(x);
      uint8_t kinds = 0;
      if (x + 1 < width_) kinds |= Kind(pixel, pixel + 3);
      if (y + 1 < height_) kinds |= Kind(pixel, pixel + 3 * static_cast<size_t>(width_));
      steps_[x] = kinds;
    }
  }

  static uint8_t Kind(const uint8_t *a, const uint8_t *b) {
    int step = 0;
    for (int c = 0; c < 3; ++c) step = std::max(step, std::abs(a[c] - b[c]));
    return step == 0 ? 0 : step <= kLargestSmallStep ? kSmallStep : kLargeStep;
  }

  // Makes `columns` count the pixels with a step of `kind` in the rows within `reach` of `y`.
  void Slide(uint32_t y, uint32_t reach, uint8_t kind, std::vector<uint32_t> *columns, Rows *rows) {
    const uint32_t first = y > reach ? y - reach : 0;
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(height_, static_cast<uint64_t>(y) + reach + 1));
    for (; rows->end < end; ++rows->end) Count(rows->end, kind, 1, columns);
    for (; rows->first < first; ++rows->first) Count(rows->first, kind, -1, columns);
  }

  void Count(uint32_t y, uint8_t kind, int sign, std::vector<uint32_t> *columns) {
    StepsOf(y);
    for (uint32_t x = 0; x < width_; ++x) {
      if (steps_[x] & kind) (*columns)[x] += sign;
    }
  }

  std::vector<uint64_t> Sums(const std::vector<uint32_t> &columns) const {
    std::vector<uint64_t> sums(width_ + 1, 0);
    for (uint32_t x = 0; x < width_; ++x) sums[x + 1] = sums[x] + columns[x];
    return sums;
  }

  // The count over the columns within `reach` of `x`, from Sums.
  uint64_t Within(const std::vector<uint64_t> &sums, uint32_t x, uint32_t reach) const {
    return sums[std::min(width_, x + reach + 1)] - sums[x > reach ? x - reach : 0];
  }

  const uint8_t *rgb_;
  uint32_t width_, height_;
  std::vector<uint8_t> steps_;
  std::vector<uint32_t> small_, large_, large_near_;
  std::vector<uint8_t> smooth_;
  Rows small_rows_, large_rows_, large_near_rows_;
};

// An error kept in sixteenths, to the nearest whole level (halves up).
int RoundSixteenths(int error) {
  int shifted = error + 8;
  return shifted >= 0 ? shifted / 16 : -((15 - shifted) / 16);
}

// Where the picture is flat, row by row: pixels in a square of 2 x 2 of one
// colour, the inside and the rim of a flat area alike (a pixel like its four
// neighbours alone would leave the rim to the dither, and a block of 2 x 2
// has no inside). Two rows of squares are held: those over the row and the
// one above it, and over the row and the one below. A picture that stands
// for an enlarged one (MapPixels) says which of its columns and rows were
// at least two wide: a pixel at both stood for a flat block.
struct Blocks {
  std::vector<uint8_t> wide_columns, tall_rows;  // empty: every block one pixel
};

class FlatRows {
 public:
  FlatRows(const uint8_t *rgb, uint32_t width, uint32_t height, const Blocks &blocks)
      : rgb_(rgb),
        width_(width),
        height_(height),
        blocks_(blocks),
        above_(width + 1, 0),
        below_(width + 1, 0),
        flat_(width) {}

  // 1 for each flat pixel of row `y`; rows asked for in order from 0.
  const uint8_t *Row(uint32_t y) {
    above_.swap(below_);
    if (y == 0) std::fill(above_.begin(), above_.end(), 0);
    Squares(y, &below_);
    const bool tall = !blocks_.tall_rows.empty() && blocks_.tall_rows[y];
    for (uint32_t x = 0; x < width_; ++x) {
      // Square x covers columns x and x + 1; slot 0 stands for the one left of the picture.
      flat_[x] = above_[x] | above_[x + 1] | below_[x] | below_[x + 1] | (tall && blocks_.wide_columns[x]);
    }
    return flat_.data();
  }

 private:
  // squares[x + 1]: whether columns x and x + 1 of rows y and y + 1 are one colour.
  void Squares(uint32_t y, std::vector<uint8_t> *squares) const {
    std::fill(squares->begin(), squares->end(), 0);
    if (y + 1 >= height_) return;
    const uint8_t *row = rgb_ + 3 * static_cast<uint64_t>(y) * width_, *next = row + 3 * static_cast<size_t>(width_);
    for (uint32_t x = 0; x + 1 < width_; ++x) {
      const uint8_t *a = row + 3 * static_cast<size_t>(x), *b = next + 3 * static_cast<size_t>(x);
      (*squares)[x + 1] = memcmp(a, a + 3, 3) == 0 && memcmp(a, b, 3) == 0 && memcmp(a, b + 3, 3) == 0;
    }
  }

  const uint8_t *rgb_;
  uint32_t width_, height_;
  const Blocks &blocks_;
  std::vector<uint8_t> above_, below_, flat_;
};

// How a picture is mapped onto its palette.
struct Mapping {
  const std::vector<Colour> &colours;
  EncoderDither dither;
  // How strong an ordered dither is: EntrySpacing, or a lattice step where
  // the palette holds every pixel's nearest colour.
  double ordered_spacing;
  // How near, on every channel, the nearest entry must be for a flat area to
  // take it rather than be dithered. A palette made for the picture holds
  // its flat areas' colours or judged them not worth an entry, so there any
  // entry serves, as other quantisers do; a given palette may lie far from
  // the picture (a grey onto black and white), and there only a mix shows a
  // flat area's shade unless an entry is a neighbouring showable colour,
  // which the eye takes for the area's own.
  int flat_area_reach;
};
const int kAnyEntry = 255, kNeighbouringColour = 9;

// Pixel art enlarged by repeating each pixel (an icon shown at 8x, a screen
// of the machine's 512 x 256 modes shown at 1 x 2) is made of blocks on a
// grid; along one axis, the first column (or row) of each block. `changes`
// holds, for each position from 1, whether it differs anywhere from the one
// before. The blocks are the positions between changes when those all lie
// a common step of 2 or more apart; before the first change and after the
// last the picture is one colour along the axis however far it reaches (a
// margin of the backdrop, a crop). Else every position is its own block.
// A grid needs kLeastGridChanges changes, so that a few straight edges that
// happen to lie a common step apart (two poles over a sky) do not make the
// sky between them coarse.
const size_t kLeastGridChanges = 8;

std::vector<uint32_t> BlockStarts(const std::vector<bool> &changes, uint32_t size) {
  std::vector<uint32_t> at;
  for (uint32_t i = 1; i < size; ++i) {
    if (changes[i]) at.push_back(i);
  }
  uint32_t step = 0;
  for (size_t i = 1; i < at.size(); ++i) {
    uint32_t a = at[i] - at[i - 1], b = step;
    while (b != 0) {
      const uint32_t rest = a % b;
      a = b;
      b = rest;
    }
    step = a;
  }
  std::vector<uint32_t> starts;
  if (at.size() < kLeastGridChanges || step < 2) {
    for (uint32_t i = 0; i < size; ++i) starts.push_back(i);
    return starts;
  }
  starts.push_back(0);
  for (uint32_t i = at.front(); i < size; i += step) starts.push_back(i);
  return starts;
}

// Maps every pixel onto the palette with the dither asked for. A pixel whose
// colour is an entry gets it and spreads nothing, and so does a flat pixel
// outside the smooth parts whose nearest entry is within the mapping's
// reach: it takes that entry. Everything it needs is allocated before the
// first index is written.
void MapEachPixel(const uint8_t *rgb, uint16_t width, uint16_t height, const Mapping &mapping, const Blocks &blocks,
                  unsigned char *indices) {
  const std::vector<Colour> &colours = mapping.colours;
  const EncoderDither dither = mapping.dither;
  const double ordered_spacing = mapping.ordered_spacing;
  NearestSearch search(colours);
  const Lattice &lattice = TheLattice();
  // Each showable colour's entry, the lowest index where one repeats.
  std::vector<int16_t> entry_of(kCells, -1);
  for (size_t i = colours.size(); i-- > 0;) {
    const uint8_t rgb_of[3] = {static_cast<uint8_t>(colours[i].channel[0]), static_cast<uint8_t>(colours[i].channel[1]),
                               static_cast<uint8_t>(colours[i].channel[2])};
    entry_of[CellOf(rgb_of)] = static_cast<int16_t>(i);
  }
  auto exact_entry = [&](const uint8_t *pixel) { return IsShowable(pixel) ? entry_of[CellOf(pixel)] : -1; };
  // The entry a flat area takes, or -1 where none is near enough and it is dithered.
  auto flat_area_entry = [&](const uint8_t *pixel) {
    int k = entry_of[CellOf(pixel)];
    if (k < 0) {
      const int colour[3] = {pixel[0], pixel[1], pixel[2]};
      k = search.Nearest(colour);
    }
    for (int c = 0; c < 3; ++c) {
      if (std::abs(colours[k].channel[c] - pixel[c]) > mapping.flat_area_reach) return -1;
    }
    return k;
  };
  SmoothRows smooth_rows(rgb, width, height);
  FlatRows flat_rows(rgb, width, height, blocks);
  if (dither == ENCODER_DITHER_DIFFUSION) {
    // Errors in sixteenths, a row and the next, with a column of room at
    // either end so the edges need no tests.
    std::vector<int> now(3 * (width + 2u), 0), next(3 * (width + 2u), 0);
    const int largest_carry = LargestCarry(colours);
    for (uint32_t y = 0; y < height; ++y) {
      const bool backwards = y & 1;
      const int step = backwards ? -1 : 1;
      const uint8_t *smooth = smooth_rows.Row(y), *flat = flat_rows.Row(y);
      std::fill(next.begin(), next.end(), 0);
      for (uint32_t i = 0; i < width; ++i) {
        uint32_t x = backwards ? width - 1 - i : i;
        const uint8_t *pixel = rgb + 3 * (static_cast<uint64_t>(y) * width + x);
        int exact = exact_entry(pixel);
        if (exact >= 0) {
          indices[static_cast<uint64_t>(y) * width + x] = static_cast<unsigned char>(exact);
          continue;
        }
        // A flat area outside the smooth parts is one entry, the nearest: its
        // error would come out as dots the picture never had, and error
        // carried in from an edge would only speckle it.
        const int activity = smooth[x] ? 0 : Activity(pixel, x, y, width, height);
        if (!smooth[x] && (flat[x] || activity == 0)) {
          int own = flat_area_entry(pixel);
          if (own >= 0) {
            indices[static_cast<uint64_t>(y) * width + x] = static_cast<unsigned char>(own);
            continue;
          }
        }
        int *here = &now[3 * (x + 1)];
        int wanted[3];
        uint8_t wanted_rgb[3];
        for (int c = 0; c < 3; ++c) {
          int carried = std::max(-largest_carry, std::min(largest_carry, RoundSixteenths(here[c])));
          wanted[c] = Clamp(pixel[c] + carried);
          wanted_rgb[c] = static_cast<uint8_t>(wanted[c]);
        }
        // The lattice point nearest the colour, where it is an entry, is as
        // near as any entry can be.
        int k = entry_of[CellOf(wanted_rgb)];
        if (k < 0) k = search.Nearest(wanted);
        indices[static_cast<uint64_t>(y) * width + x] = static_cast<unsigned char>(k);
        const int share = smooth[x] ? 16 : DiffusionShare(activity);
        for (int c = 0; c < 3; ++c) {
          // Where smooth, the whole error, the lattice's rounding with it:
          // spreading only part of it leaves the bands, softened. Elsewhere
          // only the palette's error, the colour snapped against its entry.
          int shown = smooth[x] ? wanted[c] : lattice.value[lattice.level[wanted[c]]];
          int error = (shown - colours[k].channel[c]) * share / 16;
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
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        offset[y][x] = static_cast<int>(std::lround(((kBayer[y][x] + 0.5) / 64 - 0.5) * ordered_spacing));
      }
    }
  }
  // Pictures repeat their colours: one remembered answer per slot of a small
  // table spares most searches in artwork and costs little elsewhere.
  const uint32_t kSlots = 4096;
  std::vector<uint32_t> slot_colour(kSlots, UINT32_MAX);
  std::vector<uint8_t> slot_index(kSlots, 0);
  const bool patterned = dither == ENCODER_DITHER_ORDERED;
  for (uint32_t y = 0; y < height; ++y) {
    // The pattern keeps off flat areas as diffusion does.
    const uint8_t *smooth = patterned ? smooth_rows.Row(y) : nullptr, *flat = patterned ? flat_rows.Row(y) : nullptr;
    for (uint32_t x = 0; x < width; ++x) {
      uint64_t at = static_cast<uint64_t>(y) * width + x;
      const uint8_t *pixel = rgb + 3 * at;
      int exact = exact_entry(pixel);
      if (exact < 0 && patterned && !smooth[x] && flat[x]) exact = flat_area_entry(pixel);
      if (exact >= 0) {
        indices[at] = static_cast<unsigned char>(exact);
        continue;
      }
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

// MapEachPixel at the picture's own scale: where it is pixel art enlarged
// by repeating pixels, one pixel of each block is mapped and its entry given
// to the whole block, so that every block stays one entry under every dither
// and the dither's pattern is as coarse as the art's own pixels.
void MapPixels(const uint8_t *rgb, uint16_t width, uint16_t height, const Mapping &mapping, unsigned char *indices) {
  const size_t row_bytes = 3 * static_cast<size_t>(width);
  std::vector<bool> column_changes(width, false), row_changes(height, false);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *row = rgb + y * row_bytes;
    if (y > 0) row_changes[y] = memcmp(row, row - row_bytes, row_bytes) != 0;
    for (uint32_t x = 1; x < width; ++x) {
      if (!column_changes[x]) column_changes[x] = memcmp(row + 3 * (x - 1), row + 3 * x, 3) != 0;
    }
  }
  const std::vector<uint32_t> columns = BlockStarts(column_changes, width), rows = BlockStarts(row_changes, height);
  if (columns.size() == width && rows.size() == height) {
    MapEachPixel(rgb, width, height, mapping, Blocks(), indices);
    return;
  }
  const uint16_t small_width = static_cast<uint16_t>(columns.size()), small_height = static_cast<uint16_t>(rows.size());
  std::vector<uint8_t> small(3 * static_cast<size_t>(small_width) * small_height);
  std::vector<unsigned char> small_indices(static_cast<size_t>(small_width) * small_height);
  std::vector<uint32_t> column_of(width);
  Blocks blocks;
  for (uint32_t c = 0; c < small_width; ++c) {
    const uint32_t end = c + 1 < small_width ? columns[c + 1] : width;
    for (uint32_t x = columns[c]; x < end; ++x) column_of[x] = c;
    blocks.wide_columns.push_back(end - columns[c] >= 2);
  }
  for (uint32_t r = 0; r < small_height; ++r) {
    blocks.tall_rows.push_back((r + 1 < small_height ? rows[r + 1] : height) - rows[r] >= 2);
  }
  for (uint32_t r = 0; r < small_height; ++r) {
    for (uint32_t c = 0; c < small_width; ++c) {
      memcpy(&small[3 * (static_cast<size_t>(r) * small_width + c)], rgb + rows[r] * row_bytes + 3 * columns[c], 3);
    }
  }
  MapEachPixel(small.data(), small_width, small_height, mapping, blocks, small_indices.data());
  for (uint32_t r = 0; r < small_height; ++r) {
    const uint32_t end = r + 1 < small_height ? rows[r + 1] : height;
    const unsigned char *small_row = &small_indices[static_cast<size_t>(r) * small_width];
    for (uint32_t y = rows[r]; y < end; ++y) {
      unsigned char *row = indices + static_cast<uint64_t>(y) * width;
      for (uint32_t x = 0; x < width; ++x) row[x] = small_row[column_of[x]];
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
      MapPixels(rgb, width, height,
                Mapping{colours, found.exact ? ENCODER_DITHER_NONE : options.dither, EntrySpacing(colours),
                        kNeighbouringColour},
                indices);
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
      std::vector<Colour> colours;
      for (Cell cell : cells) colours.push_back(ColourOf(cell));
      if (found.method == ENCODER_QUANTISED) {
        MapPixels(rgb, width, height, Mapping{colours, options.dither, EntrySpacing(colours), kAnyEntry}, indices);
      } else if (found.method == ENCODER_NEAREST && options.dither != ENCODER_DITHER_NONE) {
        // Every pixel's nearest colour is an entry: the only error left is
        // the lattice's, at most half a step, so an ordered dither need
        // reach no farther than the next level.
        MapPixels(rgb, width, height, Mapping{colours, options.dither, kLatticeStep, kAnyEntry}, indices);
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
