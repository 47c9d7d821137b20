#include "views/export/export_source.h"

#include "storage/dataset/query.h"

namespace kv::views {

namespace {

std::string Text(TDataSet& ds, const char* field) {
  return ds.Active() && !ds.IsEmpty() ? ds.FieldByName(field).AsString() : std::string();
}

void Reopen(TQuery& q, int64_t id) {
  q.Close();
  q.ParamByName("id").SetAsLargeInt(id);
  q.Open();
}

}  // namespace

TExportQueries::TExportQueries(Database& db, TDataSet& objects, PriceRule price)
    : objects_(objects), price_(std::move(price)) {
  qryIOZ_ = std::make_unique<TQuery>(db, "qryIOZ");
  qryIOZ_->SetSQL(
      "select * from IOZ_txt \nwhere UPPER(street_nr)= UPPER(:Street_nr) and UPPER(place)=UPPER( "
      ":place) order by Retrieved_on");
  for (TParam& p : qryIOZ_->Params()) p.SetDataType(ftString);
  qryImg_ = std::make_unique<TQuery>(db, "qryImg");
  qryImg_->SetSQL("Select * from IOZ_img where IOZ_txt_id=:id");
  qryProp_ = std::make_unique<TQuery>(db, "qryProp");
  qryProp_->SetSQL("Select * from IOZ_prop where IOZ_txt_id=:id");
  for (TQuery* q : {qryImg_.get(), qryProp_.get()}) q->ParamByName("id").SetDataType(ftLargeInt);
}

TExportQueries::~TExportQueries() = default;

void TExportQueries::LoadAdverts() {
  qryIOZ_->Close();
  qryIOZ_->ParamByName("place").SetAsString(Text(objects_, "Place"));
  qryIOZ_->ParamByName("Street_nr").SetAsString(Text(objects_, "Street_nr"));
  qryIOZ_->Open();
}

TDataSet& TExportQueries::Adverts() {
  return *qryIOZ_;
}

void TExportQueries::LoadAdvertDetails(bool pictures, bool properties) {
  const int64_t id = qryIOZ_->IsEmpty() ? 0 : qryIOZ_->FieldByName("Id").AsLargeInt();
  if (pictures) Reopen(*qryImg_, id);
  if (properties) Reopen(*qryProp_, id);
}

TDataSet& TExportQueries::Pictures() {
  return *qryImg_;
}

TDataSet& TExportQueries::Properties() {
  return *qryProp_;
}

}  // namespace kv::views
