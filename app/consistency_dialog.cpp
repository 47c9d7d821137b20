/*
 * Shows the rows of a consistency check as a description, a count and a check box, and runs the
 * check's two passes from its buttons. Before a pass the ticks are copied into the check's rows;
 * during it through OnRepaint, and again after it, the counts, captions and ticks are copied back
 * into the widgets. The check is held by reference and must outlive the dialog, whose destructor
 * clears OnRepaint so the check stops calling into it.
 */
#include "app/consistency_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/busy_cursor.h"
#include "app/qt_text.h"
#include "data/consistency_check.h"

namespace kv::app {

TfrmFixWoz::TfrmFixWoz(data::ConsistencyCheck& check, QWidget* parent)
    : QDialog(parent), check_(check) {
  setWindowTitle("Consistentie controleren");
  setObjectName("frmFixWoz");

  auto* heading = new QLabel("--Het controleren en repareren kan lang duren--", this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  heading->setAlignment(Qt::AlignCenter);
  auto* status = new QLabel("Status", this);
  status->setFont(bold);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->addWidget(status, 0, 1);
  // Row r of the check goes to grid row r+1, below the Status header, with widgets named count1,
  // check1 and so on.
  for (int row = 0; row < data::ConsistencyCheck::kRows; ++row) {
    auto* description = new QLineEdit(this);
    description->setReadOnly(true);
    description->setEnabled(false);
    description->setMinimumWidth(260);
    description->setText(ToQt(check_.Rows()[size_t(row)].description));
    auto* count = new QLineEdit(this);
    count->setReadOnly(true);
    count->setEnabled(false);
    count->setFixedWidth(70);
    count->setAlignment(Qt::AlignRight);
    count->setObjectName(QString("count%1").arg(row + 1));
    auto* box = new QCheckBox(this);
    box->setObjectName(QString("check%1").arg(row + 1));
    counts_[size_t(row)] = count;
    checks_[size_t(row)] = box;
    grid->addWidget(description, row + 1, 0);
    grid->addWidget(count, row + 1, 1);
    grid->addWidget(box, row + 1, 2);
  }
  auto* hint =
      new QLabel("Als overal een 0 staat vermeld hoeft er niet gerepareerd te worden.", this);
  hint->setWordWrap(true);
  hint->setMaximumWidth(190);
  grid->addWidget(hint, 3, 3, 3, 1);

  btnStart = new QPushButton("Controleren starten", this);
  Button2 = new QPushButton("Repareren starten", this);
  btnClose = new QPushButton("Sluiten", this);
  auto* bar = new QHBoxLayout;
  bar->addStretch();
  bar->addWidget(btnStart);
  bar->addWidget(Button2);
  bar->addWidget(btnClose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(grid);
  layout->addSpacing(6);
  layout->addLayout(bar);

  // Counting a large database takes a while: the rows are shown as they
  // are counted.
  check_.OnRepaint = [this] {
    ShowState();
    // ExcludeUserInputEvents lets the widgets repaint during a pass while clicks and keys are not
    // processed, so a button cannot start a second pass inside the first.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  // A pass first copies the ticks into the check. The guard is declared before BusyCursor, so on
  // leaving, also by an exception, the cursor is restored first and the widgets are refreshed
  // after.
  auto run = [this](auto pass) {
    TakeTicks();
    struct ShowStateAtEnd {
      TfrmFixWoz* dialog;
      ~ShowStateAtEnd() { dialog->ShowState(); }
    } showState{this};
    BusyCursor busy;
    pass();
  };
  connect(btnStart, &QPushButton::clicked, this,
          [this, run] { run([this] { check_.StartCheck(); }); });
  connect(Button2, &QPushButton::clicked, this,
          [this, run] { run([this] { check_.StartRepair(); }); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  ShowState();
  btnStart->setFocus();
}

TfrmFixWoz::~TfrmFixWoz() {
  check_.OnRepaint = nullptr;
}

// Copies each row's count text, caption and tick from the check into the widgets, then enables
// Button2 as RepairEnabled says.
void TfrmFixWoz::ShowState() {
  for (int row = 0; row < data::ConsistencyCheck::kRows; ++row) {
    const data::ConsistencyRow& r = check_.Rows()[size_t(row)];
    counts_[size_t(row)]->setText(ToQt(r.countText));
    checks_[size_t(row)]->setText(ToQt(r.checkCaption));
    checks_[size_t(row)]->setChecked(r.checked);
  }
  Button2->setEnabled(check_.RepairEnabled());
}

// Copies the user's ticks into the check's rows, so the pass works on what the user ticked.
void TfrmFixWoz::TakeTicks() {
  for (int row = 0; row < data::ConsistencyCheck::kRows; ++row)
    check_.Rows()[size_t(row)].checked = checks_[size_t(row)]->isChecked();
}

}  // namespace kv::app
