// The report designer: a modal window in which the person edits a template
// visually. The page with its bands stacked from the top (designer_canvas.h)
// fills the middle, the property panel of what is selected
// (designer_properties.h) the right side; the tool bar saves, undoes and
// redoes, adds text, lines, rectangles and pictures to the selected band,
// adds, moves and deletes bands and objects, zooms and sets the grid that
// positions snap to.
//
// Every change is one step on an undo stack holding the template before
// and after it, so undo and redo give back exactly what was there. The
// window edits its own copy: the file changes only when the person saves
// (to the file it was opened from, or under another name), and closing
// with unsaved changes asks whether to save them. A template that would
// not read back is never written.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <vector>

#include "reports/data_link.h"
#include "reports/designer_canvas.h"
#include "reports/report_template.h"

class QComboBox;
class QScrollArea;
class QToolBar;
class QUndoStack;

namespace kv::reports {

class DesignerProperties;

class TfrxDesignerForm : public QDialog {
  Q_OBJECT
 public:
  // Edits `t`, read from `fileName` ("" when it has none yet: saving then
  // asks for one). The links' fields are what the field picker offers.
  TfrxDesignerForm(ReportTemplate t, QString fileName, const std::vector<DataLink*>& links,
                   QWidget* parent = nullptr);
  ~TfrxDesignerForm() override;

  const ReportTemplate& Template() const { return template_; }
  const QString& FileName() const { return fileName_; }
  // Changed since it was opened or last saved.
  bool IsModified() const;
  QUndoStack* UndoStack() const { return undo_; }
  DesignerCanvas* Canvas() const { return canvas_; }
  DesignerProperties* Properties() const { return properties_; }
  QToolBar* ToolBar() const { return toolBar_; }
  // What the field picker offers: [link."Field"] for every field of every
  // link, then [DATE], [TIME], [Page#] and [TotalPages#].
  const QStringList& FieldExpressions() const { return expressions_; }

  // Zooms so the page's width fills the visible part of the page area.
  void FitPageWidth();

  DesignerSelection Selection() const { return selection_; }
  void Select(DesignerSelection s);

  // Each of these is one undoable step.
  // `rect` is relative to `toBand`, where the object goes when it is
  // another band (-1: its own).
  void SetObjectGeometry(int band, int object, QRectF rect, int toBand = -1);
  void SetBandHeight(int band, double height);
  void NudgeSelection(double dx, double dy);
  // A new object in the selected band (or the selected object's), at its
  // top left corner, selected.
  void AddObject(ObjectKind kind);
  // A new band after the selected one (at the end when none is).
  void AddBand(BandKind kind);
  // The selected band one place up (-1) or down (1).
  void MoveBand(int delta);
  void DeleteSelection();
  // Makes `changed` the template as one step named `what`. Steps of the
  // same `mergeKey` (>= 0) on the same selection, one straight after the
  // other, are one step: typing a text is not undone a letter at a time.
  void Change(ReportTemplate changed, const QString& what, int mergeKey = -1,
              DesignerSelection after = {-2, -2});

  // Saves to the file it came from, or asks for one when it has none;
  // false (and told) when not saved.
  bool Save();
  // Asks for a file and saves there; from then on it is the template's file.
  bool SaveAs();

  // Asks for the file to save to ("" cancels); the save dialog unless set.
  std::function<QString()> chooseSaveFile;
  // Asks whether to save changes on closing: QMessageBox::Yes, No or
  // Cancel; a message box unless set.
  std::function<int()> askSaveChanges;
  // Tells a failure; a message box unless set.
  std::function<void(const QString&)> showError;

 public slots:
  // Closing (also by the window's close button and Esc) asks first when
  // there are unsaved changes.
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  friend class TemplateStep;
  // Puts `t` in place after a step or its undoing, with `s` selected.
  void Apply(const ReportTemplate& t, DesignerSelection s);
  void ShowSelection();
  void UpdateActions();
  void Tell(const QString& message);
  QString UniqueObjectName(ObjectKind kind) const;
  QString UniqueBandName(BandKind kind) const;

  ReportTemplate template_;
  QString fileName_;
  QStringList expressions_, linkNames_;
  DesignerSelection selection_;
  // Edits of the panel are not shown back to it while it is being typed in.
  bool fromPanel_ = false;
  // Changes whenever steps may no longer merge: a new selection, an undo.
  int seal_ = 0;

  bool fitted_ = false;

  QUndoStack* undo_;
  QToolBar* toolBar_;
  QScrollArea* scroll_;
  DesignerCanvas* canvas_;
  DesignerProperties* properties_;
  QComboBox* grid_;
  QAction *addObjectActions_[4], *deleteAction_, *upAction_, *downAction_;
};

}  // namespace kv::reports
