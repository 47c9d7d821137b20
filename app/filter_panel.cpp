/*
 * Lays out the filter panel as a grid of a heading row and from and till rows, with text ranges in
 * columns 1 to 3 and date ranges in columns 4 to 6, and reads them back through Values. The from
 * edits drive their till edits: a typed place, street or postcode is copied to the till edit, and
 * a new from date becomes the till date. Any edit by the person while "Filter aan" is down
 * switches the latching buttons to "Filter uit" and raises filterOffClicked.
 */
#include "app/filter_panel.h"

#include <QButtonGroup>
#include <QDate>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/filter_date_edit.h"
#include "app/qt_text.h"
#include "storage/format/date_time.h"

namespace kv::app {

namespace {

// An empty date edit gives day 0; any other gives its DayNumber.
int32_t DayOf(const FilterDateEdit* edit) {
  QDate d = edit->Value();
  return d.isValid() ? DayNumber(d.year(), d.month(), d.day()) : 0;
}

}  // namespace

FilterPanel::FilterPanel(QWidget* parent) : QFrame(parent) {
  setObjectName("filterPanel");
  setFixedHeight(105);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  auto* van = new QLabel("van", this);
  auto* tm = new QLabel("t/m", this);
  grid->addWidget(van, 1, 0);
  grid->addWidget(tm, 2, 0);

  // Builds one text range column: the heading in row 0, the from edit in row 1 and the till edit
  // in row 2, both limited to maxLength characters. The member pointers are filled through the
  // reference parameters.
  auto textColumn = [&](int column, const char* caption, QLineEdit*& from, QLineEdit*& till,
                        const char* fromName, const char* tillName, int maxLength) {
    auto* label = new QLabel(caption, this);
    label->setProperty("heading", true);
    grid->addWidget(label, 0, column);
    from = new QLineEdit(this);
    till = new QLineEdit(this);
    from->setObjectName(fromName);
    till->setObjectName(tillName);
    from->setMaxLength(maxLength);
    till->setMaxLength(maxLength);
    grid->addWidget(from, 1, column);
    grid->addWidget(till, 2, column);
  };
  textColumn(1, "Plaats:", edtPlaceFrom, edtPlaceTill, "edtPlaceFrom", "edtPlaceTill", 100);
  textColumn(2, "Straat:", edtStreetfrom, edtStreettill, "edtStreetfrom", "edtStreettill", 100);
  textColumn(3, "Postcode:", edtZipFrom, edtZipTill, "edtZipFrom", "edtZipTill", 8);

  auto dateColumn = [&](int column, const char* caption, FilterDateEdit*& from,
                        FilterDateEdit*& till, const char* fromName, const char* tillName) {
    auto* label = new QLabel(caption, this);
    label->setProperty("heading", true);
    grid->addWidget(label, 0, column);
    from = new FilterDateEdit(this);
    till = new FilterDateEdit(this);
    from->setObjectName(fromName);
    till->setObjectName(tillName);
    grid->addWidget(from, 1, column);
    grid->addWidget(till, 2, column);
    // A new from date is the till date too, until the till date is changed.
    connect(from, &FilterDateEdit::dateEdited, till, [till](const QDate& d) { till->SetDate(d); });
    // Both edits of a range switch the filter off when the person edits them.
    for (FilterDateEdit* e : {from, till})
      connect(e, &FilterDateEdit::editStarted, this, &FilterPanel::EditStarted);
  };
  dateColumn(4, "Eerste Datum:", cxDateFrom, cxDateTill, "cxDateFrom", "cxDateTill");
  dateColumn(5, "Laatste Datum:", cxDateLFrom, cxDateLTill, "cxDateLFrom", "cxDateLTill");
  dateColumn(6, "Gewijzigd op:", cxDateCFrom, cxDateCTill, "cxDateCFrom", "cxDateCTill");
  // Place and street get stretch 3 and the others 2, so each text column takes 3/14 of the extra
  // width and each other column 2/14.
  for (int c = 1; c <= 6; ++c) grid->setColumnStretch(c, c <= 2 ? 3 : 2);

  // Only the from edits are watched; eventFilter copies their text.
  for (QLineEdit* e : {edtPlaceFrom, edtStreetfrom, edtZipFrom}) e->installEventFilter(this);
  // textEdited fires only for typing by the person, so the copy into a till edit by setText does
  // not count as an edit.
  for (QLineEdit* e :
       {edtPlaceFrom, edtPlaceTill, edtStreetfrom, edtStreettill, edtZipFrom, edtZipTill})
    connect(e, &QLineEdit::textEdited, this, &FilterPanel::EditStarted);

  rdDatumOr = new QRadioButton("Moet voldoen aan of Eerste of Laatste of Gewijzigd", this);
  rdDatumAnd = new QRadioButton("Moet voldoen aan Eerste en Laatste en Gewijzigd", this);
  rdDatumOr->setObjectName("rdDatumFilter0");
  rdDatumAnd->setObjectName("rdDatumFilter1");
  rdDatumOr->setChecked(true);

  btnFilterCancel = new QPushButton("Filter uit", this);
  btnFilter = new QPushButton("Filter aan", this);
  btnFilterCancel->setObjectName("btnFilterCancel");
  btnFilter->setObjectName("btnFilter");
  // The exclusive group makes the two checkable buttons latch: one is down at a time, starting
  // with "Filter uit".
  auto* latch = new QButtonGroup(this);
  for (QPushButton* b : {btnFilterCancel, btnFilter}) {
    b->setCheckable(true);
    b->setMinimumWidth(80);
    latch->addButton(b);
  }
  latch->setExclusive(true);
  btnFilterCancel->setChecked(true);
  // clicked comes from a click but not from setChecked, so SetFilterOn and EditStarted can move
  // the buttons without running these handlers.
  connect(btnFilter, &QPushButton::clicked, this, &FilterPanel::filterOnClicked);
  connect(btnFilterCancel, &QPushButton::clicked, this, &FilterPanel::filterOffClicked);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(rdDatumOr);
  bottom->addSpacing(12);
  bottom->addWidget(rdDatumAnd);
  bottom->addStretch();
  bottom->addWidget(btnFilterCancel);
  bottom->addWidget(btnFilter);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(4);
  layout->addLayout(grid);
  layout->addLayout(bottom);
}

FilterPanelValues FilterPanel::Values() const {
  FilterPanelValues v;
  v.placeFrom = FromQt(edtPlaceFrom->text());
  v.placeTill = FromQt(edtPlaceTill->text());
  v.streetFrom = FromQt(edtStreetfrom->text());
  v.streetTill = FromQt(edtStreettill->text());
  v.zipFrom = FromQt(edtZipFrom->text());
  v.zipTill = FromQt(edtZipTill->text());
  v.firstFrom = DayOf(cxDateFrom);
  v.firstTill = DayOf(cxDateTill);
  v.lastFrom = DayOf(cxDateLFrom);
  v.lastTill = DayOf(cxDateLTill);
  v.changedFrom = DayOf(cxDateCFrom);
  v.changedTill = DayOf(cxDateCTill);
  // dateMode 0 is the Or button and 1 the And button.
  v.dateMode = rdDatumAnd->isChecked() ? 1 : 0;
  return v;
}

bool FilterPanel::FilterOn() const {
  return btnFilter->isChecked();
}

void FilterPanel::SetFilterOn(bool on) {
  (on ? btnFilter : btnFilterCancel)->setChecked(true);
}

void FilterPanel::FillMissingTillDates(const QDate& today) {
  // A range with from date 01-03-2024 and no till date gets today as its till date. A range
  // without a from date is left as it is, and SetDate emits nothing.
  for (auto [from, till] : {std::pair{cxDateFrom, cxDateTill}, std::pair{cxDateLFrom, cxDateLTill},
                            std::pair{cxDateCFrom, cxDateCTill}})
    if (!from->IsEmpty() && till->IsEmpty()) till->SetDate(today);
}

bool FilterPanel::eventFilter(QObject* watched, QEvent* event) {
  // Handled on KeyRelease, once the key has changed the text. The event is then passed on, so the
  // from edit still gets it.
  if (event->type() == QEvent::KeyRelease) {
    // The till edit follows the from edit, so one typed text is a prefix
    // filter; it can be changed separately afterwards.
    if (watched == edtPlaceFrom) edtPlaceTill->setText(edtPlaceFrom->text());
    if (watched == edtStreetfrom) edtStreettill->setText(edtStreetfrom->text());
    if (watched == edtZipFrom) edtZipTill->setText(edtZipFrom->text());
  }
  return QFrame::eventFilter(watched, event);
}

void FilterPanel::EditStarted() {
  // With the filter off, an edit leaves the buttons as they are.
  if (!FilterOn()) return;
  // setChecked runs no clicked handler, so filterOffClicked is emitted here by hand.
  btnFilterCancel->setChecked(true);
  emit filterOffClicked();
}

}  // namespace kv::app
