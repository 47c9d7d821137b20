// The report designer's property panel: what can be set on the selected
// object (name, text with a picker of the data links' fields, position and
// size, font, alignment, frame, colours, display format, picture source),
// band (name, height, link, rows, group condition, keeping together) or
// page (paper, orientation, margins). Only values a template may hold are
// passed on: a text with a bad expression or an unknown display format is
// marked and held back until it is right, so the designer's template can
// always be saved and read back.
//
// The editors carry object names ("text", "left", "bandHeight", ...) by
// which they can be found.
#pragma once

#include <QWidget>
#include <functional>

#include "reports/designer_canvas.h"
#include "reports/report_template.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace kv::reports {

class DesignerProperties : public QWidget {
 public:
  using Edit = std::function<void(ReportTemplate&)>;

  explicit DesignerProperties(QWidget* parent = nullptr);

  // What the pickers offer: memo expressions ([link."Field"], [DATE], ...),
  // the link names, and the fields a picture can come from (link."Field").
  void SetChoices(const QStringList& expressions, const QStringList& links,
                  const QStringList& pictureFields);
  // Shows the values of what `s` selects in `t`.
  void Show(const ReportTemplate& t, DesignerSelection s);

  // A change to make: `edit` applied to the designer's template is the new
  // template; `what` names the step; edits with the same `key` on the same
  // selection, one after another, may be one step.
  std::function<void(const Edit& edit, const QString& what, int key)> onEdit;

 private:
  void BuildObject();
  void BuildBand();
  void BuildPage();
  void EditObject(const std::function<void(ReportObject&)>& f, const QString& what, int key);
  void EditBand(const std::function<void(Band&)>& f, const QString& what, int key);
  void EditPage(const std::function<void(ReportTemplate&)>& f, const QString& what, int key);
  // Marks `w` and says why when `error` is not empty; clears both else.
  void Mark(QWidget* w, const QString& error);

  DesignerSelection selection_;
  bool loading_ = false;

  QGroupBox *objectBox_, *bandBox_, *pageBox_;
  QFormLayout *objectForm_, *bandForm_, *pageForm_;
  QLabel* error_;

  QLineEdit* name_;
  QLabel* kind_;
  QPlainTextEdit* text_;
  QComboBox* fields_;
  QDoubleSpinBox *left_, *top_, *width_, *height_;
  QComboBox* font_;
  QDoubleSpinBox* size_;
  QWidget* styleRow_;
  QCheckBox *bold_, *italic_, *underline_;
  QComboBox *align_, *valign_;
  QWidget* flowRow_;
  QCheckBox *wordWrap_, *stretch_;
  QComboBox* format_;
  QWidget* frameRow_;
  QCheckBox* frame_[4];
  QDoubleSpinBox* frameWidth_;
  QLineEdit *color_, *fill_;
  QComboBox* pictureField_;
  QLineEdit* pictureFile_;
  QCheckBox* keepAspect_;

  QLineEdit* bandName_;
  QLabel* bandKind_;
  QDoubleSpinBox* bandHeight_;
  QComboBox* link_;
  QSpinBox* maxRows_;
  QLineEdit* condition_;
  QCheckBox* keepTogether_;

  QLineEdit* reportName_;
  QDoubleSpinBox *paperWidthEdit_, *paperHeightEdit_;
  QComboBox* orientation_;
  QDoubleSpinBox* marginEdits_[4];
};

}  // namespace kv::reports
