// The Qt image plug-in as a Qt viewer uses it: QImageReader, with only the
// installed plug-in on Qt's plug-in path, compared with what ecgconv (run as
// a program) makes of the same files.
//
// Environment: VEMLOT_PREFIX (the install), VEMLOT_SAMPLES, ECGCONV.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "format/trailer.h"
#include "tests/qt/qt_test_support.h"

namespace {

// A picture file: `body` and a trailer of the given size.
QByteArray Picture(uint16_t width, uint16_t height, const QByteArray &body) {
  unsigned char trailer[32];
  WriteTrailer(TRAILER_TYPE_PICTURE, width, height, trailer);
  return body + QByteArray(reinterpret_cast<const char *>(trailer), sizeof trailer);
}

QByteArray Palette(const std::vector<uint16_t> &words) {
  QByteArray bytes;
  for (uint16_t word : words) {
    bytes.append(static_cast<char>(word >> 8));
    bytes.append(static_cast<char>(word));
  }
  unsigned char trailer[32];
  WriteTrailer(TRAILER_TYPE_PALETTE, static_cast<uint16_t>(words.size()), 1, trailer);
  return bytes + QByteArray(reinterpret_cast<const char *>(trailer), sizeof trailer);
}

class QtReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  QString Write(const QString &name, const QByteArray &bytes) {
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return file.fileName();
  }
  QString Copy(const QString &from, const QString &name) {
    QFile::remove(folder.filePath(name));
    EXPECT_TRUE(QFile::copy(from, folder.filePath(name)));
    return folder.filePath(name);
  }

  // What ecgconv makes of `picture`: its indexed PNG, read by Qt's own PNG
  // reader, which keeps the indices and the 256 colours.
  QImage EcgconvPicture(const QString &picture) {
    QDir(folder.path()).mkpath("ecgconv");
    Ecgconv({"--force", "-o", folder.filePath("ecgconv"), picture});
    QString png = folder.filePath("ecgconv/" + QFileInfo(picture).completeBaseName() + ".png");
    QImage image(png, "png");
    EXPECT_FALSE(image.isNull()) << png.toStdString();
    return image;
  }
  QImage EcgconvThumbnail(const QString &picture, int size) {
    QString png = folder.filePath("thumbnail.png");
    Ecgconv({"--thumbnail", QString::number(size), picture, png});
    QImage image(png, "png");
    EXPECT_FALSE(image.isNull()) << png.toStdString();
    return image;
  }

  QTemporaryDir folder;
};

void ExpectSameColours(const QImage &got, const QImage &expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      ASSERT_EQ(qRed(got.pixel(x, y)), qRed(expected.pixel(x, y))) << x << "," << y;
      ASSERT_EQ(qGreen(got.pixel(x, y)), qGreen(expected.pixel(x, y))) << x << "," << y;
      ASSERT_EQ(qBlue(got.pixel(x, y)), qBlue(expected.pixel(x, y))) << x << "," << y;
    }
  }
}

TEST_F(QtReaderTest, PluginIsInstalledWhereQtLooks) {
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("ecg"));
  EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-x680x0-ecg"));
}

// Files are known by their content: with or without the extension, with a
// companion palette or none, each reads as ecgconv converts it.
TEST_F(QtReaderTest, ReadsFilesByTheirContentAsEcgconvDoes) {
  struct Case {
    const char *picture;  // the sample's name here
    const char *palette;  // the sample palette's name beside it, or nullptr
  } cases[] = {
      {"vemlot.ECG", "vemlot.EPL"},   // as the sample comes
      {"vemlot", "vemlot.EPL"},       // no extension: only the trailer tells
      {"photo.ecg", "default.epl"},   // the folder's default palette
      {"grey.ECG", nullptr},          // no palette: the grey ramp
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.picture);
    QTemporaryDir here(folder.filePath("XXXXXX"));
    QString picture = here.filePath(row.picture);
    ASSERT_TRUE(QFile::copy(Sample("vemlot.ECG"), picture));
    if (row.palette) {
      ASSERT_TRUE(QFile::copy(Sample("vemlot.EPL"), here.filePath(row.palette)));
    }

    QImageReader reader(picture);
    reader.setDecideFormatFromContent(true);
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_EQ(reader.format(), "ecg");
    QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    ExpectSameIndexedPicture(image, EcgconvPicture(picture));
  }
}

