/*
 * Lets the user pick one of three start-up filter modes with radio buttons whose group ids 0, 1
 * and 2 are the mode values. The constructor checks the button of the given mode. Ok stores the
 * checked id in option_ and accepts, while Cancel rejects and leaves option_ as it was given, so
 * FilterOption() is read after the dialog closes.
 */
#include "app/settings_dialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::app {

TfrmColor::TfrmColor(int filterOption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), option_(filterOption) {
  setWindowTitle("Instellingen");
  setObjectName("frmColor");
  setStyleSheet("QDialog#frmColor { border: 1px solid #8db2e3; }");

  auto* box = new QGroupBox("Filter instellingen bij opstarten", this);
  group_ = new QButtonGroup(this);
  auto* boxLayout = new QVBoxLayout(box);
  const char* items[] = {"Filter instellen op huidige maand.",
                         "Filter instellen met vorige filter waarden.", "Filter niet instellen."};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(items[i], box);
    group_->addButton(radio, i);
    boxLayout->addWidget(radio);
  }
  // A mode outside 0 to 2 finds no button, so none is checked; Ok then keeps that mode, since
  // checkedId() is -1.
  if (QAbstractButton* b = group_->button(filterOption)) b->setChecked(true);

  auto* cancel = new QPushButton("Annuleer", this);
  auto* ok = new QPushButton("Ok", this);
  ok->setDefault(true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, [this] {
    if (group_->checkedId() >= 0) option_ = group_->checkedId();
    accept();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addLayout(buttons);
  // The designed client area; a little wider so the Dutch texts fit in
  // this font.
  resize(qMax(247, sizeHint().width()), qMax(132, sizeHint().height()));
}

}  // namespace kv::app
