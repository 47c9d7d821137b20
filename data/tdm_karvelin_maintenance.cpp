// The data module's model check and maintenance: bringing a database up to
// the current model, repairing every table, cleaning the search history and
// the event log, backing up the event log and keeping the advert summary.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "data/prompts.h"
#include "data/schema.h"
#include "data/sql_text.h"
#include "data/tdm_karvelin.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/format/date_time.h"
#include "storage/format/win1252_case.h"

namespace kv::data {
namespace {

// One restructure of the model check: what it adds when missing.
struct ModelStep {
  std::vector<TFieldDefinition> fields;
  std::vector<IndexSpec> indexes;
  // The indexes count as present when an index of the same case rule over
  // the same fields exists under any name and in any field order; otherwise
  // they are looked up by name.
  bool matchFields = false;
};

struct ModelTable {
  const char* name;  // as the check names the table
  std::vector<ModelStep> steps;
};

IndexSpec Index(const char* name, std::vector<std::string> fields, bool nocase) {
  IndexSpec ix;
  ix.name = name;
  ix.fields = std::move(fields);
  ix.caseInsensitive = nocase;
  return ix;
}

const std::vector<ModelTable>& ModelTables() {
  static const std::vector<ModelTable> tables = {
      {"ioz_txt",
       {{{MakeField("Norm_Id", ftLargeInt)}, {}},
        {{}, {Index("ByNorm", {"Norm_Id"}, false)}},
        // The adverts of one object are read on every move in the object
        // list; without this index each read scans the whole table. The
        // statements compare both fields for equality, so an index over the
        // two in the other order serves as well.
        {{}, {Index("ByPlaceStreet", {"Place", "Street_nr"}, true)}, true}}},
      {"stam", {{{}, {Index("ByFries", {"Fries"}, false)}}}},
      {"add_price", {{{}, {Index("addinfo_source", {"AddInfo_id", "Source"}, true)}}}},
      {"ioz_addinfo", {{{MakeField("Sold_On", ftTimestamp)}, {}}}},
      {"kv_pscd",
       {{{},
         {Index("woonplaats_nen", {"woonplaatsnaam_NEN"}, true),
          Index("woonplaats_tpg", {"woonplaatsnaam_TPG"}, true)}}}},
  };
  return tables;
}

// The table's fields and indexes as its files hold them now.
struct TableShape {
  std::vector<std::string> fields;  // upper-cased names
  struct IndexShape {
    std::string name;                 // upper-cased
    std::vector<std::string> fields;  // upper-cased names
    bool caseInsensitive;
  };
  std::vector<IndexShape> indexes;

