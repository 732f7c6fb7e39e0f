// Reads one picture through QImageReader as a Qt viewer does, with the
// plug-ins on QT_PLUGIN_PATH, for the benchmarks that measure what a read
// costs: qt_read FILE [WIDTHxHEIGHT]. Prints the image's size and the bytes
// it hands the viewer, or "refused".
#include <stdio.h>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QSize>

int main(int argc, char **argv) {
  QCoreApplication application(argc, argv);
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: qt_read FILE [WIDTHxHEIGHT]\n");
    return 2;
  }
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  int width = 0, height = 0;
  if (argc == 3) {
    if (sscanf(argv[2], "%dx%d", &width, &height) != 2) return 2;
    reader.setScaledSize(QSize(width, height));
  }
  const QImage image = reader.read();
  if (image.isNull()) {
    printf("refused\n");
    return 1;
  }
  printf("%d x %d, %lld bytes\n", image.width(), image.height(), static_cast<long long>(image.sizeInBytes()));
  return 0;
}
