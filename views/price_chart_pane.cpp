#include "views/price_chart_pane.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <map>

namespace kv::views {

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

  // The axes stay for the life of the pane; only the bars change.
  categoryAxis_ = new QBarCategoryAxis;
  categoryAxis_->setGridLineVisible(false);
  QFont small = categoryAxis_->labelsFont();
  small.setPointSize(7);
  categoryAxis_->setLabelsFont(small);
  chart_->addAxis(categoryAxis_, Qt::AlignBottom);

  valueAxis_ = new QValueAxis;
  valueAxis_->setTitleText("Prijs");
  QFont titleFont = valueAxis_->titleFont();
  titleFont.setPointSize(8);
  titleFont.setBold(false);
  valueAxis_->setTitleFont(titleFont);
  valueAxis_->setTitleBrush(QColor(0x15, 0x42, 0x8b));
  // The prices themselves are not shown along the axis, only tick marks;
  // the labels keep a sliver of room so the title is laid out in full.
  QFont tiny = valueAxis_->labelsFont();
  tiny.setPixelSize(1);
  valueAxis_->setLabelsFont(tiny);
  valueAxis_->setLabelsColor(Qt::transparent);
  valueAxis_->setTickCount(5);
  chart_->addAxis(valueAxis_, Qt::AlignLeft);

  view_ = new QChartView(chart_, this);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  SetPoints({});
}

QStringList PriceChartPane::BarLabels(const std::vector<QDate>& days) {
  // Short labels when the bars are many, so they do not run together; but
  // the axis merges equal labels, so two prices of one month keep the day.
  QStringList labels;
  for (const QDate& day : days) labels << day.toString(days.size() > 2 ? "MM-yy" : "dd-MM-yy");
  if (labels.removeDuplicates() == 0) return labels;
  for (const char* format : {"dd-MM-yy", "dd-MM-yyyy"}) {
    labels.clear();
    for (const QDate& day : days) labels << day.toString(format);
    if (QStringList(labels).removeDuplicates() == 0) break;
  }
  return labels;
}

void PriceChartPane::SetPoints(const std::vector<PricePoint>& points) {
  chart_->removeAllSeries();

  // Average of the prices per day, in date order: a category axis needs a
  // label of its own per bar, and its labels name days.
  std::map<QDate, std::pair<double, int>> perDay;
  for (const PricePoint& p : points) {
    auto& [sum, count] = perDay[p.date];
    sum += p.price;
    ++count;
  }
  bars_ = int(perDay.size());

  // A stacked series with one set per category, each holding a value only
  // at its own category, gives every bar its own colour.
  auto* series = new QStackedBarSeries;
  std::vector<QDate> days;
  for (const auto& entry : perDay) days.push_back(entry.first);
  const QStringList categories = BarLabels(days);
  double top = 0;
  int i = 0;
  for (const auto& [date, sumCount] : perDay) {
    double average = sumCount.first / sumCount.second;
    top = std::max(top, average);
    auto* set = new QBarSet(date.toString("dd-MM-yyyy"));
    for (int k = 0; k < bars_; ++k) *set << (k == i ? average : 0.0);
    set->setColor(kBarColours[size_t(i) % std::size(kBarColours)]);
    set->setBorderColor(set->color().darker(130));
    series->append(set);
    ++i;
  }
  series->setBarWidth(0.6);
  categoryAxis_->clear();
  categoryAxis_->append(categories);
  valueAxis_->setRange(0, top > 0 ? top * 1.1 : 1);
  chart_->addSeries(series);
  series->attachAxis(categoryAxis_);
  series->attachAxis(valueAxis_);
}

}  // namespace kv::views
