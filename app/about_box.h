// "About WOZ": the program's title and version.
#pragma once

#include <QDialog>

namespace kv::app {

class TAboutWOZBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutWOZBox(QWidget* parent = nullptr);
};

}  // namespace kv::app
