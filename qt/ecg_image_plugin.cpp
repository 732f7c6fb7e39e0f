#include "qt/ecg_image_plugin.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <QFile>
#include <QFileDevice>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QVariant>
#include <QVector>

#include <string>

#include "encoder/kept_indices.h"
#include "format/file_layout.h"
#include "imaging/thumbnail.h"
#include "linux/picture_source.h"
#include "portable/decode.h"
#include "portable/file.h"

namespace {

const char kFormat[] = "ecg";

const TrailerInfo kNoPicture = {TRAILER_OTHER, 0, 0};

// The trailer ending `bytes`, the whole of a picture file.
TrailerInfo TrailerOf(const QByteArray &bytes) {
  const qsizetype tail = qMin<qsizetype>(bytes.size(), TRAILER_BYTES);
  return ClassifyTrailer(reinterpret_cast<const unsigned char *>(bytes.constData()) + bytes.size() - tail,
                         static_cast<size_t>(tail));
}

// The trailer at the end of a seekable `device`, its position kept. The
// picture runs from that position to the end, as Qt hands over pictures
// that sit inside other files.
TrailerInfo PeekTrailer(QIODevice *device) {
  if (!device || device->isSequential() || !device->isReadable()) return kNoPicture;
  const qint64 position = device->pos(), size = device->size();
  const qint64 tail = qMin<qint64>(size - position, TRAILER_BYTES);
  if (tail < 0) return kNoPicture;
  unsigned char bytes[TRAILER_BYTES];
  const bool whole = device->seek(size - tail) &&
                     device->read(reinterpret_cast<char *>(bytes), tail) == tail;
  device->seek(position);
  return whole ? ClassifyTrailer(bytes, static_cast<size_t>(tail)) : kNoPicture;
}

QVector<QRgb> ColourTable(const PaletteTable &palette) {
  QVector<QRgb> colours(PALETTE_ENTRIES);
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    const PaletteColour &entry = palette.entries[i];
    colours[i] = qRgb(entry.red, entry.green, entry.blue);
  }
  return colours;
}

// Shrinking averages areas as ecgconv's thumbnails do, so a file manager
// shows the same thumbnail under KDE as under GNOME.
QImage ShrunkImage(const EcgPicture &picture, const QSize &size) {
  const RgbPicture shrunk = ShrinkPicture(picture, {static_cast<uint32_t>(size.width()),
                                                    static_cast<uint32_t>(size.height())});
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull() || shrunk.pixels.empty()) return QImage();
  const unsigned char *pixel = shrunk.pixels.data();
  for (int y = 0; y < size.height(); ++y) {
    QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x, pixel += 3) line[x] = qRgb(pixel[0], pixel[1], pixel[2]);
  }
  return image;
}

// A picture of width or height 0 has no QImage form, so Qt is told it
// cannot be read rather than handed a null image.
bool IsReadable(const TrailerInfo &trailer) {
  return trailer.kind == TRAILER_IMAGE && trailer.width > 0 && trailer.height > 0;
}

// All of a stream that cannot seek, waiting for what is still to come (a
// process or a socket) until it ends.
QByteArray ReadToEnd(QIODevice *device) {
  QByteArray bytes = device->readAll();
  while (device->waitForReadyRead(30000)) bytes += device->readAll();
  return bytes;
}

void FreeIndices(void *indices) { free(indices); }

int WriteToDevice(void *device, const unsigned char *bytes, size_t count) {
  const qint64 size = static_cast<qint64>(count);
  return static_cast<QIODevice *>(device)->write(reinterpret_cast<const char *>(bytes), size) == size ? 0 : EIO;
}

// The picture's palette file beside it, written whole under another name and
// then put in place, so that a failure leaves the palette that was there.
bool WriteCompanionPalette(const QString &path, const EncodedPalette &palette) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && WritePaletteFile(palette.words, WriteToDevice, &file) == 0 &&
         file.commit();
}

}  // namespace

bool EcgImageHandler::canRead(QIODevice *device) { return IsReadable(PeekTrailer(device)); }

