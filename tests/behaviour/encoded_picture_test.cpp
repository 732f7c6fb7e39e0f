// Pictures made by the encoder, opened by the plug-in as a viewer opens them:
// natively, and under Wine through the shipped DLL, the pixels come back as
// they went in.
#include "encoder/encoder.h"
#include "tests/behaviour/suite.h"
#include "tests/encoder/pictures.h"

namespace {

using namespace test_pictures;

class EncodedPictureTest : public PluginTest {};

TEST_F(EncodedPictureTest, PixelsWithinTheLatticeComeBackExact) {
  // An odd width, so the DIB's rows carry padding the picture does not.
  const RgbPicture original = PixelArt(37, 9, 200);
  Bytes indices(static_cast<size_t>(original.width) * original.height);
  EncodedPalette palette;
  EncoderSurvey survey;
  ASSERT_EQ(EncodePicture(original.rgb.data(), original.width, original.height, EncoderOptions(), indices.data(),
                          &palette, &survey),
            ENCODER_OK);
  ASSERT_EQ(survey.method, ENCODER_EXACT);
  std::string picture = folder.Write("made.ECG", fixture::Ecg(original.width, original.height, indices));
  folder.Write("made.EPL", fixture::Epl(16, 16, std::vector<uint16_t>(palette.words, palette.words + 256)));

  Decoded out = Decode(picture);
  ASSERT_EQ(out.result, PLUGIN_OK);
  const size_t stride = (original.width + 3u) & ~3u;
  ASSERT_EQ(out.bits_bytes.size(), stride * original.height);
  for (uint32_t y = 0; y < original.height; ++y) {
    for (uint32_t x = 0; x < original.width; ++x) {
      // Bottom row first in a DIB; entries as blue, green, red.
      std::vector<int> colour = out.Colour(out.bits_bytes[(original.height - 1 - y) * stride + x]);
      const uint8_t *want = &original.rgb[3 * (y * original.width + x)];
      ASSERT_EQ(colour, (std::vector<int>{want[2], want[1], want[0], 0})) << "pixel " << x << ", " << y;
    }
  }
}

}  // namespace
