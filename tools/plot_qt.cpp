// acquire --plot with Qt's painter: the channels against time (or scan
// number) on a white picture, one panel per channel sharing the time axis,
// or all on one axis with a legend beside it; PNG, JPEG or PDF by the file's
// extension.
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPageSize>
#include <QtGui/QPainterPath>
#include <QtGui/QPdfWriter>
#include <QtGui/QPolygonF>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <memory>

#include "axis_ticks.h"
#include "picture_file.h"
#include "plot.h"

namespace mirbax::tool {

namespace {

// The picture's width in pixels, and also the PDF page's width in points, because WritePdf sets 72
// dots per inch.
constexpr int kWidth = 1200;
// Margins around the data. kLeft also bounds the y tick labels, which DrawAxes right-aligns within
// kLeft - 8 pixels.
constexpr int kLeft = 90, kRight = 30, kTop = 40, kBottom = 60;
constexpr int kLegendWidth = 110;  // beside the data, when all share one axis
constexpr int kPlotHeight = 600;   // the height of the panels together, at least
// Many panels make the picture taller than kPlotHeight: 8 panels need 8 * 130 = 1040.
constexpr int kMinPanelHeight = 130;
constexpr int kPanelGap = 12;
constexpr int kMaxXTicks = 10;

// A series takes the colour at its index modulo 8, so a ninth series repeats the first colour.
const QColor kColours[] = {QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44),
                           QColor(214, 39, 40),  QColor(148, 103, 189), QColor(140, 86, 75),
                           QColor(227, 119, 194), QColor(127, 127, 127)};

// Qt's note that XDG_RUNTIME_DIR is unset (usual in a terminal without a
// session) concerns no picture: it is dropped, every other message kept.
void QuietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR")) return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Fonts need a GUI application; the tool draws off screen, on any machine.
void EnsureGuiApplication() {
  // A process holds one QGuiApplication, so later calls return here.
  if (QGuiApplication::instance()) return;
  qInstallMessageHandler(QuietMessages);
  // Qt keeps references to argc and argv for the application's lifetime, so they are static like
  // the application itself. "-platform offscreen" lets it start without a display.
  static int argc = 3;
  static char name[] = "mirbax", option[] = "-platform", platform[] = "offscreen";
  static char *argv[] = {name, option, platform, nullptr};
  static std::unique_ptr<QGuiApplication> application =
      std::make_unique<QGuiApplication>(argc, argv);
}

struct Range {
  double low, high;
};

Range ValueRange(const std::vector<const PlotSeries *> &series) {
  // The extremes span every bucket of every series shown in the panel; PaddedRange then widens
  // them.
  double low = INFINITY, high = -INFINITY;
  for (const PlotSeries *s : series)
    for (const Extremes &bucket : s->envelope.Buckets()) {
      low = std::min(low, bucket.min);
      high = std::max(high, bucket.max);
    }
  const ValueSpan span = PaddedRange(low, high);
  return {span.low, span.high};
}

// Grid lines and labels at round values (1-2-5 steps) on both axes; the
// time axis is labelled under the lowest panel only.
void DrawAxes(QPainter &painter, const QRect &area, Range values, double xEnd,
              const QString &xLabel, const QString &yLabel, bool timeLabels) {
  // The y tick count scales with panel height: a 600-pixel panel allows up to 13 ticks, and a
  // 130-pixel one the minimum of 3.
  const AxisTicks yTicks = RoundTicks(values.low, values.high, std::max(3, area.height() / 45));
  const AxisTicks xTicks = RoundTicks(0, xEnd, kMaxXTicks);
  // values.low maps to the bottom edge and values.high to the top. This needs high above low.
  auto yOf = [&](double v) {
    return area.bottom() - (v - values.low) * area.height() / (values.high - values.low);
  };
  // 0 maps to the left edge and xEnd to the right one. Draw keeps xEnd positive.
  auto xOf = [&](double v) { return area.left() + v * area.width() / xEnd; };
  // Grid lines go down first in light grey, so the black frame and ticks are drawn over them.
  painter.setPen(QPen(QColor(220, 220, 220), 1));
  for (double v : yTicks.values) painter.drawLine(QPointF(area.left(), yOf(v)), QPointF(area.right(), yOf(v)));
  for (double v : xTicks.values) painter.drawLine(QPointF(xOf(v), area.top()), QPointF(xOf(v), area.bottom()));
  painter.setPen(QPen(Qt::black, 1));
  painter.drawRect(area);
  for (double v : yTicks.values) {
    const int y = int(std::lround(yOf(v)));
    painter.drawLine(area.left() - 4, y, area.left(), y);
    painter.drawText(QRect(0, y - 10, kLeft - 8, 20), Qt::AlignRight | Qt::AlignVCenter,
                     QString::fromStdString(TickLabel(v, yTicks.step)));
  }
  for (double v : xTicks.values) {
    const int x = int(std::lround(xOf(v)));
    painter.drawLine(x, area.bottom(), x, area.bottom() + 4);
    // Every panel gets tick marks, but only the lowest gets the numbers and the axis name.
    if (timeLabels)
      painter.drawText(QRect(x - 50, area.bottom() + 6, 100, 20), Qt::AlignHCenter,
                       QString::fromStdString(TickLabel(v, xTicks.step)));
  }
  if (timeLabels)
    painter.drawText(QRect(area.left(), area.bottom() + 30, area.width(), 20), Qt::AlignHCenter,
                     xLabel);
  // Saving and restoring the painter keeps the translation and rotation of the y label away from
  // later drawing. The label reads bottom to top, centred 16 pixels from the left.
  painter.save();
  painter.translate(16, area.center().y());
  painter.rotate(-90);
  painter.drawText(QRect(-area.height() / 2, -10, area.height(), 20), Qt::AlignHCenter, yLabel);
  painter.restore();
}

// A series of one value per point is a line; a decimated one the band
// between the lowest and highest value of each pixel column (or bucket).
void DrawSeries(QPainter &painter, const QRect &area, Range values, uint64_t scans,
                const PlotSeries &series, const QColor &colour) {
  const MinMaxEnvelope &envelope = series.envelope;
  if (envelope.Count() == 0) return;
  // When EnvelopeColumns returns a different number of points than the envelope has buckets, the
  // points are treated as pixel columns spread evenly across the panel.
  const std::vector<Extremes> points = EnvelopeColumns(envelope, std::size_t(area.width()));
  const bool columns = points.size() != envelope.Buckets().size();
  const double width = double(envelope.BucketWidth());
  // Pixels per scan across the longest series. With one scan it is 0, and everything sits at the
  // left edge.
  const double xScale = scans > 1 ? double(area.width()) / double(scans - 1) : 0.0;
  const double yScale = area.height() / (values.high - values.low);
  auto xOf = [&](std::size_t i) {
    // Column i is centred in its share of the width: 500 points over 1000 pixels puts point 0 at
    // left + 1.
    if (columns) return area.left() + (i + 0.5) * area.width() / double(points.size());
    // A bucket sits at the centre of the scans it holds, and the last may hold fewer: with 10
    // scans and a width of 4, bucket 2 starts at scan 8, holds 2 scans and is centred at 8.5.
    const double first = double(i) * width;
    const double inBucket = std::min(width, double(envelope.Count()) - first);
    return area.left() + (first + (inBucket - 1) / 2) * xScale;
  };
  auto yOf = [&](double v) { return area.bottom() - (v - values.low) * yScale; };
  // One scan per bucket and no merging: a 2-pixel line through each point's max.
  if (!columns && envelope.BucketWidth() == 1) {
    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const QPointF point(xOf(i), yOf(points[i].max));
      if (i == 0) path.moveTo(point);
      else path.lineTo(point);
    }
    painter.setPen(QPen(colour, 2));
    painter.drawPath(path);
    return;
  }
  // Each point spans its column (or bucket) as a step, so a lone extreme
  // is as wide as its column and shows whole.
  const double half =
      std::max(0.5, columns ? 0.5 * area.width() / double(points.size()) : 0.5 * width * xScale);
  // The band runs left to right along the maxima, then back right to left along the minima, which
  // closes the outline.
  QPolygonF band;
  for (std::size_t i = 0; i < points.size(); ++i)
    band << QPointF(xOf(i) - half, yOf(points[i].max)) << QPointF(xOf(i) + half, yOf(points[i].max));
  for (std::size_t i = points.size(); i-- > 0;)
    band << QPointF(xOf(i) + half, yOf(points[i].min)) << QPointF(xOf(i) - half, yOf(points[i].min));
  painter.setPen(QPen(colour, 1));
  painter.setBrush(colour);
  painter.drawPolygon(band);
  // The brush is reset so the next panel's frame is not filled.
  painter.setBrush(Qt::NoBrush);
}