// A FIFO named like a palette beside the picture is no palette, and opening
// one nobody writes to must not wait: the read finishes, in the grey ramp.
// It runs on a thread of its own, so that a hang fails the test instead of
// stopping it.
TEST_F(QtReaderTest, FifosBesideThePictureAreNoPalettesAndNeverBlock) {
  QTemporaryDir here(folder.filePath("XXXXXX"));
  QString picture = here.filePath("fifo.ECG");
  ASSERT_TRUE(QFile::copy(Sample("vemlot.ECG"), picture));
  for (const char *name : {"fifo.EPL", "DEFAULT.EPL"}) {
    ASSERT_EQ(mkfifo(QFile::encodeName(here.filePath(name)).constData(), 0600), 0) << name;
  }
  auto done = std::make_shared<std::promise<QImage>>();
  std::future<QImage> image = done->get_future();
  std::thread([picture, done] { done->set_value(QImageReader(picture).read()); }).detach();
  ASSERT_EQ(image.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the read hung";
  ExpectSameIndexedPicture(image.get(), EcgconvPicture(picture));
}

// Devices that are not files have no folder to find a palette in: a buffer
// is still known by its trailer, a stream that cannot seek by the format
// named; both show the grey ramp.
TEST_F(QtReaderTest, ReadsDevicesThatAreNotFilesInTheGreyRamp) {
  QString alone = Copy(Sample("vemlot.ECG"), "alone.ECG");
  QImage expected = EcgconvPicture(alone);
  QFile sample(Sample("vemlot.ECG"));
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  QByteArray bytes = sample.readAll();
  sample.close();  // a file still open would lend its palette (see below)

  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  QImageReader from_buffer(&buffer);
  from_buffer.setDecideFormatFromContent(true);
  EXPECT_EQ(from_buffer.size(), QSize(384, 256));
  ExpectSameIndexedPicture(from_buffer.read(), expected);

  QProcess stream;
  stream.start("cat", {Sample("vemlot.ECG")});
  ASSERT_TRUE(stream.waitForStarted());
  stream.closeWriteChannel();
  ASSERT_TRUE(stream.isSequential());
  QImageReader from_stream(&stream, "ecg");
  ExpectSameIndexedPicture(from_stream.read(), expected);
}

// Bytes a viewer read itself (a QBuffer, as Gwenview's view and LXImage-Qt
// hand over) take the palette of the one file this process still has open
// that holds exactly them; of two such files, neither.
TEST_F(QtReaderTest, BufferTakesThePaletteOfTheOneOpenFileHoldingIt) {
  QDir(folder.path()).mkpath("a");
  QDir(folder.path()).mkpath("b");
  QString picture = Copy(Sample("vemlot.ECG"), "a/pic.ECG");
  Copy(Sample("vemlot.EPL"), "a/pic.EPL");
  QString twin = Copy(Sample("vemlot.ECG"), "b/pic.ECG");
  struct Case {
    const char *what;
    QStringList open;
    QString shows;  // the file whose conversion it must equal
  } cases[] = {
      {"the file open", {picture}, picture},
      {"two files with these bytes open", {picture, twin}, twin},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    std::vector<std::unique_ptr<QFile>> files;
    for (const QString &path : row.open) {
      files.push_back(std::make_unique<QFile>(path));
      ASSERT_TRUE(files.back()->open(QIODevice::ReadOnly));
    }
    QByteArray bytes = files.front()->readAll();
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer, "ecg");
    ExpectSameIndexedPicture(reader.read(), EcgconvPicture(row.shows));
  }
}

// Files that are not pictures are turned down, by name or by content.
TEST_F(QtReaderTest, RefusesWhatIsNoPicture) {
  struct Case {
    const char *what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("not a picture at all, but long enough to hold a trailer\n")},
      {"a palette", Palette({0x0000, 0xFFFE, 0x07C0})},
      {"a trailer's tag alone", Picture(2, 2, "abcd").right(16)},
      {"a picture cut inside its trailer", Picture(2, 2, "abcd").left(4 + 20)},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    QString named = Write("refused.ecg", row.bytes);
    QImageReader by_name(named);
    EXPECT_FALSE(by_name.canRead());
    EXPECT_TRUE(by_name.read().isNull());

    QString bare = Write("refused", row.bytes);
    QImageReader by_content(bare);
    by_content.setDecideFormatFromContent(true);
    EXPECT_NE(by_content.format(), "ecg");
  }
}

