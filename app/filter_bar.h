// The bar under the object grid while the grid has a column filter: the
// filter as a person reads it, a check box that switches it off and on
// again without losing it, a button that clears it and one that opens it
// to change it.
#pragma once

#include <QFrame>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace kv::app {

class FilterBar : public QFrame {
  Q_OBJECT
 public:
  explicit FilterBar(QWidget* parent = nullptr);

  // The filter's text ("" hides the bar) and whether it is switched on.
  void Show(const QString& text, bool enabled);
  QString Text() const;
  QCheckBox* EnabledBox() const { return enabled_; }
  QToolButton* ClearButton() const { return clear_; }
  QPushButton* CustomizeButton() const { return customize_; }

 signals:
  void clearClicked();
  void customizeClicked();
  void enabledToggled(bool enabled);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowElided();

  QCheckBox* enabled_;
  QLabel* text_;
  QToolButton* clear_;
  QPushButton* customize_;
  QString full_;
};

}  // namespace kv::app
