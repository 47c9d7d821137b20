// "Bevestigen": whether to save the changes of an object, with a box to stop
// asking. The box's state and the last answer hold for the rest of the run
// and are never stored.
#pragma once

#include <QDialog>

class QCheckBox;

namespace kv::views {

class TfrmAsk : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAsk(QWidget* parent = nullptr);
  QCheckBox* chkEditAsk;

  // The question for a run: the dialog while the person has not ticked the
  // box, else the answer given last (QDialog::Accepted for "Ja").
  static int Ask(QWidget* owner);
  // A new run (tests start each case as the program starts).
  static void ResetRun();
  static bool AskNoMore();
};

}  // namespace kv::views
