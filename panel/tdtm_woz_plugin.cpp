/*
 * Implements the panel interface as a data module over the process's database. CreateTables puts
 * IOZ_txt in the order of the five advert fields, with IOZ_img as its detail on Id, and
 * data-source listeners keep the text, picture and counter in step. GetWozPanel must come first:
 * it makes the frame, opens the tables and sets FPanelVisible, and PanelShowrecord does nothing
 * while that flag is false. PanelShowrecord locates an advert and either fills the frame or shows
 * the not-found label; the frame's navigate signal moves through the pictures. ShowIOZ runs the
 * full viewer in a local event loop.
 */
#include "panel/tdtm_woz_plugin.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <stdexcept>

#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/theme.h"
#include "app/window_prompts.h"
#include "data/tdm_karvelin.h"
#include "panel/tfrm_woz_panel.h"
#include "storage/dataset/dataset.h"
#include "storage/dataset/table.h"

namespace kv::panel {

namespace {

// The field list the adverts are ordered on and looked up by.
constexpr char kAdvertFields[] = "Site;Place;Street_nr;Price;Picture";

// Ends a local event loop once the window is hidden (closed).
class CloseWatcher : public QObject {
 public:
  explicit CloseWatcher(QEventLoop& loop) : loop_(loop) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Closing the window hides it, and that ends the loop in ShowIOZ; any other hide ends it too.
    // The event still goes on to the window.
    if (event->type() == QEvent::Hide) loop_.quit();
    return QObject::eventFilter(watched, event);
  }

 private:
  QEventLoop& loop_;
};

}  // namespace

TDtmWOZPlugin::TDtmWOZPlugin(QObject* parent) : QObject(parent) {
  setObjectName("DtmWOZPlugin");
  FPanelVisible = false;
}

TDtmWOZPlugin::~TDtmWOZPlugin() {
  // The frame is deleted even when a host window parents it; if the host has already deleted it,
  // the QPointer is null and nothing happens.
  delete WozPanel_.data();
  // The data sources go before the tables they listen to.
  dsImgpnl_.reset();
  tblImgpnl_.reset();
  dsIOZpnl_.reset();
  tblIOZpnl_.reset();
}

void TDtmWOZPlugin::Init(const QString& value) {
  FExePath = value;
}

void TDtmWOZPlugin::CreateTables() {
  // If tblIOZpnl_ exists, all four objects exist. With no TdmKarvelin instance this throws, and
  // the exception passes out of GetWozPanel to the host.
  if (tblIOZpnl_) return;
  data::TdmKarvelin* dm = data::TdmKarvelin::Instance();
  if (!dm)
    throw std::runtime_error(
        "Geen database: de sessie \"db_session\" met database \"db_kv\" is er niet");
  Database& db = dm->db_Karvelin();
  tblIOZpnl_ = std::make_unique<TTable>(db, "IOZ_txt");
  tblIOZpnl_->SetIndexFieldNames(kAdvertFields);
  dsIOZpnl_ = std::make_unique<TDataSource>();
  dsIOZpnl_->SetDataSet(tblIOZpnl_.get());
  tblImgpnl_ = std::make_unique<TTable>(db, "IOZ_img");
  tblImgpnl_->SetIndexName("IOZ_txt_id");
  // The pictures are filtered by IOZ_txt_id equal to the current advert's Id, and they follow the
  // advert as it moves.
  tblImgpnl_->SetMasterSource(dsIOZpnl_.get(), "Id");
  dsImgpnl_ = std::make_unique<TDataSource>();
  dsImgpnl_->SetDataSet(tblImgpnl_.get());
  // After the detail's own listener, so the counter sees the pictures of
  // the advert just moved to.
  dsIOZpnl_->AddListener(this, [this](TDataSet&) { dsIOZpnlDataChange(); });
  dsImgpnl_->AddListener(this, [this](TDataSet&) { dsImgpnlDataChange(); });
}

QWidget* TDtmWOZPlugin::GetWozPanel() {
  if (!WozPanel_) {
    WozPanel_ = new TfrmWozPanel(nullptr);
    connect(WozPanel_.data(), &TfrmWozPanel::navigate, this, &TDtmWOZPlugin::DBNavigator1Click);
  }
  // FFirst makes the next PanelShowrecord refresh both tables.
  FFirst = true;
  FPanelVisible = true;
  CreateTables();
  if (!tblIOZpnl_->Active()) tblIOZpnl_->Open();
  if (!tblImgpnl_->Active()) tblImgpnl_->Open();
  // Street "." selects the empty state: unless an advert matches these values, the label is
  // cleared and left blank, and the text and pictures are hidden.
  PanelShowrecord("", "", ".", "", "");
  return WozPanel_;
}

void TDtmWOZPlugin::PanelHide() {
  if (WozPanel_) {
    WozPanel_->hide();
    // Without a parent the frame leaves the host's layout, and deleting the host window no longer
    // takes it along.
    WozPanel_->setParent(nullptr);
  }
  FFirst = true;
  FPanelVisible = false;
}

