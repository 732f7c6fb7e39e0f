// What the Qt plug-in's tests share: the environment they run in, ecgconv
// run as a program, the comparison of indexed pictures, and a main() that
// puts only the installed plug-in on Qt's path.
//
// Environment: VEMLOT_PREFIX (the install), VEMLOT_SAMPLES, ECGCONV.
#ifndef VEMLOT_TESTS_QT_QT_TEST_SUPPORT_H
#define VEMLOT_TESTS_QT_QT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstring>

inline QString Environment(const char *name) { return QString::fromLocal8Bit(qgetenv(name)); }

inline QString Sample(const QString &name) { return Environment("VEMLOT_SAMPLES") + "/" + name; }

// Runs ecgconv with `arguments`; the test fails if it does not succeed (a
// damaged picture converts with status 1, saying so).
inline void Ecgconv(const QStringList &arguments) {
  QProcess process;
  process.start(Environment("ECGCONV"), arguments);
  ASSERT_TRUE(process.waitForFinished(60000));
  ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
  const QByteArray said = process.readAllStandardError();
  const bool damaged = process.exitCode() == 1 && said.contains(", damaged: holds ");
  ASSERT_TRUE(process.exitCode() == 0 || damaged) << said.constData();
}

// Indexed pictures are equal when their sizes, colours and every index are.
inline void ExpectSameIndexedPicture(const QImage &got, const QImage &expected) {
  ASSERT_EQ(got.format(), QImage::Format_Indexed8);
  ASSERT_EQ(expected.format(), QImage::Format_Indexed8);
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_EQ(got.colorTable(), expected.colorTable());
  for (int y = 0; y < got.height(); ++y) {
    ASSERT_EQ(0, memcmp(got.constScanLine(y), expected.constScanLine(y), got.width())) << "row " << y;
  }
}

// Runs the tests with the installed plug-in and nothing else on Qt's path:
// not one a system install left.
inline int RunQtPluginTests(int argc, char **argv) {
  QCoreApplication application(argc, argv);
  QCoreApplication::setLibraryPaths({Environment("VEMLOT_PREFIX") + "/" +
                                     QString(VEMLOT_QT_PLUGIN_DIR).chopped(QString("/imageformats").size())});
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#endif
