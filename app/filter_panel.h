// The filter panel above the object list: place, street and postcode
// ranges, three date ranges, how the date ranges combine, and the two
// latching buttons "Filter uit" / "Filter aan".
#pragma once

#include <QFrame>

#include "app/core/object_filter.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv::app {

class FilterDateEdit;

class FilterPanel : public QFrame {
  Q_OBJECT
 public:
  explicit FilterPanel(QWidget* parent = nullptr);

  // The panel's values as the statement needs them (texts in the engine's
  // code page).
  FilterPanelValues Values() const;
  // "Filter aan" is down.
  bool FilterOn() const;
  // Sets the latching buttons without running their handlers.
  void SetFilterOn(bool on);
  // Gives each date range with a from date but no till date `today`.
  void FillMissingTillDates(const QDate& today);

  QLineEdit *edtPlaceFrom, *edtPlaceTill, *edtStreetfrom, *edtStreettill, *edtZipFrom, *edtZipTill;
  FilterDateEdit *cxDateFrom, *cxDateTill, *cxDateLFrom, *cxDateLTill, *cxDateCFrom, *cxDateCTill;
  QRadioButton *rdDatumOr, *rdDatumAnd;  // rdDatumFilter's items 0 and 1
  QPushButton *btnFilterCancel, *btnFilter;

 signals:
  void filterOnClicked();   // "Filter aan"
  void filterOffClicked();  // "Filter uit", also when an edit starts while the filter is on

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void EditStarted();
};

}  // namespace kv::app
