// The panes of the current object: its adverts, its price history and the
// first picture of its first advert.
#include <QAction>
#include <QTableView>

#include "app/core/price_calc.h"
#include "app/dataset_model.h"
#include "app/main_window.h"
#include "app/photo_pane.h"
#include "app/qt_text.h"
#include "data/prompts.h"
#include "data/tdm_karvelin.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "views/object_detail_window.h"
#include "views/picture_window.h"

namespace kv::app {

namespace {

// Reopens a query with new parameter values, telling its listeners once.
void Reopen(TQuery& q, const std::vector<std::pair<const char*, std::string>>& params) {
  q.DisableControls();
  try {
    q.Close();
    for (auto& [name, value] : params) q.ParamByName(name).SetAsString(value);
    q.Open();
  } catch (...) {
    q.EnableControls();
    throw;
  }
  q.EnableControls();
}

void Reopen(TQuery& q, int64_t id) {
  q.DisableControls();
  try {
    q.Close();
    q.ParamByName("id").SetAsLargeInt(id);
    q.Open();
  } catch (...) {
    q.EnableControls();
    throw;
  }
  q.EnableControls();
}

// The picture of the current row of a pictures query; empty when none.
QByteArray CurrentPicture(TQuery& q) {
  if (!q.Active() || q.IsEmpty()) return {};
  TField* field = q.FindField("Picture");
  if (!field || field->IsNull()) return {};
  std::vector<uint8_t> bytes = field->AsBytes();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

std::string CurrentText(TQuery& q, const char* field) {
  if (!q.Active() || q.IsEmpty()) return {};
  return q.FieldByName(field).AsString();
}

}  // namespace

void TfrmIOZ::dsObjDataChange() {
  if (!qryObj_) return;
  if (!qryObj_->Active()) {
    // No list (its statement failed): no current object either.
    qryIOZ_->Close();
    advModel_->Reload();
    pricePoints_.clear();
    priceChart_->SetPoints({});
    photo_->SetPicture({});
    tvObjGridFocusedRecordChanged();
    return;
  }
  ReloadAdverts();
  // An export walks the list; its charts are not looked at meanwhile.
  if (!FExportActive) ReloadPrice();
  ReloadPictures();
  tvObjGridFocusedRecordChanged();
}

void TfrmIOZ::ReloadAdverts() {
  Reopen(*qryIOZ_, {{"place", CurrentText(*qryObj_, "Place")},
                    {"Street_nr", CurrentText(*qryObj_, "Street_nr")}});
  advModel_->Reload();
  if (advModel_->rowCount() > 0) tvDetGrid_->selectRow(0);
}

void TfrmIOZ::ReloadPrice() {
  Reopen(*qryPrice_, {{"place", CurrentText(*qryObj_, "Place")},
                      {"street_nr", CurrentText(*qryObj_, "Street_nr")}});
  std::vector<PricePoint> points;
  for (qryPrice_->First(); !qryPrice_->Eof(); qryPrice_->Next()) {
    TField& date = qryPrice_->FieldByName("MinOfRetrieved_on");
    if (date.IsNull()) continue;
    points.push_back(
        {CellDate(date.AsDateTime()), PriceCalc(qryPrice_->FieldByName("Price").AsString())});
  }
  priceChart_->SetPoints(points);
  pricePoints_ = std::move(points);
}

void TfrmIOZ::ReloadPictures() {
  int64_t id =
      qryIOZ_->Active() && !qryIOZ_->IsEmpty() ? qryIOZ_->FieldByName("Id").AsLargeInt() : 0;
  Reopen(*qryImg_, id);
  ShowFirstPicture();
}

void TfrmIOZ::ShowFirstPicture() {
  ImgPos = 1;
  photo_->SetPicture(CurrentPicture(*qryImg_));
}

bool TfrmIOZ::LocateObjectRow(const std::string& key) {
  // The primary index is on the key and ignores case, as every comparison
  // of object keys does: a seek instead of a walk through every object.
  try {
    if (tbladdinfo_->IndexName().empty() && tbladdinfo_->FindKey({key})) return true;
  } catch (const EngineError&) {
    // A table whose index differs is searched row by row below.
  }
  return tbladdinfo_->Locate("Key", {key}, true);
}

void TfrmIOZ::GetMasterDetails(bool /*partial*/) {
  if (!qryObj_ || !qryObj_->Active()) return;
  LocateObjectRow(CurrentText(*qryObj_, "Key"));
  ReloadAdverts();
  if (!FExportActive) ReloadPrice();
  ReloadPictures();
  int64_t id = qryIOZ_->IsEmpty() ? 0 : qryIOZ_->FieldByName("Id").AsLargeInt();
  Reopen(*qryProp_, id);
}

void TfrmIOZ::GetAdvDetails() {
  if (!qryObj_ || !qryObj_->Active()) return;
  LocateObjectRow(CurrentText(*qryObj_, "Key"));
  int64_t id = qryIOZ_->IsEmpty() ? 0 : qryIOZ_->FieldByName("Id").AsLargeInt();
  Reopen(*qryImg_, id);
  ShowFirstPicture();
  Reopen(*qryProp_, id);
}

void TfrmIOZ::ShowAdv(const std::string& key) {
  if (qryObj_ && qryObj_->Active() && qryObj_->Locate("key", {key}, true)) {
    GetMasterDetails(false);
    GetAdvDetails();
    ShowObjectDetail(1);
  } else {
    prompts_.ShowMessage("Advertentie niet gevonden");
  }
}

void TfrmIOZ::ShowObjectDetail(int page) {
  if (!qryObj_ || !qryObj_->Active() || qryObj_->IsEmpty()) return;
  {
    views::TfrmWozDet window(*this, this);
    window.cxPageDet->setCurrentIndex(page - 1);
    window.exec();
  }
  // The panes show what the window left current (another object after
  // previous/next, fewer adverts after a delete).
  if (qryObj_->Active()) dsObjDataChange();
}

views::DetailDataSets TfrmIOZ::DetailData() {
  return {tbladdinfo_.get(), qryIOZ_.get(),      qryImg_.get(), qryAllImg_.get(), qryProp_.get(),
          tblAddObj_.get(),  tblAddPrice_.get(), tblImg_.get(), qryObj_.get()};
}

Database& TfrmIOZ::DetailDatabase() {
  return dm_.db_Karvelin();
}

bool TfrmIOZ::StepObject(int delta) {
  if (!qryObj_ || !qryObj_->Active() || qryObj_->IsEmpty()) return false;
  const int row = int(qryObj_->RecNo()) - 1 + delta;
  // No wrapping around at either end of the list.
  if (row < 0 || row >= int(qryObj_->RecordCount())) return false;
  FocusObjectRow(row);
  return true;
}

void TfrmIOZ::RefreshObjects() {
  if (!qryObj_) return;
  const int row = qryObj_->Active() ? int(qryObj_->RecNo()) : 0;
  const std::string key = CurrentText(*qryObj_, "Key");
  if (tbladdinfo_->Active() && tbladdinfo_->State() == DataSetState::kBrowse)
    tbladdinfo_->Refresh();
  RequeryObjects();
  if (qryObj_->Active() && !qryObj_->IsEmpty() && !qryObj_->Locate("Key", {key}))
    qryObj_->SetRecNo(uint32_t(std::clamp(row, 1, int(qryObj_->RecordCount()))));
  UpdateCounts();
}

void TfrmIOZ::ShowPictureWindow() {
  if (!qryImg_ || !qryImg_->Active() || qryImg_->IsEmpty()) return;
  const QString caption = ToQt(CurrentText(*qryObj_, "Street_nr")) + "/" +
                          ToQt(CurrentText(*qryObj_, "Place")) + "/" +
                          ToQt(CurrentText(*qryObj_, "ZipCode"));
  views::TfrmImg window(*qryImg_, ImgPos, caption, SettingsKey(), this);
  window.exec();
  // The photo pane follows the picture the window was left on.
  photo_->SetPicture(CurrentPicture(*qryImg_));
}

void TfrmIOZ::tvObjGridFocusedRecordChanged() {
  btnObjNr_->setEnabled(!CurrentText(*qryObj_, "WOZ_ObjectId").empty());
  btnAddPrice_->setEnabled(!CurrentText(*qryObj_, "Place").empty());
}

}  // namespace kv::app