  bool HasField(const std::string& name) const {
    std::string up = UpperText(name);
    for (const auto& f : fields)
      if (f == up) return true;
    return false;
  }
  // An index of that name or, with `matchFields`, one with the same case
  // rule over the same fields in any order.
  bool HasIndex(const IndexSpec& ix, bool matchFields) const {
    std::vector<std::string> wanted;
    for (const auto& f : ix.fields) wanted.push_back(UpperText(f));
    std::sort(wanted.begin(), wanted.end());
    for (const auto& have : indexes) {
      if (have.name == UpperText(ix.name)) return true;
      std::vector<std::string> fields = have.fields;
      std::sort(fields.begin(), fields.end());
      if (matchFields && fields == wanted && have.caseInsensitive == ix.caseInsensitive)
        return true;
    }
    return false;
  }
};

TableShape ReadShape(TTable& table) {
  TableShape shape;
  table.Open();
  SharedTable& t = *table.Shared();
  for (const auto& f : t.Data().Fields()) shape.fields.push_back(UpperText(f.FieldName));
  IndexFile& ix = t.Index();
  for (int slot = 1; slot <= ix.IndexCount(); ++slot) {
    const auto& d = ix.Definition(slot);
    TableShape::IndexShape s{UpperText(d.IndexName), {}, d.KeyCaseInsensitive != 0};
    for (int k = 0; k < d.KeyFieldCount; ++k) {
      uint16_t num = d.KeyFields[size_t(k)];
      if (num >= 1 && num <= t.Data().Fields().size())
        s.fields.push_back(UpperText(t.Data().Fields()[num - 1u].FieldName));
    }
    shape.indexes.push_back(std::move(s));
  }
  table.Close();
  return shape;
}

}  // namespace

void TdmKarvelin::CheckTable(const std::string& name) {
  const ModelTable* model = nullptr;
  for (const auto& m : ModelTables())
    if (name == m.name) model = &m;
  if (!model) return;
  TTable table(db_Karvelin(), name);
  table.SetExclusive(true);
  for (const auto& step : model->steps) {
    // Re-read after each restructure: the next step looks at the new shape.
    TableShape shape = ReadShape(table);
    TableAdditions add;
    for (const auto& f : step.fields)
      if (!shape.HasField(f.FieldName)) add.fields.push_back(f);
    for (const auto& ix : step.indexes)
      if (!shape.HasIndex(ix, step.matchFields)) add.indexes.push_back(ix);
    if (add.Empty()) continue;
    maintenance_->Restructure(db_Karvelin(), name, add,
                              [&](int percent) { tblAlterProgress(table, percent); });
  }
}

void TdmKarvelin::CheckDatabaseModel() {
  SendMessage("Start database model controle");
  Database& db = db_Karvelin();
  // A server database's tables are kept by whoever runs the server (with
  // the maintain right); the viewer does not restructure them from here.
  if (db.Remote()) {
    SendMessage("Klaar met database model controle");
    return;
  }
  for (const auto& m : ModelTables()) {
    if (!db.TableExists(m.name)) continue;
    SendMessage("Database model controle actief [" + std::string(m.name) + "]");
    CheckTable(m.name);
  }
  try {
    qryMakeNorm().ExecSQL();
  } catch (const std::exception&) {
    // The script only adds tables the program does not read; a database
    // that refuses them still works.
  }
  SendMessage("Klaar met database model controle");
}

void TdmKarvelin::PrepareTable(TTable& table, bool repair) {
  bool reported =
      std::find(progressTables_.begin(), progressTables_.end(), &table) != progressTables_.end();
  // The server's tables are in the format of the server's engine.
  if (db_Karvelin().Remote()) return;
  maintenance_->Upgrade(db_Karvelin(), table.TableName(),
                        [&](const std::string& step, int percent) {
                          if (reported) tblUpgradeProgress(table, step, percent);
                        });
  if (!repair) return;
  SendMessage(table.TableName() + " wordt gecontroleerd.");
  table.RepairTable(true);
}

bool TdmKarvelin::DBRepair() {
  SendMessage("Optimaliseren && Repareren gaat starten, dit kan even duren.");
  try {
    Connect();
    CloseAllDataSets();
    std::vector<TTable*> tables = {&tblHistory(), &tblEvent(), &tblZip(), &tblIOZ_Img()};
    if (FKVOptions.size() >= 23 && FKVOptions[22] == '1') tables.push_back(&tblIOZ_prop());
    for (TTable* t : {&tblIOZ_txt(), &tblIOZ_addinfo(), &tblIOZ_AddObj(), &tblIOZ_AddPrice(),
                      &tblSrch(), &tblSearchHist(), &tblEmail(), &tblKVRes()})
      tables.push_back(t);
    for (TTable* t : tables) {
      SendMessage(t->TableName());
      bool sound = false;
      try {
        sound = t->RepairTable(true);
      } catch (const std::exception&) {
        if (t != &tblZip()) throw;
        continue;
      }
      // A table repair could not make sound is a failure too, not a
      // success: the person must hear of it.
      if (!sound && t != &tblZip())
        throw std::runtime_error("De tabel " + t->TableName() +
                                 " kon niet volledig worden gerepareerd.");
    }
  } catch (const EngineError& e) {
    prompts_.ShowMessage(e.Display());
    return false;
  } catch (const std::exception& e) {
    prompts_.ShowMessage(e.what());
    return false;
  }
  return true;
}

void TdmKarvelin::tblVerifyProgress(TDataSet& sender, const std::string& step, int percentDone) {
  if (auto* t = dynamic_cast<TTable*>(&sender))
    SendMessage(t->TableName() + " : " + step + ", " + std::to_string(percentDone) +
                "% gecontroleerd.");
}

void TdmKarvelin::tblRepairProgress(TDataSet& sender, const std::string& step, int percentDone) {
  if (auto* t = dynamic_cast<TTable*>(&sender))
    SendMessage(t->TableName() + " : " + step + ", " + std::to_string(percentDone) +
                "% gerepareerd.");
}

void TdmKarvelin::tblUpgradeProgress(TDataSet& sender, const std::string& step, int percentDone) {
  if (auto* t = dynamic_cast<TTable*>(&sender))
    SendMessage(t->TableName() + " : " + step + ", " + std::to_string(percentDone) +
                "% ge-upgrade.");
}

void TdmKarvelin::tblAlterProgress(TDataSet& sender, int percentDone) {
  if (auto* t = dynamic_cast<TTable*>(&sender))
    SendMessage(t->TableName() + " : " + std::to_string(percentDone) + "% ge-update.");
}

std::string TdmKarvelin::HistoryCount() {
  if (!FDBOke) return "Opschonen niet mogelijk";
  return "Opschonen [" + std::to_string(tblHistory().RecordCount()) + "]";
}

void TdmKarvelin::CleanHistory(const std::string& searchId) {
  if (!FDBOke) return;
  TQuery& q = qrycmd();
  q.SetSQL("");
  // Quoted: a search id is text from outside and must stay a literal.
  q.SetSQL("delete from history where searchid <> " + QuoteLiteral(searchId));
  q.ExecSQL();
}

// After No nothing was done, and "klaar" would say otherwise.
void TdmKarvelin::CleanLogFile() {
  if (!prompts_.Confirm("Weet u het zeker?")) {
    prompts_.ShowMessage("Opschonen geannuleerd");
    return;
  }
  TTable& t = tblEvent();
  if (!t.Active()) t.Open();
  t.First();
  while (!t.IsEmpty()) {
    t.First();
    t.Delete();
  }
  t.Close();
  prompts_.ShowMessage("Opschonen klaar");
}

std::string TdmKarvelin::LogBackupName(const std::tm& when) {
  char text[64];
  std::snprintf(text, sizeof text, "kv_logfile%04d-%02d-%02d-%02d%02d%02d.bkp", when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return text;
}

// As the clean-up: after No there is no backup to call ready.
void TdmKarvelin::BackupLogFile() {
  if (!prompts_.Confirm("Weet u het zeker?")) {
    prompts_.ShowMessage("Backup geannuleerd");
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  maintenance_->Backup(db_Karvelin(), {kKvEvent}, LogBackupName(local), "", false);
  prompts_.ShowMessage("Backup klaar");
}

void TdmKarvelin::KVRes(const std::string& place, const std::string& streetNr,
                        const std::string& site, const std::string& price,
                        const std::string& picture, const std::string& unitStr,
                        const std::string& kk, const std::string& section,
                        const std::string& typeStr, const std::string& zipCode) {
  try {
    // The host turns the summary on by opening it at start-up (OpenStd,
    // flag 19), which also upgrades the table first; with the table closed
    // the locate below fails and the call writes nothing.
    TTable& t = tblKVRes();
    double now = NowTimestamp();
    if (t.Locate("Street_nr;Place;Site;Price",
                 {UpperText(streetNr), UpperText(place), UpperText(site), UpperText(price)},
                 true)) {
      t.Edit();
      t.FieldByName("Last_On").SetAsDateTime(now);
      std::string type = t.FieldByName("Type").AsString();
      if (!typeStr.empty() && typeStr != "-" && (type.empty() || type == "-"))
        t.FieldByName("Type").SetAsString(typeStr);
      std::string zip = t.FieldByName("ZipCode").AsString();
      if (!zipCode.empty() && zipCode != "?" && (zip.empty() || zip == "?-"))
        t.FieldByName("ZipCode").SetAsString(zipCode);
      t.Post();
    } else {
      t.Insert();
      t.FieldByName("Last_On").SetAsDateTime(now);
      t.FieldByName("Found_On").SetAsDateTime(now);
      t.FieldByName("Place").SetAsString(place);
      t.FieldByName("Street_nr").SetAsString(streetNr);
      t.FieldByName("Site").SetAsString(site);
      t.FieldByName("Price").SetAsString(price);
      t.FieldByName("Picture").SetAsString(picture);
      t.FieldByName("Unit").SetAsString(unitStr);
      t.FieldByName("KK").SetAsString(kk);
      t.FieldByName("Section").SetAsString(section);
      t.FieldByName("Type").SetAsString(typeStr);
      t.FieldByName("ZipCode").SetAsString(zipCode);
      t.Post();
    }
  } catch (const std::exception&) {
    // The summary is a by-product of reading adverts; a row that cannot be
    // written must not stop the caller.
    try {
      if (SessionActive() && tblKVRes().Active() && tblKVRes().State() != DataSetState::kBrowse)
        tblKVRes().Cancel();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace kv::data