const TrailerInfo &EcgImageHandler::trailer() const {
  if (!trailer_known_ && device()) {
    if (device()->isSequential()) {
      stream_bytes_ = ReadToEnd(device());
      trailer_ = TrailerOf(stream_bytes_);
    } else {
      trailer_ = PeekTrailer(device());
    }
    trailer_known_ = true;
  }
  return trailer_;
}

bool EcgImageHandler::canRead() const {
  if (!IsReadable(trailer())) return false;
  setFormat(kFormat);
  return true;
}

QSize EcgImageHandler::scaledSizeOrPicture() const {
  const QSize picture(trailer().width, trailer().height);
  return scaled_size_.isValid() && !scaled_size_.isEmpty() ? scaled_size_ : picture;
}

bool EcgImageHandler::read(QImage *image) {
  const TrailerInfo &info = trailer();
  if (!IsReadable(info)) return false;
  QByteArray bytes = device()->isSequential() ? stream_bytes_ : device()->readAll();
  stream_bytes_.clear();
  // A file holding nothing but its trailer has no row to show in full; its
  // thumbnail, all index 0, it still has.
  const bool body_is_empty = bytes.size() <= TRAILER_BYTES;
  EcgDecodeOptions options;
  options.row_alignment = 4;  // QImage's rows start at multiples of 4 bytes
  // Only the rows the file holds take memory: a damaged file whose trailer
  // claims 65535 x 65535 costs its bytes, not 4 GiB.
  options.rows = ECG_ROWS_THE_FILE_HOLDS;
  const uint64_t rows_reached = (static_cast<uint64_t>(bytes.size()) + info.width - 1) / info.width;
  const uint64_t held_bytes = (static_cast<uint64_t>(info.width) + 3) / 4 * 4 * qMin<uint64_t>(info.height, rows_reached);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // Qt 6 caps what one picture may take, as the program sets it or by default.
  const int limit_mib = QImageReader::allocationLimit();
  if (limit_mib > 0 && held_bytes > (static_cast<uint64_t>(limit_mib) << 20)) return false;
#else
  (void)held_bytes;
#endif
  EcgPicture picture;
  if (EcgDecodeBytes(reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<size_t>(bytes.size()),
                     nullptr, 0, options, &picture) != ECG_OK) {
    return false;
  }
  // A file has a folder to find the palette in. Bytes a viewer read itself
  // (a QBuffer) come from the file it still has in hand, if one holds
  // exactly them; else they show the grey ramp.
  QFile *file = qobject_cast<QFile *>(device());
  const std::string picture_file =
      file ? std::string(QFile::encodeName(file->fileName()).constData())
           : FindPictureSource(reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<size_t>(bytes.size()));
  bytes.clear();
  if (!picture_file.empty()) {
    std::string served;
    EcgLocatePalette(picture_file.c_str(), &picture.palette, &served);
  }

  const QSize full(picture.width, picture.height), wanted = scaledSizeOrPicture();
  QImage result;
  if (wanted != full && wanted.width() <= full.width() && wanted.height() <= full.height()) {
    // The rows a damaged file lacks are index 0 and shrink as such.
    result = ShrunkImage(picture, wanted);
    EcgFreePicture(&picture);
  } else if (body_is_empty) {
    EcgFreePicture(&picture);
  } else {
    // The image takes over the decoded indices and frees them itself. Of a
    // damaged file it holds the rows there are: never more memory than the
    // file's bytes call for, whatever its trailer claims.
    const QSize held(picture.width, picture.height - static_cast<int>(picture.rows_left_out));
    unsigned char *indices = picture.indices;
    picture.indices = nullptr;
    result = QImage(indices, held.width(), held.height(), static_cast<qsizetype>(picture.stride),
                    QImage::Format_Indexed8, FreeIndices, indices);
    if (result.isNull()) {
      free(indices);
    } else {
      result.setColorTable(ColourTable(picture.palette));
      if (wanted != full) result = result.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    EcgFreePicture(&picture);
  }
  if (result.isNull()) return false;
  *image = result;
  return true;
}

bool EcgImageHandler::write(const QImage &image) {
  // A 1-bit image is indexed too: widened to a byte a pixel, nothing changes.
  const bool mono = image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
  const QImage indexed = mono ? image.convertToFormat(QImage::Format_Indexed8) : image;
  if (indexed.format() != QImage::Format_Indexed8 || indexed.colorCount() == 0) {
    qWarning("ecg: an ECG picture is 8-bit indexed: convert the image to QImage::Format_Indexed8, "
             "with its colour table, before writing it");
    return false;
  }
  if (indexed.width() > 65535 || indexed.height() > 65535) {
    qWarning("ecg: an ECG picture is at most 65535 x 65535 pixels");
    return false;
  }
  const uint16_t width = static_cast<uint16_t>(indexed.width()), height = static_cast<uint16_t>(indexed.height());
  // QImage's rows are padded to 4 bytes; the picture's body has none.
  const uint64_t pixels = PictureBodyBytes(width, height);
  unsigned char *indices = static_cast<unsigned char *>(malloc(pixels ? pixels : 1));
  if (!indices) return false;
  for (int y = 0; y < height; ++y) memcpy(indices + PictureRowOffset(width, y), indexed.constScanLine(y), width);
  // A colour table's alpha has no place in an ECG picture: the colours stay.
  const QVector<QRgb> table = indexed.colorTable();
  uint8_t colours[3 * PALETTE_ENTRIES];
  const int entries = qMin(table.size(), PALETTE_ENTRIES);
  for (int i = 0; i < entries; ++i) {
    colours[3 * i] = static_cast<uint8_t>(qRed(table[i]));
    colours[3 * i + 1] = static_cast<uint8_t>(qGreen(table[i]));
    colours[3 * i + 2] = static_cast<uint8_t>(qBlue(table[i]));
  }
  KeptPalette kept;
  bool written = KeepIndices(indices, pixels, colours, static_cast<unsigned>(entries), &kept) == ENCODER_OK;
  // The palette first: Qt has already emptied the picture's file, so a
  // palette that cannot be written leaves nothing half-changed beside it.
  // One named like the picture's own file (a picture saved as NAME.EPL)
  // would take its place, so that is refused.
  if (written) {
    if (QFileDevice *file = qobject_cast<QFileDevice *>(device())) {
      const std::string picture_path = QFile::encodeName(file->fileName()).toStdString();
      const QString palette_path = QFile::decodeName(EcgCompanionPath(picture_path).c_str());
      written = !file->fileName().isEmpty() && palette_path != file->fileName() &&
                WriteCompanionPalette(palette_path, kept.palette);
    }
  }
  written = written && WritePictureFile(indices, width, height, WriteToDevice, device()) == 0;
  free(indices);
  return written;
}

QVariant EcgImageHandler::option(ImageOption option) const {
  switch (option) {
    case Size:
      if (trailer().kind != TRAILER_IMAGE) return QVariant();
      return QSize(trailer().width, trailer().height);
    case ScaledSize:
      return scaled_size_;
    case ImageFormat:
      if (trailer().kind != TRAILER_IMAGE) return QVariant();
      return scaledSizeOrPicture() == QSize(trailer().width, trailer().height) ? QImage::Format_Indexed8
                                                                               : QImage::Format_RGB32;
    default:
      return QVariant();
  }
}

void EcgImageHandler::setOption(ImageOption option, const QVariant &value) {
  if (option == ScaledSize) scaled_size_ = value.toSize();
}

bool EcgImageHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ScaledSize || option == ImageFormat;
}

QImageIOPlugin::Capabilities EcgImagePlugin::capabilities(QIODevice *device, const QByteArray &format) const {
  if (format == kFormat) return CanRead | CanWrite;
  if (!format.isEmpty() || !device || !device->isOpen()) return Capabilities();
  return EcgImageHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler *EcgImagePlugin::create(QIODevice *device, const QByteArray &format) const {
  EcgImageHandler *handler = new EcgImageHandler;
  handler->setDevice(device);
  handler->setFormat(format);
  return handler;
}
