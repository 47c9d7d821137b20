/*
 * Builds a dialog of condition rows for one column, each with an operator box and value editors,
 * and reads the rows back as filter choices. The operators come from one shared table, filtered by
 * column type, and each carries its kind as item data. A change of operator runs ShowValueEditors
 * for that row. Rows are found again by their row widget, because removing a row shifts the
 * indexes. Choices leaves out rows that lack the value they need.
 */
#include "app/column_filter_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/filter_date_edit.h"
#include "app/grid_texts.h"
#include "app/qt_text.h"
#include "storage/format/date_time.h"

namespace kv::app {
namespace {

using Kind = ColumnFilterChoice::Kind;

// One menu entry. A kind may appear twice under different wording, once for text and once for date
// columns, so each column type sees each kind at most once.
struct Operator {
  Kind kind;
  const char* text;
  bool text_, date;  // offered for text columns, for date columns
};

const Operator kOperators[] = {
    {Kind::kEquals, "is gelijk aan", true, true},
    {Kind::kNotEquals, "is niet gelijk aan", true, true},
    {Kind::kLess, "is kleiner dan", true, false},
    {Kind::kLess, "is voor", false, true},
    {Kind::kGreater, "is groter dan", true, false},
    {Kind::kGreater, "is na", false, true},
    {Kind::kContains, "bevat", true, false},
    {Kind::kLike, "lijkt op (% en _)", true, false},
    {Kind::kDateRange, "ligt tussen", false, true},
    {Kind::kIsEmpty, "is leeg", true, true},
    {Kind::kIsNotEmpty, "is niet leeg", true, true},
};

// Goes through the civil date from the day number; 0 or less gives a null QDate, which leaves the
// edit empty.
QDate FromDay(int32_t day) {
  if (day <= 0) return {};
  CivilDate d = FromDayNumber(day);
  return QDate(d.year, d.month, d.day);
}

// A null or invalid date gives 0, which Choices treats as no day.
int32_t ToDay(const QDate& date) {
  return date.isValid() ? DayNumber(date.year(), date.month(), date.day()) : 0;
}

}  // namespace

ColumnFilterDialog::ColumnFilterDialog(const QString& caption, bool dateColumn,
                                       const std::vector<ColumnFilterChoice>& current,
                                       const QStringList& values, QWidget* parent)
    : QDialog(parent), dateColumn_(dateColumn), values_(values) {
  setWindowTitle(caption);
  setObjectName("ColumnFilterDialog");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString("Toon objecten waarvan %1:").arg(caption), this));
  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setSpacing(4);
  layout->addLayout(rowsLayout_);
  add_ = new QPushButton(GridText("press the button to add a new condition"), this);
  add_->setObjectName("btnAddCondition");
  connect(add_, &QPushButton::clicked, this, [this] { AddCondition({}); });
  layout->addWidget(add_, 0, Qt::AlignLeft);
  layout->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText("Annuleer");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  for (const ColumnFilterChoice& c : current) AddCondition(c);
  // With no conditions so far, one row starts the list: a range for a date column, equals for a
  // text column.
  if (current.empty()) AddCondition({dateColumn_ ? Kind::kDateRange : Kind::kEquals, ""});
  // The width is fixed at 460 and the height comes from the layout once the rows are in.
  resize(460, sizeHint().height());
}