// The legend of the one-axis layout, to the right of the data.
void DrawLegend(QPainter &painter, const QRect &area, const std::vector<PlotSeries> &series) {
  // Legend rows are 18 pixels apart from the top of the first panel, in the kLegendWidth strip
  // right of the frame.
  int y = area.top();
  for (std::size_t i = 0; i < series.size(); ++i, y += 18) {
    const QColor &colour = kColours[i % std::size(kColours)];
    painter.fillRect(area.right() + 14, y + 4, 14, 8, colour);
    painter.setPen(Qt::black);
    painter.drawText(area.right() + 34, y + 12, QString::fromStdString(series[i].name));
  }
}

// On a shared axis "V" reads "volts (V)"; any other unit is used as given.
QString ValueLabel(const std::string &unit) {
  return unit == "V" ? QString("volts (V)") : QString::fromStdString(unit);
}

struct Layout {
  int height = 0;
  std::vector<QRect> panels;  // one, or one per series
};

Layout LayoutOf(std::size_t seriesCount, bool oneAxis) {
  // At least one panel, so an empty series list still gets a frame and panels.back() is valid.
  const int panels = oneAxis ? 1 : int(std::max<std::size_t>(seriesCount, 1));
  const int right = oneAxis ? kLegendWidth : kRight;
  const int plotHeight = std::max(kPlotHeight, panels * kMinPanelHeight);
  // The gaps come out of the plot height: 3 panels give (600 - 24) / 3 = 192 pixels each, and 8
  // give (1040 - 84) / 8 = 119.
  const int panelHeight = (plotHeight - (panels - 1) * kPanelGap) / panels;
  Layout layout;
  for (int i = 0; i < panels; ++i)
    layout.panels.emplace_back(kLeft, kTop + i * (panelHeight + kPanelGap),
                               kWidth - kLeft - right, panelHeight);
  // QRect's bottom() is its last row, hence the + 1. With 3 panels the last ends at row 639,
  // giving a height of 640 + 60 = 700.
  layout.height = layout.panels.back().bottom() + 1 + kBottom;
  return layout;
}

