// The object panel's data module: the panel interface a host talks to, the
// two tables the panel shows (the adverts and the current advert's
// pictures) on the process's database, and the frame it hands out.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "panel/include/karvelin/woz_plugin.h"
#include "panel/tfrm_woz_panel.h"

namespace kv {
class TDataSource;
class TTable;
namespace app {
class QtPrompts;
}
}  // namespace kv

namespace kv::panel {

class TDtmWOZPlugin : public QObject, public karvelin::IWozPlugin {
  Q_OBJECT
  Q_INTERFACES(karvelin::IWozPlugin)
 public:
  explicit TDtmWOZPlugin(QObject* parent = nullptr);
  ~TDtmWOZPlugin() override;

  void Init(const QString& value) override;
  QWidget* GetWozPanel() override;
  void PanelHide() override;
  void PanelShowrecord(const QString& site, const QString& place, const QString& street,
                       const QString& price, const QString& picture) override;
  void ShowIOZ(const QString& skinName) override;

  // State the tests read.
  bool PanelVisible() const { return FPanelVisible; }
  bool First() const { return FFirst; }
  const QString& ExePath() const { return FExePath; }
  TfrmWozPanel* WozPanel() const { return WozPanel_; }
  TTable* tblIOZpnl() const { return tblIOZpnl_.get(); }
  TTable* tblImgpnl() const { return tblImgpnl_.get(); }

 private:
  // Makes the tables on the process's database, once.
  void CreateTables();
  void dsIOZpnlDataChange();
  void dsImgpnlDataChange();
  void DBNavigator1Click(int step);
  void UpdateCounter();

  QString FExePath;
  bool FFirst = false;
  bool FPanelVisible = false;
  // Owned here whatever parent the host gives it; QPointer because the host
  // may delete its window, and the frame with it, first.
  QPointer<TfrmWozPanel> WozPanel_;
  std::unique_ptr<TTable> tblIOZpnl_, tblImgpnl_;
  std::unique_ptr<TDataSource> dsIOZpnl_, dsImgpnl_;
  std::unique_ptr<app::QtPrompts> prompts_;  // the full viewer's message boxes
};

}  // namespace kv::panel
