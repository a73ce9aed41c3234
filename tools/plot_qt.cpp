// acquire --plot with Qt's painter: the channels against time (or scan
// number), on a white picture with axes, a grid and a legend.
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>

#include <algorithm>
#include <cmath>
#include <memory>

#include "axis_ticks.h"
#include "plot.h"

namespace mirbax::tool {

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 700;
constexpr int kLeft = 90, kRight = 30, kTop = 40, kBottom = 60;
constexpr int kMaxXTicks = 10;
constexpr int kMaxYTicks = 8;

const QColor kColours[] = {QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44),
                           QColor(214, 39, 40),  QColor(148, 103, 189), QColor(140, 86, 75),
                           QColor(227, 119, 194), QColor(127, 127, 127)};

// Fonts need a GUI application; the tool draws off screen, on any machine.
void EnsureGuiApplication() {
  if (QGuiApplication::instance()) return;
  static int argc = 3;
  static char name[] = "mirbax", option[] = "-platform", platform[] = "offscreen";
  static char *argv[] = {name, option, platform, nullptr};
  static std::unique_ptr<QGuiApplication> application =
      std::make_unique<QGuiApplication>(argc, argv);
}

struct Range {
  double low, high;
};

Range ValueRange(const std::vector<PlotSeries> &series) {
  Range range{INFINITY, -INFINITY};
  for (const PlotSeries &s : series)
    for (const Extremes &bucket : s.envelope.Buckets()) {
      range.low = std::min(range.low, bucket.min);
      range.high = std::max(range.high, bucket.max);
    }
  if (!(range.low <= range.high)) return {0, 1};
  const double span = range.high - range.low;
  if (span < 1e-9 * std::max(1.0, std::fabs(range.high))) {
    const double pad = std::max(1e-6, std::fabs(range.high) * 0.01);
    return {range.low - pad, range.high + pad};
  }
  return {range.low - span * 0.05, range.high + span * 0.05};
}

// Grid lines and labels at round values (1-2-5 steps) on both axes.
void DrawAxes(QPainter &painter, const QRect &area, Range values, double xEnd,
              const QString &xLabel, const QString &yLabel) {
  const AxisTicks yTicks = RoundTicks(values.low, values.high, kMaxYTicks);
  const AxisTicks xTicks = RoundTicks(0, xEnd, kMaxXTicks);
  auto yOf = [&](double v) {
    return area.bottom() - (v - values.low) * area.height() / (values.high - values.low);
  };
  auto xOf = [&](double v) { return area.left() + v * area.width() / xEnd; };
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
    painter.drawText(QRect(x - 50, area.bottom() + 6, 100, 20), Qt::AlignHCenter,
                     QString::fromStdString(TickLabel(v, xTicks.step)));
  }
  painter.drawText(QRect(area.left(), area.bottom() + 30, area.width(), 20), Qt::AlignHCenter,
                   xLabel);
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
  const std::vector<Extremes> points = EnvelopeColumns(envelope, std::size_t(area.width()));
  const bool columns = points.size() != envelope.Buckets().size();
  const double width = double(envelope.BucketWidth());
  const double xScale = scans > 1 ? double(area.width()) / double(scans - 1) : 0.0;
  const double yScale = area.height() / (values.high - values.low);
  auto xOf = [&](std::size_t i) {
    if (columns) return area.left() + (i + 0.5) * area.width() / double(points.size());
    const double first = double(i) * width;
    const double inBucket = std::min(width, double(envelope.Count()) - first);
    return area.left() + (first + (inBucket - 1) / 2) * xScale;
  };
  auto yOf = [&](double v) { return area.bottom() - (v - values.low) * yScale; };
  if (!columns && envelope.BucketWidth() == 1) {
    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const QPointF point(xOf(i), yOf(points[i].max));
      if (i == 0) path.moveTo(point);
      else path.lineTo(point);
    }
    painter.setPen(QPen(colour, 1.5));
    painter.drawPath(path);
    return;
  }
  // Each point spans its column (or bucket) as a step, so a lone extreme
  // is as wide as its column and shows whole.
  const double half =
      std::max(0.5, columns ? 0.5 * area.width() / double(points.size()) : 0.5 * width * xScale);
  QPolygonF band;
  for (std::size_t i = 0; i < points.size(); ++i)
    band << QPointF(xOf(i) - half, yOf(points[i].max)) << QPointF(xOf(i) + half, yOf(points[i].max));
  for (std::size_t i = points.size(); i-- > 0;)
    band << QPointF(xOf(i) + half, yOf(points[i].min)) << QPointF(xOf(i) - half, yOf(points[i].min));
  painter.setPen(QPen(colour, 1));
  painter.setBrush(colour);
  painter.drawPolygon(band);
  painter.setBrush(Qt::NoBrush);
}

void DrawLegend(QPainter &painter, const QRect &area, const std::vector<PlotSeries> &series) {
  int y = area.top() + 8;
  for (std::size_t i = 0; i < series.size() && y < area.bottom() - 16; ++i, y += 18) {
    const QColor &colour = kColours[i % std::size(kColours)];
    painter.fillRect(area.right() - 90, y + 4, 14, 8, colour);
    painter.setPen(Qt::black);
    painter.drawText(area.right() - 70, y + 12, QString::fromStdString(series[i].name));
  }
}

}  // namespace

bool PlotAvailable() { return true; }

bool WritePlot(const std::string &path, const std::vector<PlotSeries> &series,
               const std::string &unit, double scansPerSecond, std::string &error) {
  EnsureGuiApplication();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect area(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  uint64_t scans = 0, perColumn = 1;
  for (const PlotSeries &s : series) {
    scans = std::max(scans, s.envelope.Count());
    const std::size_t points = EnvelopeColumns(s.envelope, std::size_t(area.width())).size();
    if (points > 0 && points < s.envelope.Count())
      perColumn = std::max(perColumn, (s.envelope.Count() + points - 1) / points);
  }
  const Range values = ValueRange(series);
  const bool timed = scansPerSecond > 0;
  const double xEnd = scans > 1 ? (timed ? (scans - 1) / scansPerSecond : double(scans - 1)) : 1.0;
  DrawAxes(painter, area, values, xEnd, timed ? "time (s)" : "scan",
           unit == "V" ? QString("volts (V)") : QString::fromStdString(unit));
  painter.setClipRect(area);
  for (std::size_t i = 0; i < series.size(); ++i)
    DrawSeries(painter, area, values, scans, series[i], kColours[i % std::size(kColours)]);
  painter.setClipping(false);
  DrawLegend(painter, area, series);
  QString title = QString("mirbax acquire: %1 scans").arg(scans);
  if (perColumn > 1) title += QString(", min/max of %1 scans per pixel column").arg(perColumn);
  painter.drawText(QRect(kLeft, 8, area.width(), 24), Qt::AlignHCenter, title);
  painter.end();
  if (!image.save(QString::fromStdString(path), "PNG")) {
    error = "cannot write the plot '" + path + "'";
    return false;
  }
  return true;
}

}  // namespace mirbax::tool
