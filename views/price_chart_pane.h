// "Prijsontwikkeling": the asking price of the current object over time as
// bars, one per distinct price text, dated by the first advert that
// carried it.
#pragma once

#include <QDate>
#include <QStringList>
#include <QWidget>
#include <vector>

class QBarCategoryAxis;
class QChart;
class QChartView;
class QValueAxis;

namespace kv::views {

struct PricePoint {
  QDate date;     // MinOfRetrieved_on
  int32_t price;  // PriceCalc
};

class PriceChartPane : public QWidget {
  Q_OBJECT
 public:
  explicit PriceChartPane(QWidget* parent = nullptr);
  // Bars of the points; the prices of points on the same day are averaged.
  void SetPoints(const std::vector<PricePoint>& points);
  int BarCount() const { return bars_; }
  // The category labels of bars on these days (ascending, distinct): one
  // distinct label per day.
  static QStringList BarLabels(const std::vector<QDate>& days);
  QSize sizeHint() const override { return {176, 139}; }

 private:
  QChart* chart_;
  QChartView* view_;
  QBarCategoryAxis* categoryAxis_;
  QValueAxis* valueAxis_;
  int bars_ = 0;
};

}  // namespace kv::views
