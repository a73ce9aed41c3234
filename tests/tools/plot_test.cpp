// acquire --plot's picture, drawn from known series.
#include <gtest/gtest.h>

#ifdef MIRBAX_TOOL_HAVE_PLOT
#include <QtGui/QImage>

#include <cmath>
#include <cstdio>

#include "plot.h"

namespace mirbax::tool {
namespace {

TEST(Plot, DrawsEachSeriesInItsColourOnAWhitePicture) {
  char pattern[] = "/tmp/mirbax-plot-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const std::string path = directory + "/plot.png";
  PlotSeries sine{"ch 0", MinMaxEnvelope()}, flat{"ch 1", MinMaxEnvelope()};
  for (int i = 0; i < 500; ++i) {
    sine.envelope.Add(1000 + 800 * std::sin(i / 20.0));
    flat.envelope.Add(100);
  }
  std::string error;
  ASSERT_TRUE(WritePlot(path, {sine, flat}, "counts", 1000, error)) << error;
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1200, 700));
  // The corner is background; the picture holds the first two colours.
  EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
  int blue = 0, orange = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      blue += c == QColor(31, 119, 180);
      orange += c == QColor(255, 127, 14);
    }
  EXPECT_GT(blue, 500);
  EXPECT_GT(orange, 500);
  std::remove(path.c_str());
  std::remove(directory.c_str());
}

TEST(Plot, AnUnwritablePathIsAnError) {
  std::string error;
  PlotSeries series{"ch 0", MinMaxEnvelope()};
  series.envelope.Add(1);
  series.envelope.Add(2);
  EXPECT_FALSE(WritePlot("/nonexistent/dir/plot.png", {series}, "counts", 0, error));
  EXPECT_EQ(error, "cannot write the plot '/nonexistent/dir/plot.png'");
}

// A run far longer than the picture is wide is drawn whole: a spike near its
// end shows, as the band of its pixel column reaches up to it.
TEST(Plot, ALongRunIsDrawnWholeWithItsExtremes) {
  char pattern[] = "/tmp/mirbax-plot-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const std::string path = directory + "/long.png";
  PlotSeries series{"ch 0", MinMaxEnvelope()};
  constexpr int kScans = 2'000'000;
  for (int i = 0; i < kScans; ++i)
    series.envelope.Add(i == 1'900'000 ? 5.0 : 1 + 0.5 * std::sin(i / 5000.0));
  std::string error;
  ASSERT_TRUE(WritePlot(path, {series}, "V", 100000, error)) << error;
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  // Values 0.5..5 with a margin of 5% over the 600 rows of the plot area
  // (rows 40..640): the sine stays below row 520, the spike reaches row 67.
  const QColor blue(31, 119, 180);
  int spikeRows = 0, spikeColumn = -1;
  for (int y = 60; y < 300; ++y)
    for (int x = 91; x < 1169; ++x)
      if (image.pixelColor(x, y) == blue) {
        ++spikeRows;
        spikeColumn = x;
      }
  EXPECT_GT(spikeRows, 100);
  // At 95% of the run, near the right of the 1080 columns from x = 90.
  EXPECT_NEAR(spikeColumn, 90 + 0.95 * 1080, 3);
  std::remove(path.c_str());
  std::remove(directory.c_str());
}

// A few thousand scans, still one per bucket, are more than the columns:
// each column shows its lowest and its highest value, not one of them.
TEST(Plot, AColumnOfSeveralScansShowsTheirLowestAndHighest) {
  char pattern[] = "/tmp/mirbax-plot-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const std::string path = directory + "/alternating.png";
  PlotSeries series{"ch 0", MinMaxEnvelope()};
  for (int i = 0; i < 3000; ++i) series.envelope.Add(i % 2 == 0 ? 0.0 : 10.0);
  ASSERT_EQ(series.envelope.BucketWidth(), 1u);
  std::string error;
  ASSERT_TRUE(WritePlot(path, {series}, "V", 1000, error)) << error;
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  // The band fills the middle of the plot area (rows 40..640) across its width.
  const QColor blue(31, 119, 180);
  int filled = 0;
  for (int x = 100; x < 1100; x += 10) filled += image.pixelColor(x, 340) == blue;
  EXPECT_EQ(filled, 100);
  std::remove(path.c_str());
  std::remove(directory.c_str());
}

}  // namespace
}  // namespace mirbax::tool
#endif
