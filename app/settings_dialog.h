// "Instellingen": how the filter panel is filled when the program starts.
#pragma once

#include <QDialog>

class QButtonGroup;

namespace kv::app {

class TfrmColor : public QDialog {
  Q_OBJECT
 public:
  // `filterOption`: the current start-up filter mode (0, 1 or 2).
  TfrmColor(int filterOption, QWidget* parent = nullptr);
  // The chosen mode; the one given when the dialog was cancelled.
  int FilterOption() const { return option_; }

 private:
  QButtonGroup* group_;
  int option_;
};

}  // namespace kv::app
