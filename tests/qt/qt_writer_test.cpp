// The Qt image plug-in as a program saving through Qt uses it: QImageWriter,
// with only the installed plug-in on Qt's plug-in path; what it writes is
// compared byte for byte with the sample and with ecgconv --to-ecg (run as
// a program) of the same pixels, and read back through QImageReader.
//
// Environment: VEMLOT_PREFIX (the install), VEMLOT_SAMPLES, ECGCONV.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "format/palette.h"
#include "tests/qt/qt_test_support.h"

namespace {

QByteArray ReadAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colour words of a palette file, bit 0 (which no colour uses) cleared.
std::vector<unsigned> Words(const QByteArray &palette) {
  std::vector<unsigned> words;
  for (int i = 0; i + 1 < palette.size() && words.size() < PALETTE_ENTRIES; i += 2) {
    words.push_back((static_cast<unsigned char>(palette[i]) << 8 | static_cast<unsigned char>(palette[i + 1])) & ~1u);
  }
  return words;
}

class QtWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }
  QString Path(const QString &name) const { return folder.filePath(name); }
  QStringList Names() const { return QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries); }

  QTemporaryDir folder;
};

TEST_F(QtWriterTest, PluginWritesWhereQtLooks) {
  EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("ecg"));
  EXPECT_TRUE(QImageWriter::supportedMimeTypes().contains("image/x-x680x0-ecg"));
}

// The sample converted to PNG by ecgconv, opened by Qt and saved as ECG,
// comes back as the very file, with its colours at every index it uses,
// whether Qt is handed a name, a QSaveFile or a buffer (which gets the
// picture alone: there is no folder to put a palette in).
TEST_F(QtWriterTest, ASampleSavedAgainIsTheSameFile) {
  Ecgconv({"-o", folder.path(), Sample("vemlot.ECG")});
  const QImage opened(Path("vemlot.png"), "png");
  ASSERT_EQ(opened.format(), QImage::Format_Indexed8);
  const QByteArray sample = ReadAll(Sample("vemlot.ECG"));
  const std::vector<unsigned> sample_words = Words(ReadAll(Sample("vemlot.EPL")));
  std::set<int> used;
  for (int y = 0; y < opened.height(); ++y) used.insert(opened.constScanLine(y), opened.constScanLine(y) + opened.width());

  struct Case {
    const char *name;
    const char *format;  // as the program names it; nullptr: from the suffix
    bool save_file;      // through a QSaveFile, as KDE programs save
  } cases[] = {
      {"named.ECG", nullptr, false},
      {"lower.ecg", nullptr, false},
      {"no extension", "ecg", false},
      {"saved.ecg", "ecg", true},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    const QString picture = Path(row.name);
    if (row.save_file) {
      QSaveFile file(picture);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      QImageWriter writer(&file, row.format);
      ASSERT_TRUE(writer.write(opened)) << writer.errorString().toStdString();
      ASSERT_TRUE(file.commit());
    } else {
      QImageWriter writer(picture, row.format ? QByteArray(row.format) : QByteArray());
      ASSERT_TRUE(writer.write(opened)) << writer.errorString().toStdString();
    }
    EXPECT_TRUE(ReadAll(picture) == sample) << "the picture files differ";
    const QString palette = Path(QFileInfo(row.name).completeBaseName() + ".EPL");
    const std::vector<unsigned> words = Words(ReadAll(palette));
    ASSERT_EQ(words.size(), 256u) << palette.toStdString();
    for (int index : used) EXPECT_EQ(words[index], sample_words[index]) << "index " << index;
    QImageReader reader(picture, "ecg");
    ExpectSameIndexedPicture(reader.read(), QImageReader(Sample("vemlot.ECG")).read());
  }

  const QStringList before = Names();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(QImageWriter(&buffer, "ecg").write(opened));
  EXPECT_TRUE(bytes == sample);
  EXPECT_EQ(Names(), before) << "a buffer's picture put a palette somewhere";
}

