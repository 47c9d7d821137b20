// The export dialog ("Export instellingen"): which adverts, texts, property
// lines and pictures an export writes, how the picture files are named (a
// list of naming items, checked and put in order by dragging) and in which
// format. Created once by the main window; its settings are read when it
// is created and stored by SaveSet when the main window closes, under the
// program's settings key + "\IOZ\export".
#pragma once

#include <QDialog>
#include <QPoint>
#include <memory>
#include <string>

#include "views/export/data_export.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace kv::platform {
class RegistryStore;
}

namespace kv::views {

class TfrmIOZExport : public QDialog {
  Q_OBJECT
 public:
  // `settingsKey`: the program's settings key (TObjectDetailHost::SettingsKey).
  explicit TfrmIOZExport(const std::string& settingsKey, QWidget* parent = nullptr);
  ~TfrmIOZExport() override;

  // What the main window tells before each showing: the selection's size.
  void SetObjectCount(int objects) { objectCount_ = objects; }
  // Stores the settings ("photoName", "exp_adv", "exp_img", "exp_txt",
  // "exp_ken", and per item "pn_" and "pn_pos_" + its text).
  void SaveSet();
  // The choices of the dialog; the date ranges are the filter panel's.
  TExportSettings Settings() const;

  // Controls, named as the dialog's design names them (tests read them).
  QLabel* lblExplain;
  QButtonGroup* rdAdv;
  QCheckBox *chkTxt, *chkImg, *chkKenm;
  QListWidget* chkBox;
  QButtonGroup* rdFormat;
  QPushButton *btnCancel, *btnOk;

  // The drag of a naming item: the item being dragged, whether the press
  // may start one (not on a check box), and where it was.
  int AItemIndex = -1;
  bool AllowDrag = false;
  QPoint OldPoint;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  // The naming list can be used only when pictures or property lines are
  // exported.
  void chkImgClick();
  // Whether a point of the list's viewport lies on an item's check box.
  bool OnCheckBox(const QPoint& at) const;
  void StartDrag(const QPoint& at);
  // Whether the item at `at` would take the dragged one.
  bool DragOver(const QPoint& at) const;
  void DragDrop(const QPoint& at);
  void EndDrag();

  std::string settingsKey_;
  int objectCount_ = 0;
  bool dragging_ = false;
  std::unique_ptr<platform::RegistryStore> RegEntries;
};

}  // namespace kv::views
