/*
 * Turns dated prices into a bar chart with one bar per day, showing that day's average price. Each
 * SetPoints call clears the chart's series and axes and builds them again, so the constructor's
 * empty call leaves no bars and a value axis from 0 to 1. The bars are stacked sets, which lets
 * each one take its own colour from a repeating six-colour palette.
 */
#include "app/price_chart_pane.h"

#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QStackedBarSeries>
#include <QBarSet>
#include <QValueAxis>
#include <QVBoxLayout>
#include <map>

namespace kv::app {

namespace {

// One colour per category, as the bars of a price history are told apart
// by their dates.
const QColor kBarColours[] = {QColor(0x4f, 0x81, 0xbd), QColor(0xc0, 0x50, 0x4d),
                              QColor(0x9b, 0xbb, 0x59), QColor(0x80, 0x64, 0xa2),
                              QColor(0x4b, 0xac, 0xc6), QColor(0xf7, 0x96, 0x46)};

}  // namespace

PriceChartPane::PriceChartPane(QWidget* parent) : QWidget(parent) {
  chart_ = new QChart;
  chart_->legend()->hide();
  chart_->setBackgroundRoundness(0);
  chart_->setMargins(QMargins(2, 2, 2, 2));
  chart_->setAnimationOptions(QChart::NoAnimation);
  view_ = new QChartView(chart_, this);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  SetPoints({});
}

void PriceChartPane::SetPoints(const std::vector<PricePoint>& points) {
  // The old axes are deleted as well as removed, since new ones are created on every call.
  chart_->removeAllSeries();
  for (QAbstractAxis* axis : chart_->axes()) {
    chart_->removeAxis(axis);
    delete axis;
  }

  // Average of the prices per day, in date order.
  std::map<QDate, std::pair<double, int>> perDay;
  for (const PricePoint& p : points) {
    // The map keeps the dates sorted and starts a new date at zero sum and zero count; prices 100
    // and 120 on one day average 110.
    auto& [sum, count] = perDay[p.date];
    sum += p.price;
    ++count;
  }
  bars_ = int(perDay.size());

  // A stacked series with one set per category, each holding a value only
  // at its own category, gives every bar its own colour.
  auto* series = new QStackedBarSeries;
  QStringList categories;
  double top = 0;
  int i = 0;
  for (const auto& [date, sumCount] : perDay) {
    categories << date.toString("dd-MM-yy");
    // Each map entry was created by at least one point, so the count is never zero here.
    double average = sumCount.first / sumCount.second;
    top = std::max(top, average);
    auto* set = new QBarSet(date.toString("dd-MM-yyyy"));
    // With three days, the second set holds 0, average, 0, so it only shows in the middle bar.
    for (int k = 0; k < bars_; ++k) *set << (k == i ? average : 0.0);
    set->setColor(kBarColours[size_t(i) % std::size(kBarColours)]);
    set->setBorderColor(set->color().darker(130));
    series->append(set);
    ++i;
  }
  series->setBarWidth(0.6);
  chart_->addSeries(series);

  auto* categoryAxis = new QBarCategoryAxis;
  categoryAxis->append(categories);
  categoryAxis->setGridLineVisible(false);
  categoryAxis->setTruncateLabels(false);
  QFont small = categoryAxis->labelsFont();
  small.setPointSize(7);
  categoryAxis->setLabelsFont(small);
  chart_->addAxis(categoryAxis, Qt::AlignBottom);
  series->attachAxis(categoryAxis);

  auto* valueAxis = new QValueAxis;
  valueAxis->setTitleText("Prijs");
  QFont titleFont = valueAxis->titleFont();
  titleFont.setPointSize(8);
  valueAxis->setTitleFont(titleFont);
  valueAxis->setLabelsVisible(false);
  // This leaves 10% headroom above the highest average; with no bars, or only zero prices, the
  // axis runs from 0 to 1.
  valueAxis->setRange(0, top > 0 ? top * 1.1 : 1);
  valueAxis->setTickCount(5);
  chart_->addAxis(valueAxis, Qt::AlignLeft);
  series->attachAxis(valueAxis);
}

}  // namespace kv::app
