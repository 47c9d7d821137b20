/*
 * Supplies the export with the current object's adverts, pictures and properties, either through
 * three indexed read-only tables or, when those fail to open or the index does not ignore case,
 * through three parameterised queries. The constructor picks the path, and a set qryIOZ_ marks the
 * query path in every method. For each object, LoadAdverts must run before Advert, and Advert
 * before LoadAdvertDetails, which uses the advert id that Advert stored. adverts_ holds the
 * adverts in export order, as query record numbers or as physical table record numbers.
 */
#include "views/export/export_source.h"

#include <algorithm>

#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/index_file.h"
#include "storage/engine/shared_table.h"

namespace kv::views {

namespace {

void Reopen(TQuery& q, int64_t id) {
  q.Close();
  q.ParamByName("id").SetAsLargeInt(id);
  q.Open();
}

}  // namespace

TExportQueries::TExportQueries(Database& db, TDataSet& objects, PriceRule price)
    : objects_(objects), price_(std::move(price)) {
  // When the tables open, no query is created, so a null qryIOZ_ is what selects the table path.
  if (OpenTables(db)) return;
  qryIOZ_ = std::make_unique<TQuery>(db, "qryIOZ");
  qryIOZ_->SetSQL(
      "select * from IOZ_txt \nwhere UPPER(street_nr)= UPPER(:Street_nr) and UPPER(place)=UPPER( "
      ":place) order by Retrieved_on");
  for (TParam& p : qryIOZ_->Params()) p.SetDataType(ftString);
  qryImg_ = std::make_unique<TQuery>(db, "qryImg");
  qryImg_->SetSQL("Select * from IOZ_img where IOZ_txt_id=:id");
  qryProp_ = std::make_unique<TQuery>(db, "qryProp");
  qryProp_->SetSQL("Select * from IOZ_prop where IOZ_txt_id=:id");
  // Typed as large integers to match advertId_, which Reopen binds.
  for (TQuery* q : {qryImg_.get(), qryProp_.get()}) q->ParamByName("id").SetDataType(ftLargeInt);
}

TExportQueries::~TExportQueries() = default;

bool TExportQueries::OpenTables(Database& db) {
  try {
    tblIOZ_ = std::make_unique<TTable>(db, "IOZ_txt");
    tblIOZ_->SetIndexName("ByPlaceStreet");
    tblImg_ = std::make_unique<TTable>(db, "IOZ_img");
    tblImg_->SetIndexName("IOZ_txt_id");
    tblProp_ = std::make_unique<TTable>(db, "IOZ_prop");
    tblProp_->SetIndexName("IOZ_txt_id");
    for (TTable* t : {tblIOZ_.get(), tblImg_.get(), tblProp_.get()}) {
      t->SetReadOnly(true);
      t->Open();
    }
    // The index must ignore case, as the comparison of the statement does.
    if (SharedTable* shared = tblIOZ_->Shared()) {
      IndexFile& index = shared->Index();
      const int slot = index.FindSlot("ByPlaceStreet");
      // A missing or case-sensitive index throws inside the try block, so the catch below falls
      // back to the queries.
      if (slot < 0 || !index.Definition(slot).KeyCaseInsensitive)
        throw EngineError(err::kIndexNotFound, {"ByPlaceStreet"});
    }
    return true;
  } catch (const EngineError&) {
    // All three are dropped, so no partly opened table stays open beside the queries.
    tblIOZ_.reset();
    tblImg_.reset();
    tblProp_.reset();
    return false;
  }
}

void TExportQueries::LoadAdverts() {
  adverts_.clear();
  const bool object = objects_.Active() && !objects_.IsEmpty();
  TField* place = object ? objects_.FindField("Place") : nullptr;
  TField* street = object ? objects_.FindField("Street_nr") : nullptr;
  // An object without place or street has no adverts: the statement's
  // comparison of an empty value holds for no row.
  const bool named = place && street && !place->IsNull() && !street->IsNull();
  if (qryIOZ_) {
    qryIOZ_->Close();
    // The query is reopened even for an unnamed object, so Advert can never reach a previous
    // object's rows; the loop below adds none in that case.
    qryIOZ_->ParamByName("place").SetAsString(named ? place->AsString() : std::string());
    qryIOZ_->ParamByName("Street_nr").SetAsString(named ? street->AsString() : std::string());
    qryIOZ_->Open();
    // Query record numbers run from 1 to RecordCount, in the statement's Retrieved_on order.
    for (uint32_t i = 1; named && i <= qryIOZ_->RecordCount(); ++i) adverts_.push_back(i);
    return;
  }
  if (!named) return;
  const std::vector<std::string> key{place->AsString(), street->AsString()};
  // Both key fields, place and street, are set equal to the object's values, and the index checked
  // in OpenTables ignores case.
  tblIOZ_->SetRange(key, key);
  // Oldest first; adverts retrieved at the same moment in the order they
  // were added.
  std::vector<std::pair<std::pair<double, int64_t>, uint32_t>> found;
  TField& retrieved = tblIOZ_->FieldByName("Retrieved_on");
  TField& id = tblIOZ_->FieldByName("Id");
  for (tblIOZ_->First(); !tblIOZ_->Eof(); tblIOZ_->Next())
    found.push_back({{retrieved.AsDateTime(), id.AsLargeInt()}, tblIOZ_->PhysicalRecordNo()});
  // Pairs sort by retrieval time, then by id. For example, two adverts retrieved at the same
  // moment with ids 7 and 5 are exported as 5, then 7.
  std::sort(found.begin(), found.end());
  for (const auto& f : found) adverts_.push_back(f.second);
}

TDataSet& TExportQueries::Advert(int i) {
  // at throws std::out_of_range for an index outside the list that LoadAdverts built.
  const uint32_t at = adverts_.at(size_t(i));
  if (qryIOZ_) {
    qryIOZ_->SetRecNo(at);
    advertId_ = qryIOZ_->FieldByName("Id").AsLargeInt();
    return *qryIOZ_;
  }
  // A record that was removed or moved since LoadAdverts raises kRecordChanged instead of reading
  // another row.
  if (!tblIOZ_->GotoPhysicalRecord(at)) throw EngineError(err::kRecordChanged, {"IOZ_txt"});
  advertId_ = tblIOZ_->FieldByName("Id").AsLargeInt();
  return *tblIOZ_;
}

void TExportQueries::LoadAdvertDetails(bool pictures, bool properties) {
  if (qryIOZ_) {
    if (pictures) Reopen(*qryImg_, advertId_);
    if (properties) Reopen(*qryProp_, advertId_);
    return;
  }
  // The detail tables are ranged on the advert id written as decimal text.
  const std::vector<std::string> key{std::to_string(advertId_)};
  if (pictures) tblImg_->SetRange(key, key);
  if (properties) tblProp_->SetRange(key, key);
}

TDataSet& TExportQueries::Pictures() {
  // The cast gives both branches of the conditional a common type.
  return qryImg_ ? static_cast<TDataSet&>(*qryImg_) : *tblImg_;
}

TDataSet& TExportQueries::Properties() {
  return qryProp_ ? static_cast<TDataSet&>(*qryProp_) : *tblProp_;
}

}  // namespace kv::views
