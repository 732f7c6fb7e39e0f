// The Qt image plug-in for X680x0 ECG pictures: every program that reads
// pictures through QImageReader opens them. The palette beside a picture is
// found beside the file the program hands over (a QFile: qimgv, Gwenview's
// thumbnails); one that hands over the bytes it read (a QBuffer: Gwenview's
// view, LXImage-Qt) gets the palette of the file it still has in hand or
// was started with, if that file holds exactly those bytes
// (linux/picture_source.h), else the grey ramp. Which files reach the
// plug-in at all is the program's choice: most go by the desktop's file
// type, which only the .ecg suffix gives.
//
// Writing (QImageWriter, QImage::save with an .ecg name or the format "ecg")
// takes an 8-bit indexed image (QImage::Format_Indexed8, or a 1-bit one,
// which widens losslessly) and keeps its indices and its colour table's
// order; entries the X680x0 cannot show are moved in place to the nearest
// colour it can. Any other format is refused (write() fails, with a warning
// that names Format_Indexed8): choosing a palette for a true-colour image is
// ecgconv --to-ecg's job, not a silent step of a save. The palette goes into
// NAME.EPL beside the picture, replacing one there, when the device is a
// file (QFile, QSaveFile); other devices get the picture alone.
//
// A file is an ECG picture by its trailer alone, so a seekable device is
// recognised by its last 32 bytes whatever it is called; a stream that cannot
// seek is taken as one only when the format is named ("ecg", which the .ecg
// suffix gives).
#ifndef VEMLOT_QT_ECG_IMAGE_PLUGIN_H
#define VEMLOT_QT_ECG_IMAGE_PLUGIN_H

#include <QByteArray>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QSize>

#include "format/trailer.h"

class EcgImageHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage *image) override;
  bool write(const QImage &image) override;
  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant &value) override;
  bool supportsOption(ImageOption option) const override;

  // Whether `device` ends in a picture's trailer, its position kept. false
  // for a device that cannot seek, since its end cannot be seen unread.
  static bool canRead(QIODevice *device);

 private:
  // The trailer of the device's picture, read once: from the device's last
  // 32 bytes when it can seek, else from the whole stream, kept for read().
  const TrailerInfo &trailer() const;
  QSize scaledSizeOrPicture() const;

  mutable bool trailer_known_ = false;
  mutable TrailerInfo trailer_ = {TRAILER_OTHER, 0, 0};
  mutable QByteArray stream_bytes_;  // a sequential device's content, once read
  QSize scaled_size_;
};

class EcgImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "ecg.json")

 public:
  Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
  QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};

#endif
