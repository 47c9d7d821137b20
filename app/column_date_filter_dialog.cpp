/*
 * Edits a column's date filter as a single range of days. The constructor fills the two date edits
 * from an existing range choice, and Choices turns their dates back into day numbers. A day of 0
 * or less stands for an open end and maps to a null QDate, and back to 0.
 */
#include "app/column_date_filter_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "app/filter_date_edit.h"
#include "storage/format/date_time.h"

namespace kv::app {
namespace {

// Goes through the civil date from the day number; 0 or less gives a null QDate.
QDate FromDay(int32_t day) {
  if (day <= 0) return {};
  CivilDate d = FromDayNumber(day);
  return QDate(d.year, d.month, d.day);
}

// A null or invalid date gives 0, the open end.
int32_t ToDay(const QDate& date) {
  return date.isValid() ? DayNumber(date.year(), date.month(), date.day()) : 0;
}

}  // namespace

ColumnDateFilterDialog::ColumnDateFilterDialog(const QString& caption,
                                               const ColumnFilterChoice* current, QWidget* parent)
    : QDialog(parent), from_(new FilterDateEdit(this)), till_(new FilterDateEdit(this)) {
  setWindowTitle(caption);
  // Only a range choice is shown; a choice of any other kind, or none, leaves both edits empty.
  if (current && current->kind == ColumnFilterChoice::Kind::kDateRange) {
    if (current->fromDay > 0) from_->SetDate(FromDay(current->fromDay));
    if (current->tillDay > 0) till_->SetDate(FromDay(current->tillDay));
  }
  auto* form = new QFormLayout;
  form->addRow("van", from_);
  form->addRow("t/m", till_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

std::vector<ColumnFilterChoice> ColumnDateFilterDialog::Choices() const {
  ColumnFilterChoice range{ColumnFilterChoice::Kind::kDateRange, ""};
  range.fromDay = ToDay(from_->Value());
  range.tillDay = ToDay(till_->Value());
  // A single open end still gives a range, for example a from-day with tillDay 0.
  if (range.fromDay == 0 && range.tillDay == 0) return {};
  return {range};
}

}  // namespace kv::app