void Draw(QPainter &painter, const Layout &layout, const std::vector<PlotSeries> &series,
          const std::string &unit, double scansPerSecond, bool oneAxis) {
  const QRect &first = layout.panels.front();
  // scans is the longest series, and it sets the x axis of all panels. perColumn is the most scans
  // any series merges into one point, rounded up: 5000 scans in 1080 points gives 5.
  uint64_t scans = 0, perColumn = 1;
  for (const PlotSeries &s : series) {
    scans = std::max(scans, s.envelope.Count());
    const std::size_t points = EnvelopeColumns(s.envelope, std::size_t(first.width())).size();
    if (points > 0 && points < s.envelope.Count())
      perColumn = std::max(perColumn, (s.envelope.Count() + points - 1) / points);
  }
  const bool timed = scansPerSecond > 0;
  // The time of the last scan: 1001 scans at 1000 Hz end at 1 s. With one scan or none the axis
  // runs to 1.0, so DrawAxes never divides by zero.
  const double xEnd = scans > 1 ? (timed ? (scans - 1) / scansPerSecond : double(scans - 1)) : 1.0;
  const QString xLabel = timed ? "time (s)" : "scan";
  for (std::size_t p = 0; p < layout.panels.size(); ++p) {
    const QRect &area = layout.panels[p];
    std::vector<const PlotSeries *> shown;
    // One axis shows all series, each coloured by its own index. Otherwise panel p shows series p,
    // and the size check leaves the lone panel of an empty list without a series.
    if (oneAxis) {
      for (const PlotSeries &s : series) shown.push_back(&s);
    } else if (p < series.size()) {
      shown.push_back(&series[p]);
    }
    const Range values = ValueRange(shown);
    const QString yLabel = oneAxis || shown.empty()
                               ? ValueLabel(unit)
                               : QString::fromStdString(shown[0]->name) + " (" +
                                     QString::fromStdString(unit == "V" ? "V" : unit) + ")";
    // Only the last panel carries the time labels, in the bottom margin.
    DrawAxes(painter, area, values, xEnd, xLabel, yLabel, p + 1 == layout.panels.size());
    // Clipping keeps lines and bands inside the panel. It is turned off before the next panel,
    // whose axes draw in the margins.
    painter.setClipRect(area);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::size_t index = oneAxis ? i : p;
      DrawSeries(painter, area, values, scans, *shown[i], kColours[index % std::size(kColours)]);
    }
    painter.setClipping(false);
  }
  if (oneAxis) DrawLegend(painter, first, series);
  // The title sits in the top margin above the first panel, e.g. "mirbax acquire: 5000 scans at
  // 1000 Hz, min/max of 5 scans per pixel column".
  QString title = QString("mirbax acquire: %1 scans").arg(scans);
  if (timed) title += QString(" at %1 Hz").arg(scansPerSecond, 0, 'g', 6);
  if (perColumn > 1) title += QString(", min/max of %1 scans per pixel column").arg(perColumn);
  painter.setPen(Qt::black);
  painter.drawText(QRect(kLeft, 8, first.width(), 24), Qt::AlignHCenter, title);
}