void TDtmWOZPlugin::PanelShowrecord(const QString& site, const QString& place,
                                    const QString& street, const QString& price,
                                    const QString& picture) {
  // Before GetWozPanel, and after PanelHide, calls are ignored; before GetWozPanel the tables do
  // not exist yet.
  if (!FPanelVisible) return;
  if (FFirst) {
    // Adverts the host added while the panel was away.
    tblIOZpnl_->Refresh();
    tblImgpnl_->Refresh();
    FFirst = false;
  }
  TfrmWozPanel& frame = *WozPanel_;
  // The final true makes the comparison ignore case. A successful Locate moves the advert table,
  // and the picture table follows it.
  const bool found = tblIOZpnl_->Locate("site;place;street_nr;price;picture",
                                        {app::FromQt(site), app::FromQt(place), app::FromQt(street),
                                         app::FromQt(price), app::FromQt(picture)},
                                        true);
  if (!found) {
    frame.edtNoWoz->clear();
    if (street != ".")
      frame.edtNoWoz->setText("Advertentie niet opgehaald \\ Niet aanwezig [" + street + "]");
    // The label sits outside any layout, so it must be resized to fit its new text.
    frame.edtNoWoz->adjustSize();
    frame.edtNoWoz->show();
    frame.edtNoWoz->raise();
    frame.Panel1->hide();
    frame.pnlObj->hide();
    frame.lblcount->setText("(/)");
    return;
  }
  frame.pnlObj->show();
  frame.Panel1->show();
  frame.edtNoWoz->hide();
  // Located on the advert it already stood on, the tables report no change:
  // show the text and pictures anyway.
  frame.dbText->setPlainText(app::ToQt(tblIOZpnl_->FieldByName("Text").AsString()));
  dsImgpnlDataChange();
  UpdateCounter();
}

void TDtmWOZPlugin::dsIOZpnlDataChange() {
  if (!WozPanel_) return;
  WozPanel_->dbText->setPlainText(tblIOZpnl_->Active() && !tblIOZpnl_->IsEmpty()
                                      ? app::ToQt(tblIOZpnl_->FieldByName("Text").AsString())
                                      : QString());
  // Runs on every move of the advert table; the counter is left alone until the picture table is
  // open.
  if (tblImgpnl_ && tblImgpnl_->Active()) UpdateCounter();
}

void TDtmWOZPlugin::dsImgpnlDataChange() {
  if (!WozPanel_) return;
  QByteArray bytes;
  // An advert without pictures gives empty bytes, which SetPicture turns into a blank view.
  if (tblImgpnl_->Active() && !tblImgpnl_->IsEmpty()) {
    std::vector<uint8_t> blob = tblImgpnl_->FieldByName("Picture").AsBytes();
    bytes = QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
  }
  WozPanel_->Image->SetPicture(bytes);
}

void TDtmWOZPlugin::DBNavigator1Click(int step) {
  if (!tblImgpnl_ || !tblImgpnl_->Active()) return;
  // The steps come from the frame's buttons. Any other value moves nothing but still refreshes the
  // counter.
  switch (step) {
    case -2:
      tblImgpnl_->First();
      break;
    case -1:
      tblImgpnl_->Prior();
      break;
    case 1:
      tblImgpnl_->Next();
      break;
    case 2:
      tblImgpnl_->Last();
      break;
  }
  UpdateCounter();
}

void TDtmWOZPlugin::UpdateCounter() {
  if (!WozPanel_ || !tblImgpnl_ || !tblImgpnl_->Active()) return;
  // RecNo 2 and RecordCount 3 give "( 2 / 3 )".
  WozPanel_->lblcount->setText(
      QString("( %1 / %2 )").arg(tblImgpnl_->RecNo()).arg(tblImgpnl_->RecordCount()));
}

void TDtmWOZPlugin::ShowIOZ(const QString& skinName) {
  data::TdmKarvelin* dm = data::TdmKarvelin::Instance();
  if (!dm)
    throw std::runtime_error(
        "Geen database: de sessie \"db_session\" met database \"db_kv\" is er niet");
  // The prompts are made once and kept. They are parented to the viewer window while it is open so
  // that its message boxes appear over it.
  if (!prompts_) prompts_ = std::make_unique<app::QtPrompts>();
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // The skin is applied to the QApplication itself, not just to the viewer window.
  if (app) app::ApplySkin(*app, skinName);
  auto window = std::make_unique<app::TfrmIOZ>(*dm, *prompts_);
  prompts_->SetParent(window.get());
  window->ConfigureHosted("Karvelin! WOZ Database Viewer");
  window->setWindowModality(Qt::ApplicationModal);
  // ShowIOZ blocks in this loop until the window is hidden. The window is destroyed when the
  // function returns.
  QEventLoop loop;
  CloseWatcher watcher(loop);
  window->installEventFilter(&watcher);
  window->show();
  loop.exec();
  window->removeEventFilter(&watcher);
  prompts_->SetParent(nullptr);
}

}  // namespace kv::panel
