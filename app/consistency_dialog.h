// "Consistentie controleren": counts the seven kinds of damage between
// adverts and objects and repairs the ticked kinds. The rules live in the
// data module's ConsistencyCheck; this window shows its rows and runs its
// passes.
#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kv::data {
class ConsistencyCheck;
}

namespace kv::app {

class TfrmFixWoz : public QDialog {
  Q_OBJECT
 public:
  // `check` is prepared for a showing (TdmKarvelin::Fixwoz).
  TfrmFixWoz(data::ConsistencyCheck& check, QWidget* parent = nullptr);
  ~TfrmFixWoz() override;

  QPushButton* btnStart;  // "Controleren starten"
  QPushButton* Button2;   // "Repareren starten"
  QPushButton* btnClose;  // "Sluiten"
  QLineEdit* CountBox(int row) const { return counts_[size_t(row)]; }
  QCheckBox* CheckBox(int row) const { return checks_[size_t(row)]; }

 private:
  // Shows the check's state; the person's ticks go the other way.
  void ShowState();
  void TakeTicks();

  data::ConsistencyCheck& check_;
  std::array<QLineEdit*, 7> counts_{};
  std::array<QCheckBox*, 7> checks_{};
};

}  // namespace kv::app
