// What the main window keeps between runs, in the current user's registry
// under "\Software\Tovmar\Karvelin" + "Viewer" + "\IOZ": its position and
// size, the dock arrangement, the grid column layouts, the report
// templates, the start-up filter mode and the last filter values.
//
// Every value is read on its own and falls back on its own: one damaged
// value must not cost the others.
#include <QDate>
#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>

#include "app/auto_hide_docks.h"
#include "app/dataset_model.h"
#include "app/filter_date_edit.h"
#include "app/filter_panel.h"
#include "app/karvelin_application.h"
#include "app/main_window.h"
#include "app/object_grid_view.h"
#include "app/qt_text.h"
#include "app/settings_dialog.h"
#include "data/prompts.h"
#include "data/tdm_karvelin.h"
#include "platform/registry_store.h"
#include "views/export_dialog.h"

namespace kv::app {

namespace {

const char kRoot[] = "\\Software\\Tovmar\\Karvelin";
// The dock arrangement (with the panels pinned away, AutoHideDocks) and the
// grid layouts are stored in Qt's own binary form under these names.
const char kDockLayoutValue[] = "DockLayout";

QByteArray ToBytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

std::vector<uint8_t> FromBytes(const QByteArray& b) {
  return std::vector<uint8_t>(b.begin(), b.end());
}

template <typename Read, typename Fallback>
auto Guarded(Read read, Fallback fallback) -> decltype(read()) {
  try {
    return read();
  } catch (...) {
    return fallback;
  }
}

// The sort columns of a grid as text: "column direction;..." with d for
// descending and a for ascending.
QString SortText(const std::vector<std::pair<int, bool>>& sort) {
  QStringList parts;
  for (auto [column, descending] : sort)
    parts << QString("%1 %2").arg(column).arg(descending ? "d" : "a");
  return parts.join(';');
}

std::vector<std::pair<int, bool>> ParseSortText(const QString& text, int columns) {
  std::vector<std::pair<int, bool>> sort;
  for (const QString& part : text.split(';', Qt::SkipEmptyParts)) {
    QStringList p = part.split(' ');
    bool ok = false;
    int column = p.value(0).toInt(&ok);
    if (!ok || column < 0 || column >= columns || p.size() != 2) continue;
    sort.push_back({column, p[1] == "d"});
  }
  return sort;
}

}  // namespace

QString TfrmIOZ::GridLayoutPath(const char* subKey) const {
  return QString::fromLatin1(kRoot) + QString::fromStdString(moduleUser_) + "\\IOZ\\" + subKey;
}

void TfrmIOZ::ReadSettings() {
  auto& reg = *FRegEntries;
  const std::string key = kRoot + moduleUser_ + "\\IOZ";
  if (reg.OpenKey(key, true)) {
    prtTemplateObj = Guarded([&] { return reg.ReadString("prtTemplateObj"); }, std::string());
    prtTemplateAdr = Guarded([&] { return reg.ReadString("prtTemplateAdr"); }, std::string());
    FFilterOption = Guarded([&] { return reg.ReadInteger("FilterOption"); }, 0);

    if (FFilterOption == 0) {
      QDate today = QDate::currentDate();
      QDate first(today.year(), today.month(), 1);
      QDate last(today.year(), today.month(), today.daysInMonth());
      FilterPanel* f = filterPanel_;
      for (auto [from, till] :
           {std::pair{f->cxDateFrom, f->cxDateTill}, std::pair{f->cxDateLFrom, f->cxDateLTill},
            std::pair{f->cxDateCFrom, f->cxDateCTill}}) {
        from->SetDate(first);
        till->SetDate(first);  // a from date is copied to its till date
        till->SetDate(last);
      }
    }
    if (FFilterOption == 1) {
      FilterPanel* f = filterPanel_;
      auto text = [&](const char* name, const char* fallback) {
        return ToQt(Guarded([&] { return reg.ReadString(name); }, std::string(fallback)));
      };
      f->edtPlaceFrom->setText(text("place_from", "a"));
      f->edtPlaceTill->setText(text("place_till", "zzzzzz"));
      f->edtStreetfrom->setText(text("street_from", "a"));
      f->edtStreettill->setText(text("street_till", "zzzzzz"));
      f->cxDateFrom->SetDisplayText(text("date_from", "01-01-01"));
      f->cxDateTill->SetDisplayText(text("date_till", "31-12-10"));
      f->cxDateLFrom->SetDisplayText(text("dateL_from", "01-01-01"));
      f->cxDateLTill->SetDisplayText(text("dateL_till", "31-12-10"));
      f->cxDateCFrom->SetDisplayText(text("dateC_from", "01-01-01"));
      f->cxDateCTill->SetDisplayText(text("dateC_till", "31-12-10"));
    }
  }

  // The object grid's columns and sort; a damaged layout is skipped.
  try {
    if (reg.KeyExists(GridLayoutPath("cxObj").toStdString()) &&
        reg.OpenKey(GridLayoutPath("cxObj").toStdString(), false)) {
      storedObjHeader_ = ToBytes(reg.ReadBinary("ObjectGrid"));
      storedObjectSort_ = QString::fromStdString(reg.ReadString("ObjectGridSort"));
    }
  } catch (...) {
  }
  try {
    if (reg.KeyExists(GridLayoutPath("cxDet").toStdString()) &&
        reg.OpenKey(GridLayoutPath("cxDet").toStdString(), false))
      storedDetHeader_ = ToBytes(reg.ReadBinary("DetGrid"));
  } catch (...) {
  }
  try {
    if (reg.KeyExists(GridLayoutPath("cxPrice").toStdString()) &&
        reg.OpenKey(GridLayoutPath("cxPrice").toStdString(), false))
      storedPriceHeader_ = ToBytes(reg.ReadBinary("PriceGrid"));
  } catch (...) {
  }
}

std::string TfrmIOZ::SettingsKey() const {
  return kRoot + moduleUser_;
}

void TfrmIOZ::ApplyStoredGridLayouts() {
  if (!storedObjHeader_.isEmpty()) tvObjGrid_->horizontalHeader()->restoreState(storedObjHeader_);
  if (!storedDetHeader_.isEmpty()) tvDetGrid_->horizontalHeader()->restoreState(storedDetHeader_);
  if (!storedPriceHeader_.isEmpty())
    tvPriceGrid_->horizontalHeader()->restoreState(storedPriceHeader_);
  // Sort handling is not active yet: the first showing asks whether to sort.
  if (objModel_)
    objModel_->SetSortColumns(ParseSortText(storedObjectSort_, objModel_->columnCount()));
  storedObjHeader_.clear();
  storedDetHeader_.clear();
  storedPriceHeader_.clear();
  storedObjectSort_.clear();
}

void TfrmIOZ::ApplyWindowLayout() {
  FDefaultLayout.clear();
  bool layout = false;
  auto& reg = *FRegEntries;
  const std::string key = kRoot + moduleUser_ + "\\IOZ";
  if (reg.OpenKey(key, true)) {
    int top = Guarded([&] { return reg.ReadInteger("Top"); }, 30);
    int left = Guarded([&] { return reg.ReadInteger("Left"); }, 30);
    int w = Guarded([&] { return reg.ReadInteger("Width"); }, width());
    int h = Guarded([&] { return reg.ReadInteger("Height"); }, height());
    move(left, top);
    resize(w, h);
    layout = Guarded([&] { return reg.ReadBool("Layout"); }, false);
  }
  // The designed arrangement: the object list takes the width the right
  // column of panes leaves (176 at the designed font; more in this wider
  // one, so the advert list shows its three columns).
  const int right = 176 * 3 / 2;
  dockSite_->resizeDocks({docks_[0], docks_[1]}, {std::max(200, dockSite_->width() - right), right},
                         Qt::Horizontal);
  dockSite_->resizeDocks({docks_[1], docks_[2], docks_[3]}, {130, 139, 149}, Qt::Vertical);
  FDefaultLayout = autoHide_->SaveState();
  if (layout) {
    try {
      autoHide_->RestoreState(ToBytes(reg.ReadBinary(kDockLayoutValue)));
    } catch (...) {
    }
  }
}

void TfrmIOZ::WriteSettings() {
  try {
    static_cast<ObjectGridView*>(tvObjGrid_)->CommitPendingEdit();
  } catch (const std::exception& e) {
    // The edit is lost, but the settings and the folder must still be kept.
    KarvelinApplication::showError(ErrorText(e));
  }
  if (!FRegEntries) return;
  auto& reg = *FRegEntries;
  const std::string key = kRoot + moduleUser_ + "\\IOZ";
  std::string failed;
  try {
    if (reg.OpenKey(key, true)) {
      // Top and Left are the outer position, as move() takes it back.
      reg.WriteInteger("Top", pos().y());
      reg.WriteInteger("Left", pos().x());
      reg.WriteInteger("Width", width());
      reg.WriteInteger("Height", height());
      reg.WriteString("prttemplateObj", prtTemplateObj);
      reg.WriteString("prttemplateAdr", prtTemplateAdr);
      reg.WriteInteger("FilterOption", FFilterOption);
      FilterPanel* f = filterPanel_;
      reg.WriteString("place_from", FromQt(f->edtPlaceFrom->text()));
      reg.WriteString("place_till", FromQt(f->edtPlaceTill->text()));
      reg.WriteString("street_from", FromQt(f->edtStreetfrom->text()));
      reg.WriteString("street_till", FromQt(f->edtStreettill->text()));
      reg.WriteString("date_from", FromQt(f->cxDateFrom->DisplayText()));
      reg.WriteString("date_till", FromQt(f->cxDateTill->DisplayText()));
      reg.WriteString("dateL_from", FromQt(f->cxDateLFrom->DisplayText()));
      reg.WriteString("dateL_till", FromQt(f->cxDateLTill->DisplayText()));
      reg.WriteString("dateC_from", FromQt(f->cxDateCFrom->DisplayText()));
      reg.WriteString("dateC_till", FromQt(f->cxDateCTill->DisplayText()));
      reg.WriteBool("Layout", true);
    }
    // Each grid layout replaces its sub key as a whole.
    struct Grid {
      const char* subKey;
      const char* view;
      QTableView* table;
    };
    for (const Grid& g :
         {Grid{"cxObj", "ObjectGrid", tvObjGrid_}, Grid{"cxPrice", "PriceGrid", tvPriceGrid_},
          Grid{"cxDet", "DetGrid", tvDetGrid_}}) {
      // A grid without its data sets (no database opened) keeps what is
      // stored.
      if (g.table && !g.table->model()) continue;
      std::string path = GridLayoutPath(g.subKey).toStdString();
      reg.DeleteKey(path);
      if (!reg.OpenKey(path, true)) continue;
      if (g.table) reg.WriteBinary(g.view, FromBytes(g.table->horizontalHeader()->saveState()));
      if (g.table == tvObjGrid_ && objModel_)
        reg.WriteString("ObjectGridSort", SortText(objModel_->SortColumns()).toStdString());
    }
    if (reg.OpenKey(key, true))
      reg.WriteBinary(kDockLayoutValue, FromBytes(autoHide_->SaveState()));
    reg.CloseKey();
  } catch (const std::exception& e) {
    // Settings that cannot be written do not stop the close, but the person
    // is told: the next start would otherwise silently come up different.
    failed = e.what();
  }
  CloseTbls();
  try {
    if (FfrmIOZExport) FfrmIOZExport->SaveSet();
  } catch (const std::exception&) {
    // As above: the close goes on.
  }
  try {
    dm_.SaveSettings();
  } catch (const std::exception& e) {
    if (failed.empty()) failed = e.what();
  }
  if (!failed.empty())
    prompts_.ShowMessage("De instellingen konden niet worden opgeslagen.\n" + failed);
}

void TfrmIOZ::btnDefaultLayoutClick() {
  // Only the docks return to their designed places; columns, position and
  // size stay.
  autoHide_->RestoreState(FDefaultLayout);
  for (QDockWidget* d : docks_) d->show();
}

void TfrmIOZ::Kleuren1Click() {
  TfrmColor dialog(FFilterOption, this);
  dialog.move(geometry().center() - dialog.rect().center());
  if (dialog.exec() == QDialog::Accepted) FFilterOption = dialog.FilterOption();
}

}  // namespace kv::app
