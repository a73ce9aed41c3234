// acquire --plot's picture, drawn from known series.
#include <gtest/gtest.h>

#ifdef MIRBAX_TOOL_HAVE_PLOT
#include <QtGui/QImage>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "axis_ticks.h"
#include "picture_file.h"
#include "plot.h"

namespace mirbax::tool {
namespace {

int CountColour(const QImage &image, const QColor &colour, int top, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour;
  return count;
}

std::string FileStart(const std::string &path, std::size_t size) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes(size, '\0');
  file.read(bytes.data(), std::streamsize(size));
  bytes.resize(std::size_t(file.gcount()));
  return bytes;
}

// Four channels get four panels over the shared time axis: each channel's
// colour lies in its own panel and nowhere else.
TEST(Plot, EachChannelHasItsOwnPanel) {
  char pattern[] = "/tmp/mirbax-plot-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const std::string path = directory + "/panels.png";
  std::vector<PlotSeries> series;
  for (int c = 0; c < 4; ++c) {
    series.push_back({"ch" + std::to_string(c), MinMaxEnvelope()});
    for (int i = 0; i < 400; ++i) series.back().envelope.Add(std::sin(i / 30.0 + c));
  }
  std::string error;
  ASSERT_TRUE(WritePlot(path, series, "V", 1000, false, error)) << error;
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  // Four panels of (600 - 3 x 12) / 4 = 141 rows from row 40, 12 rows apart.
  const QColor colours[] = {QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44),
                            QColor(214, 39, 40)};
  for (int panel = 0; panel < 4; ++panel) {
    const int top = 40 + panel * 153, bottom = top + 141;
    for (int c = 0; c < 4; ++c) {
      const int inPanel = CountColour(image, colours[c], top, bottom);
      if (c == panel) EXPECT_GT(inPanel, 300) << "channel " << c;
      else EXPECT_EQ(inPanel, 0) << "channel " << c << " in panel " << panel;
    }
  }
  std::remove(path.c_str());
  std::remove(directory.c_str());
}

// On one axis the legend stands right of the data: the channels' colours
// show there (the legend's swatches) and the data keeps its columns.
TEST(Plot, OnOneAxisTheLegendIsBesideTheData) {
  char pattern[] = "/tmp/mirbax-plot-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const std::string path = directory + "/one.png";
  PlotSeries a{"ch0", MinMaxEnvelope()}, b{"ch1", MinMaxEnvelope()};
  for (int i = 0; i < 400; ++i) {
    a.envelope.Add(std::sin(i / 30.0));
    b.envelope.Add(std::cos(i / 30.0));
  }
  std::string error;
  ASSERT_TRUE(WritePlot(path, {a, b}, "V", 1000, true, error)) << error;
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1200, 700));
  // The data area ends at x = 1090; the swatches are beyond it.
  int swatch = 0;
  for (int y = 40; y < 80; ++y)
    for (int x = 1091; x < 1200; ++x) swatch += image.pixelColor(x, y) == QColor(255, 127, 14);
  EXPECT_GT(swatch, 50);
  std::remove(path.c_str());
  std::remove(directory.c_str());
}

// The format follows the extension: JPEG bytes under .jpg, a PDF under .pdf.
TEST(Plot, TheFormatFollowsTheExtension) {
  char pattern[] = "/tmp/mirbax-plot-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  PlotSeries series{"ch0", MinMaxEnvelope()};
  for (int i = 0; i < 100; ++i) series.envelope.Add(i);
  struct Case {
    const char *name;
    std::string start;
  };
  const Case kCases[] = {{"p.png", "\x89PNG"}, {"p.jpg", "\xff\xd8\xff"},
                         {"p.JPEG", "\xff\xd8\xff"}, {"p.pdf", "%PDF"}};
  for (const Case &c : kCases) {
    const std::string path = directory + "/" + c.name;
    std::string error;
    ASSERT_TRUE(WritePlot(path, {series}, "V", 100, false, error)) << c.name << error;
    EXPECT_EQ(FileStart(path, c.start.size()), c.start) << c.name;
    std::remove(path.c_str());
  }
  std::string error;
  EXPECT_FALSE(WritePlot(directory + "/p.gif", {series}, "V", 100, false, error));
  EXPECT_EQ(error, "cannot tell the picture format of '" + directory +
                       "/p.gif' from its extension: use .png, .jpg or .pdf");
  std::remove(directory.c_str());
}

TEST(PlotPath, IsCheckedWithoutLeavingAFile) {
  char pattern[] = "/tmp/mirbax-plot-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  std::string error;
  EXPECT_TRUE(CheckPlotPath(directory + "/new.png", error)) << error;
  EXPECT_NE(access((directory + "/new.png").c_str(), F_OK), 0) << "the check left a file";
  EXPECT_FALSE(CheckPlotPath(directory + "/no/such/dir.png", error));
  EXPECT_EQ(error.rfind("cannot write the plot '" + directory + "/no/such/dir.png': ", 0), 0u)
      << error;
  EXPECT_FALSE(CheckPlotPath(directory + "/plot.svg", error));
  std::remove(directory.c_str());
}

// A flat signal shows its value at its own scale, never a range of float
// noise; a varying one gets 5% on each side.
TEST(PlotRange, FlatSignalsShowTheirValue) {
  struct Case {
    double low, high, wantLow, wantHigh;
  };
  const Case kCases[] = {
      {2.5, 2.5, 2.0, 3.0},
      {0, 0, -1, 1},
      {-3.2, -3.2, -3.7, -2.7},
      {32768, 32768, 27768, 37768},
      {1.0, 1.0 + 4e-16, 0.5, 1.5},  // a difference in the last place
      {0, 10, -0.5, 10.5},
      {0.001, 0.002, 0.00095, 0.00205},
  };
  for (const Case &c : kCases) {
    const ValueSpan span = PaddedRange(c.low, c.high);
    EXPECT_NEAR(span.low, c.wantLow, 1e-12) << c.low << " " << c.high;
    EXPECT_NEAR(span.high, c.wantHigh, 1e-12) << c.low << " " << c.high;
  }
  const ValueSpan none = PaddedRange(INFINITY, -INFINITY);
  EXPECT_EQ(none.low, 0);
  EXPECT_EQ(none.high, 1);
}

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
  ASSERT_TRUE(WritePlot(path, {sine, flat}, "counts", 1000, false, error)) << error;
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
  EXPECT_FALSE(WritePlot("/nonexistent/dir/plot.png", {series}, "counts", 0, false, error));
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
  ASSERT_TRUE(WritePlot(path, {series}, "V", 100000, false, error)) << error;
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
  ASSERT_TRUE(WritePlot(path, {series}, "V", 1000, false, error)) << error;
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