// The size comes from the trailer alone: a picture declaring 65535 x 65535
// pixels with a body of a few bytes is sized at once, nothing decoded.
TEST_F(QtReaderTest, SizeComesFromTheTrailerBeforeAnyPixel) {
  struct Case {
    QByteArray file;
    QSize size;
  } cases[] = {
      {Picture(65535, 65535, "abcd"), QSize(65535, 65535)},
      {Picture(640, 1, QByteArray()), QSize(640, 1)},
  };
  for (const Case &row : cases) {
    QFile file(Write("sized", row.file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.size(), row.size);
    EXPECT_EQ(reader.imageFormat(), QImage::Format_Indexed8);
    EXPECT_EQ(file.pos(), 0) << "the reader kept its place";
  }
}

// A file whose body holds fewer rows than its trailer claims costs what its
// bytes are worth: a full read gives the rows there are (the last perhaps in
// part, as ecgconv converts it) and refuses a file with none; a scaled read
// is ecgconv's thumbnail, the missing rows index 0.
TEST_F(QtReaderTest, DamagedFilesGiveTheRowsThereAre) {
  QByteArray body(250, 0);
  for (int i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  QString short_body = Write("short.ECG", Picture(100, 50, body));
  QImageReader full(short_body);
  EXPECT_EQ(full.size(), QSize(100, 50)) << "the size is the trailer's";
  QImage rows = full.read();
  ASSERT_EQ(rows.size(), QSize(100, 3)) << "250 bytes and the trailer's 32 reach into row 3";
  QImage converted = EcgconvPicture(short_body);
  ExpectSameIndexedPicture(rows, converted.copy(0, 0, 100, 3));

  QString trailer_alone = Write("claims.ECG", Picture(65535, 65535, QByteArray()));
  EXPECT_TRUE(QImageReader(trailer_alone).read().isNull()) << "no row to show";
  QImageReader scaled(trailer_alone);
  scaled.setScaledSize(QSize(256, 256));
  QImage thumbnail = scaled.read();
  ASSERT_EQ(thumbnail.size(), QSize(256, 256)) << scaled.errorString().toStdString();
  ExpectSameColours(thumbnail, EcgconvThumbnail(trailer_alone, 256));
}

// A scaled read gives the size asked for: smaller, the same area-averaged
// thumbnail ecgconv makes; larger or out of proportion, Qt's own scaling.
TEST_F(QtReaderTest, ScaledReadGivesTheAskedSize) {
  QString picture = Copy(Sample("vemlot.ECG"), "scaled.ECG");
  Copy(Sample("vemlot.EPL"), "scaled.EPL");
  struct Case {
    QSize asked;
    int thumbnail;  // the ecgconv --thumbnail size that must match, or 0
  } cases[] = {
      {QSize(128, 85), 128},
      {QSize(5, 3), 5},
      {QSize(384, 256), 0},
      {QSize(768, 512), 0},
      {QSize(100, 300), 0},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.asked.width());
    QImageReader reader(picture);
    reader.setScaledSize(row.asked);
    QImage image = reader.read();
    ASSERT_EQ(image.size(), row.asked) << reader.errorString().toStdString();
    if (row.thumbnail) ExpectSameColours(image, EcgconvThumbnail(picture, row.thumbnail));
  }
}

// A picture small enough to know by heart: rows in order, colours from its
// companion palette, entries the palette lacks black.
TEST_F(QtReaderTest, PixelsAndColoursOfASmallPicture) {
  QString picture = Write("small.ecg", Picture(3, 2, QByteArray("\x00\x01\x02\x02\x01\x00", 6)));
  Write("small.EPL", Palette({0x0000, 0xF800, 0x07C0, 0x003E}));  // black, green, red, blue
  QImage image = QImageReader(picture).read();
  ASSERT_EQ(image.format(), QImage::Format_Indexed8);
  ASSERT_EQ(image.size(), QSize(3, 2));
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(image.pixel(2, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(0, 1), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(2, 1), qRgb(0, 0, 0));
  EXPECT_EQ(image.colorTable().size(), 256);
  EXPECT_EQ(image.colorTable()[4], qRgb(0, 0, 0));
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// Qt 6 programs cap what one picture may take; a picture beyond the cap is
// refused before its pixels are decoded, one within it reads.
TEST_F(QtReaderTest, KeepsToQtsAllocationLimit) {
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(1);  // MiB
  QImageReader within(Write("within.ecg", Picture(1024, 1024, QByteArray(1024 * 1024, '\x01'))));
  EXPECT_FALSE(within.read().isNull());
  QImageReader beyond(Write("beyond.ecg", Picture(1025, 1024, QByteArray(1025 * 1024, '\x01'))));
  EXPECT_EQ(beyond.size(), QSize(1025, 1024));
  EXPECT_TRUE(beyond.read().isNull());
  QImageReader::setAllocationLimit(limit);
}
#endif

}  // namespace

int main(int argc, char **argv) { return RunQtPluginTests(argc, argv); }
