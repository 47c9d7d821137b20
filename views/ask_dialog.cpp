/*
 * Asks once per modal dialog whether to save a changed object, and stops asking once the person
 * ticks the box. Ask builds a fresh dialog on the stack, runs it, and keeps its result and the box
 * state in two file-level variables that every call shares. ResetRun sets both back to their
 * starting values, and AskNoMore reads the box state.
 */
#include "views/ask_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::views {

namespace {

// Live for the whole run, as the person expects the box to be honoured
// until the program ends.
bool askNoMore = false;
int lastAnswer = QDialog::Rejected;

}  // namespace

TfrmAsk::TfrmAsk(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAsk");
  setWindowTitle("Bevestigen");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);

  auto* group = new QGroupBox("Attentie", this);
  auto* text =
      new QLabel("Attentie!\n\nU heeft dit object gewijzigd.\n\nWijziging opslaan?", group);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(text);

  chkEditAsk = new QCheckBox("Deze vraag niet meer stellen", this);
  chkEditAsk->setObjectName("chkEditAsk");
  auto* yes = new QPushButton("Ja", this);
  yes->setObjectName("btnYes");
  // Enter answers Ja. Escape or closing the window ends exec with Rejected, the same result as
  // Nee.
  yes->setDefault(true);
  auto* no = new QPushButton("Nee", this);
  no->setObjectName("btnNo");
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(chkEditAsk);
  buttons->addStretch();
  buttons->addWidget(yes);
  buttons->addWidget(no);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
}

int TfrmAsk::Ask(QWidget* owner) {
  // Once the box is ticked, no dialog appears until ResetRun. The answer repeated is the one given
  // in the dialog where the box was ticked.
  if (askNoMore) return lastAnswer;
  TfrmAsk dialog(owner);
  lastAnswer = dialog.exec();
  // Read after exec returns, so ticking the box and pressing Nee makes every later Ask return
  // Rejected without asking.
  askNoMore = dialog.chkEditAsk->isChecked();
  return lastAnswer;
}

void TfrmAsk::ResetRun() {
  askNoMore = false;
  lastAnswer = QDialog::Rejected;
}

bool TfrmAsk::AskNoMore() {
  return askNoMore;
}

}  // namespace kv::views
