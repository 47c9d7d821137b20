// The example host's window: the database's adverts in a list, the object
// panel beside it following the list's current row, and buttons to take
// the panel away and back and to open the full viewer.
#pragma once

#include <QMainWindow>

#include "karvelin/woz_plugin.h"

class QPushButton;
class QSplitter;
class QStandardItemModel;
class QTableView;

namespace kv {
class Database;
}

namespace kv::panelhost {

class PanelHostWindow : public QMainWindow {
  Q_OBJECT
 public:
  PanelHostWindow(karvelin::IWozPlugin& panel, Database& db, QWidget* parent = nullptr);

  // Places the panel beside the list (GetWozPanel) or takes it away
  // (PanelHide).
  void SetPanelShown(bool shown);
  QTableView* Adverts() const { return adverts_; }
  // The list's values of `row`, handed to PanelShowrecord.
  QStringList AdvertValues(int row) const;

 private:
  void LoadAdverts(Database& db);
  void CurrentRowChanged();

  karvelin::IWozPlugin& panel_;
  QStandardItemModel* model_;
  QTableView* adverts_;
  QSplitter* splitter_;
  QPushButton* btnPanel_;
  QWidget* panelWidget_ = nullptr;
};

}  // namespace kv::panelhost