std::string Extension(const std::string &path) {
  const auto dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return "";
  std::string extension = path.substr(dot + 1);
  for (char &c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}


bool WritePdf(const std::string &path, const Layout &layout, const std::vector<PlotSeries> &series,
              const std::string &unit, double scansPerSecond, bool oneAxis) {
  QPdfWriter pdf(QString::fromStdString(path));
  // At 72 dots per inch one layout pixel is one point, so the page matches the PNG's size.
  pdf.setResolution(72);  // one point per pixel of the PNG layout
  pdf.setPageSize(QPageSize(QSizeF(kWidth, layout.height), QPageSize::Point));
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  pdf.setCreator("mirbax acquire");
  QPainter painter;
  // begin fails when the writer cannot open its file; WritePlot then reports the path.
  if (!painter.begin(&pdf)) return false;
  painter.setRenderHint(QPainter::Antialiasing);
  Draw(painter, layout, series, unit, scansPerSecond, oneAxis);
  return painter.end();
}

}  // namespace

bool PlotAvailable() { return true; }

bool WritePlot(const std::string &path, const std::vector<PlotSeries> &series,
               const std::string &unit, double scansPerSecond, bool oneAxis, std::string &error) {
  std::string problem;
  // The format is checked before Qt starts, so a bad extension costs no application.
  if (!CheckPlotFormat(path, problem)) {
    error = problem;
    return false;
  }
  EnsureGuiApplication();
  const Layout layout = LayoutOf(series.size(), oneAxis);
  const std::string extension = Extension(path);
  if (extension == "pdf") {
    if (WritePdf(path, layout, series, unit, scansPerSecond, oneAxis)) return true;
    error = "cannot write the plot '" + path + "'";
    return false;
  }
  // An opaque white background, which JPEG needs because it has no transparency.
  QImage image(kWidth, layout.height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  Draw(painter, layout, series, unit, scansPerSecond, oneAxis);
  painter.end();
  // CheckPlotFormat lets only jpg or jpeg reach here besides png. JPEG is saved at quality 95, and
  // PNG at Qt's default (-1).
  const char *format = extension == "png" ? "PNG" : "JPEG";
  if (!image.save(QString::fromStdString(path), format, extension == "png" ? -1 : 95)) {
    error = "cannot write the plot '" + path + "'";
    return false;
  }
  return true;
}

}  // namespace mirbax::tool