const ColumnFilterDialog::ConditionRow& ColumnFilterDialog::AddCondition(
    const ColumnFilterChoice& choice) {
  ConditionRow r;
  r.row = new QWidget(this);
  auto* line = new QHBoxLayout(r.row);
  line->setContentsMargins(0, 0, 0, 0);
  // Conditions after the first: a row meets the filter when it meets any.
  auto* joint = new QLabel(rows_.empty() ? QString() : QString("of"), r.row);
  joint->setFixedWidth(18);
  line->addWidget(joint);
  r.op = new QComboBox(r.row);
  r.op->setObjectName("cmbOperator");
  for (const Operator& o : kOperators)
    if (dateColumn_ ? o.date : o.text_) r.op->addItem(o.text, int(o.kind));
  int at = r.op->findData(int(choice.kind));
  r.op->setCurrentIndex(std::max(0, at));
  line->addWidget(r.op);
  // A date row gets both day edits, the second shown only for a range. A text row gets an editable
  // box of the value list, which Enter does not add to.
  if (dateColumn_) {
    r.day = new FilterDateEdit(r.row);
    r.till = new FilterDateEdit(r.row);
    r.day->SetDate(FromDay(choice.fromDay));
    r.till->SetDate(FromDay(choice.tillDay));
    line->addWidget(r.day, 1);
    line->addWidget(r.till, 1);
  } else {
    r.value = new QComboBox(r.row);
    r.value->setObjectName("cmbValue");
    r.value->setEditable(true);
    r.value->setInsertPolicy(QComboBox::NoInsert);
    r.value->addItems(values_);
    r.value->setMaxVisibleItems(16);
    r.value->setEditText(ToQt(choice.value));
    line->addWidget(r.value, 1);
  }
  auto* remove = new QToolButton(r.row);
  remove->setText(QString::fromUtf8("\u2715"));
  remove->setToolTip("Voorwaarde verwijderen");
  remove->setAutoRaise(true);
  line->addWidget(remove);
  QWidget* row = r.row;
  // The row is looked up by its widget at click time, since earlier removals shift the indexes.
  connect(remove, &QToolButton::clicked, this, [this, row] {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].row == row) RemoveCondition(int(i));
  });
  rowsLayout_->addWidget(r.row);
  rows_.push_back(r);
  // added refers into rows_ and stays valid only until rows_ next grows, which holds for the
  // returned reference too; the lambda below searches by widget for that reason.
  ConditionRow& added = rows_.back();
  connect(added.op, &QComboBox::currentIndexChanged, this, [this, row] {
    for (ConditionRow& c : rows_)
      if (c.row == row) ShowValueEditors(c);
  });
  ShowValueEditors(added);
  return added;
}

void ColumnFilterDialog::RemoveCondition(int i) {
  if (i < 0 || i >= RowCount()) return;
  // Deleting the row widget also deletes its editors, and the connections go with them.
  delete rows_[size_t(i)].row;
  rows_.erase(rows_.begin() + i);
  // The first row left has no joint before it.
  if (!rows_.empty())
    if (auto* joint = qobject_cast<QLabel*>(rows_.front().row->layout()->itemAt(0)->widget()))
      joint->clear();
}

// Visibility follows NeedsValue for a bare choice of the selected kind, and the till edit shows
// only for a range.
void ColumnFilterDialog::ShowValueEditors(ConditionRow& r) {
  const auto kind = Kind(r.op->currentData().toInt());
  const bool needsValue = ColumnFilterChoice{kind, ""}.NeedsValue();
  if (r.value) r.value->setVisible(needsValue);
  if (r.day) r.day->setVisible(needsValue);
  if (r.till) r.till->setVisible(kind == Kind::kDateRange);
}

// Date rows store days: a range with both ends open is left out, as is any other kind that needs a
// day and has none. Text rows take the box's current text and are left out when it is empty. Kinds
// that need no value pass as they are.
std::vector<ColumnFilterChoice> ColumnFilterDialog::Choices() const {
  std::vector<ColumnFilterChoice> choices;
  for (const ConditionRow& r : rows_) {
    ColumnFilterChoice c{Kind(r.op->currentData().toInt()), ""};
    if (dateColumn_) {
      if (c.NeedsValue()) c.fromDay = ToDay(r.day->Value());
      if (c.kind == Kind::kDateRange) {
        c.tillDay = ToDay(r.till->Value());
        if (c.fromDay == 0 && c.tillDay == 0) continue;
      } else if (c.NeedsValue() && c.fromDay == 0) {
        continue;
      }
    } else if (c.NeedsValue()) {
      c.value = FromQt(r.value->currentText());
      if (c.value.empty()) continue;
    }
    choices.push_back(std::move(c));
  }
  return choices;
}

}  // namespace kv::app
