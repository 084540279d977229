// The skin viewer's pictures of the default skin, compared with the
// reference pictures in docs/screenshots.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

// A pixel counts as different when a channel is off by more than this;
// font smoothing may shift a little between machines.
constexpr int kChannelTolerance = 40;
// Share of pixels that may differ.
constexpr double kPixelTolerance = 0.02;

// The section name is passed to the viewer; the file name is used both for the picture taken and
// for the reference picture.
struct Shot {
  const char* section;
  const char* reference;
};

// Both images must have the same size and format; the test checks the size first. A pixel counts
// as different when any one channel is off by more than kChannelTolerance. Example: in a 100 by
// 100 pair, 150 differing pixels give 0.015, which is within kPixelTolerance.
double DifferentShare(const QImage& a, const QImage& b) {
  long long different = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > kChannelTolerance || std::abs(qGreen(p) - qGreen(q)) > kChannelTolerance ||
          std::abs(qBlue(p) - qBlue(q)) > kChannelTolerance) {
        ++different;
      }
    }
  }
  return static_cast<double>(different) / (static_cast<double>(a.width()) * a.height());
}

TEST(Screenshots, DefaultSkinWindowsMatchTheirReferences) {
  // Without the built default skin, the test is skipped rather than failed.
  if (!QFileInfo::exists(QStringLiteral(KORVO_DEFAULT_SKIN))) GTEST_SKIP() << "no default skin was built";
  QTemporaryDir dir;
  const Shot shots[] = {
      {"MAIN", "main_window.png"},
      {"POPUP", "message_box.png"},
      {"LOGON", "logon_dialog.png"},
  };
  for (const Shot& shot : shots) {
    const QString out = dir.filePath(QString::fromUtf8(shot.reference));
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the viewer run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(KORVO_SKIN_VIEWER),
                 {QStringLiteral("--skin"), QStringLiteral(KORVO_DEFAULT_SKIN), QStringLiteral("--section"),
                  QString::fromUtf8(shot.section), QStringLiteral("--screenshot"), out});
    // Each viewer run may take up to 60 seconds. A failed assertion ends the test at that section,
    // so later sections are not checked.
    ASSERT_TRUE(viewer.waitForFinished(60000)) << shot.section;
    ASSERT_EQ(viewer.exitCode(), 0) << shot.section << viewer.readAllStandardError().toStdString();

    const QImage taken(out);
    const QImage reference(QStringLiteral(KORVO_SOURCE_DIR "/docs/screenshots/") + QString::fromUtf8(shot.reference));
    ASSERT_FALSE(taken.isNull()) << shot.section;
    ASSERT_FALSE(reference.isNull()) << "missing reference " << shot.reference;
    ASSERT_EQ(taken.size(), reference.size()) << shot.section;
    // Both images are converted to RGB32 so that pixel() reads comparable values, whatever format
    // the files load in.
    EXPECT_LE(DifferentShare(taken.convertToFormat(QImage::Format_RGB32), reference.convertToFormat(QImage::Format_RGB32)),
              kPixelTolerance)
        << shot.section;
  }
}

}  // namespace