// Colours the machine cannot show move in place to the nearest it can, as
// ecgconv --to-ecg moves them in a PNG of the same image that Qt saved: the
// two make the same two files. A 1-bit image is indexed too.
TEST_F(QtWriterTest, ColoursOffTheLatticeAreSnappedAsEcgconvSnapsThem) {
  QImage drawn(7, 3, QImage::Format_Indexed8);
  drawn.setColorTable({qRgb(0, 0, 0), qRgb(0x12, 0x34, 0x56), qRgb(255, 255, 255), qRgba(200, 100, 50, 128),
                       qRgb(0x12, 0x34, 0x56), qRgb(8, 16, 24)});
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) drawn.setPixel(x, y, static_cast<uint>((x + 2 * y) % 6));
  }
  QImage mono(9, 2, QImage::Format_Mono);
  mono.setColorTable({qRgb(255, 255, 255), qRgb(10, 20, 30)});
  mono.fill(0);
  mono.setPixel(3, 1, 1);
  mono.setPixel(8, 0, 1);

  for (const QImage &image : {drawn, mono}) {
    SCOPED_TRACE(image.width());
    for (const QString &name : Names()) QFile::remove(Path(name));
    ASSERT_TRUE(QImageWriter(Path("qt.ECG")).write(image));
    // ecgconv's colours are laid over black where transparent; this alpha
    // is the plug-in's to drop, so the PNG for ecgconv holds none.
    QImage opaque = image.convertToFormat(QImage::Format_Indexed8);
    QVector<QRgb> table = opaque.colorTable();
    for (QRgb &entry : table) entry = qRgb(qRed(entry), qGreen(entry), qBlue(entry));
    opaque.setColorTable(table);
    ASSERT_TRUE(opaque.save(Path("same.png"), "png"));
    Ecgconv({"--to-ecg", Path("same.png")});
    EXPECT_TRUE(ReadAll(Path("qt.ECG")) == ReadAll(Path("same.ECG")));
    EXPECT_TRUE(ReadAll(Path("qt.EPL")) == ReadAll(Path("same.EPL")));

    const QImage back = QImageReader(Path("qt.ECG")).read();
    ASSERT_EQ(back.size(), image.size());
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb given = image.pixel(x, y), shown = back.pixel(x, y);
        ASSERT_EQ(back.pixelIndex(x, y), opaque.pixelIndex(x, y)) << x << "," << y;
        const int given_channels[] = {qRed(given), qGreen(given), qBlue(given)};
        const int shown_channels[] = {qRed(shown), qGreen(shown), qBlue(shown)};
        for (int c = 0; c < 3; ++c) {
          const unsigned level = NearestLevel(static_cast<uint8_t>(given_channels[c]));
          ASSERT_EQ(static_cast<unsigned>(shown_channels[c]), (level << 3 | level >> 2)) << x << "," << y;
        }
      }
    }
  }
}

// Images that are not indexed are refused, not quantised, and so are those
// an ECG picture cannot hold; a refusal leaves the palette beside untouched.
TEST_F(QtWriterTest, RefusesWhatIsNotAnIndexedPicture) {
  QImage no_table(4, 4, QImage::Format_Indexed8);
  no_table.fill(0);
  QImage too_wide(65536, 1, QImage::Format_Indexed8);
  too_wide.setColorTable({qRgb(0, 0, 0)});
  too_wide.fill(0);
  QImage indexed(4, 4, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
  indexed.fill(1);
  struct Case {
    const char *what;
    QImage image;
    const char *name;
  } cases[] = {
      {"RGB", indexed.convertToFormat(QImage::Format_RGB32), "refused.ECG"},
      {"RGB with alpha", indexed.convertToFormat(QImage::Format_ARGB32), "refused.ECG"},
      {"grey", indexed.convertToFormat(QImage::Format_Grayscale8), "refused.ECG"},
      {"indexed without colours", no_table, "refused.ECG"},
      {"65536 wide", too_wide, "refused.ECG"},
      {"a picture named as its own palette", indexed, "refused.EPL"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    QFile old_palette(Path("refused.EPL"));
    ASSERT_TRUE(old_palette.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old_palette.write("the palette that was there");
    old_palette.close();
    QImageWriter writer(Path(row.name), "ecg");
    EXPECT_FALSE(writer.write(row.image));
    if (QString(row.name) != "refused.EPL") {
      EXPECT_EQ(ReadAll(Path("refused.EPL")), QByteArray("the palette that was there"));
    }
  }
}

// A FIFO where the palette goes is replaced by the palette, never opened
// and waited on; on a thread of its own, so that a hang fails the test.
TEST_F(QtWriterTest, AFifoWhereThePaletteGoesIsReplacedNotWaitedOn) {
  ASSERT_EQ(mkfifo(QFile::encodeName(Path("fifo.EPL")).constData(), 0600), 0);
  QImage image(2, 2, QImage::Format_Indexed8);
  image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  image.fill(1);
  const QString picture = Path("fifo.ECG");
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> written = done->get_future();
  std::thread([picture, image, done] { done->set_value(QImageWriter(picture).write(image)); }).detach();
  ASSERT_EQ(written.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the write hung";
  EXPECT_TRUE(written.get());
  EXPECT_TRUE(QFileInfo(Path("fifo.EPL")).isFile());
  EXPECT_EQ(Words(ReadAll(Path("fifo.EPL")))[1], MakeColourWord(31, 31, 31) & ~1u);
}

}  // namespace

int main(int argc, char **argv) { return RunQtPluginTests(argc, argv); }
