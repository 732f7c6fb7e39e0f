#include "imaging/thumbnail.h"

#include <algorithm>

namespace {

// How one source pixel of a row (or one source row) shares itself out when
// `source` pixels shrink to `target` (target <= source). Measured in units
// of 1/(source x target) of a source pixel's span, source pixel s spans
// [s x target, (s + 1) x target) and target pixel t spans [t x source,
// (t + 1) x source); since a target pixel is at least as wide as a source
// pixel, each source pixel falls in one target pixel or straddles two.
struct Share {
  uint32_t first;         // the target pixel the source pixel starts in
  uint32_t first_weight;  // its part in `first`; the rest, target - first_weight, is in first + 1
};

std::vector<Share> Shares(uint32_t source, uint32_t target) {
  std::vector<Share> shares(source);
  for (uint32_t s = 0; s < source; ++s) {
    uint64_t start = static_cast<uint64_t>(s) * target, end = start + target;
    uint32_t first = static_cast<uint32_t>(start / source);
    uint64_t boundary = static_cast<uint64_t>(first + 1) * source;
    shares[s].first = first;
    shares[s].first_weight = static_cast<uint32_t>(end <= boundary ? target : boundary - start);
  }
  return shares;
}

// The source pixels of one target column, as Shares gives them: those wholly
// inside it, [start, end), then, where `edge` holds, pixel `end` across its
// right edge, which gives `edge_weight` of itself to this column and the
// rest to the next.
struct ColumnSpan {
  uint32_t start, end;
  bool edge;
  uint32_t edge_weight;
};

std::vector<ColumnSpan> ColumnSpans(const std::vector<Share> &shares, uint32_t target) {
  std::vector<ColumnSpan> spans(target, ColumnSpan{0, 0, false, 0});
  uint32_t x = 0;
  for (uint32_t t = 0; t < target; ++t) {
    ColumnSpan &span = spans[t];
    span.start = x;
    while (x < shares.size() && shares[x].first == t && shares[x].first_weight == target) ++x;
    span.end = x;
    if (x < shares.size() && shares[x].first == t) {
      span.edge = true;
      span.edge_weight = shares[x].first_weight;
      ++x;
    }
  }
  return spans;
}

// Source row `y` summed across into the target's `target_width` columns, each
// colour weighed by the part of its pixel the column takes. The pixels wholly
// inside a column all weigh `target_width`: their colours are added as they
// are and weighed once, so such a pixel costs three additions.
void SumRowAcross(const EcgPicture &picture, uint32_t y, const std::vector<ColumnSpan> &columns,
                  uint32_t target_width, std::vector<uint32_t> *across) {
  std::fill(across->begin(), across->end(), 0);
  const unsigned char *indices = picture.indices + y * picture.stride;
  const PaletteColour *colours = picture.palette.entries;
  uint32_t *out = across->data();
  for (const ColumnSpan &span : columns) {
    uint32_t red = 0, green = 0, blue = 0;
    for (uint32_t x = span.start; x < span.end; ++x) {
      const PaletteColour &colour = colours[indices[x]];
      red += colour.red;
      green += colour.green;
      blue += colour.blue;
    }
    out[0] += red * target_width;
    out[1] += green * target_width;
    out[2] += blue * target_width;
    if (span.edge) {
      const PaletteColour &colour = colours[indices[span.end]];
      const uint32_t rest = target_width - span.edge_weight;
      out[0] += colour.red * span.edge_weight;
      out[1] += colour.green * span.edge_weight;
      out[2] += colour.blue * span.edge_weight;
      out[3] += colour.red * rest;
      out[4] += colour.green * rest;
      out[5] += colour.blue * rest;
    }
    out += 3;
  }
}

}  // namespace

PictureSize ThumbnailSize(uint32_t width, uint32_t height, uint32_t longest) {
  return FitPictureSize(width, height, longest, longest);
}

PictureSize FitPictureSize(uint32_t width, uint32_t height, uint32_t box_width, uint32_t box_height) {
  if (box_width == 0) box_width = 1;
  if (box_height == 0) box_height = 1;
  if (width <= box_width && height <= box_height) return {width, height};
  // The width meets the box's edge first when width / height >= box_width /
  // box_height; compared multiplied out, which 64 bits hold exactly.
  if (static_cast<uint64_t>(box_width) * height <= static_cast<uint64_t>(box_height) * width) {
    uint32_t scaled = static_cast<uint32_t>((static_cast<uint64_t>(height) * box_width + width / 2) / width);
    return {box_width, scaled ? scaled : 1};
  }
  uint32_t scaled = static_cast<uint32_t>((static_cast<uint64_t>(width) * box_height + height / 2) / height);
  return {scaled ? scaled : 1, box_height};
}

RgbPicture ShrinkPicture(const EcgPicture &picture, PictureSize size) {
  RgbPicture result;
  const uint32_t width = picture.width, height = picture.height;
  if (size.width == 0 || size.height == 0 || size.width > width || size.height > height) return result;
  result.width = size.width;
  result.height = size.height;
  result.pixels.resize(static_cast<size_t>(size.width) * size.height * 3);

  const std::vector<ColumnSpan> columns = ColumnSpans(Shares(width, size.width), size.width);
  const std::vector<Share> rows = Shares(height, size.height);
  // A source row summed across into the target's columns: at most 255 x
  // width per channel. The target rows being filled carry those sums times
  // the rows' weights: at most 255 x width x height, beyond 32 bits.
  std::vector<uint32_t> across(static_cast<size_t>(size.width) * 3);
  std::vector<uint64_t> current(across.size()), next(across.size());
  const uint64_t whole = static_cast<uint64_t>(width) * height;  // the weight of one target pixel
  uint32_t target_row = 0;
  // The rows the picture leaves out are index 0 all across: their sums are
  // the same for each, made once, so they cost nothing per pixel.
  const uint32_t rows_held = height - picture.rows_left_out;
  std::vector<uint32_t> blank_row;
  if (rows_held < height) {
    const PaletteColour &colour = picture.palette.entries[0];
    blank_row.resize(across.size());
    for (size_t i = 0; i < blank_row.size(); i += 3) {
      // Every target column takes a whole `width` of source weight.
      blank_row[i] = colour.red * width;
      blank_row[i + 1] = colour.green * width;
      blank_row[i + 2] = colour.blue * width;
    }
  }
  for (uint32_t y = 0; y < height; ++y) {
    if (y < rows_held) SumRowAcross(picture, y, columns, size.width, &across);
    const std::vector<uint32_t> &sums = y < rows_held ? across : blank_row;
    const Share &share = rows[y];
    uint32_t rest = size.height - share.first_weight;
    for (size_t i = 0; i < sums.size(); ++i) {
      current[i] += static_cast<uint64_t>(sums[i]) * share.first_weight;
      if (rest) next[i] += static_cast<uint64_t>(sums[i]) * rest;
    }
    // The target row is whole once the source rows reach its lower edge.
    if (static_cast<uint64_t>(y + 1) * size.height >= static_cast<uint64_t>(target_row + 1) * height) {
      unsigned char *out = &result.pixels[static_cast<size_t>(target_row) * size.width * 3];
      for (size_t i = 0; i < current.size(); ++i) out[i] = static_cast<unsigned char>((current[i] + whole / 2) / whole);
      current.swap(next);
      std::fill(next.begin(), next.end(), 0);
      ++target_row;
    }
  }
  return result;
}
