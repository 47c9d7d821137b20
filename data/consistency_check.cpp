/*
 * Finds and repairs inconsistencies between the objects in IOZ_AddInfo, their adverts in IOZ_txt,
 * the pictures in IOZ_img and the prices in ADD_Price, one numbered row per kind of fault. Show
 * resets the rows, StartCheck counts every checked row, and RunConsistencyCheck(kRepair) runs the
 * SQL repairs for the checked rows and then counts again. The rows_ array is the state that every
 * pass shares: its checked flags choose what runs, and the count pass writes its counts and
 * captions back into it. Each repair statement goes through Guarded, so one failed statement is
 * counted and the pass still runs on; the first failure's text is shown when the pass ends.
 */
#include "data/consistency_check.h"

#include "data/prompts.h"
#include "data/sql_text.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/format/date_time.h"
#include "storage/format/win1252_case.h"

namespace kv::data {
namespace {

// Shows the hourglass for the length of a pass, also when it fails.
class BusyCursor {
 public:
  explicit BusyCursor(Prompts& prompts) : prompts_(prompts) { prompts_.SetBusy(true); }
  ~BusyCursor() { prompts_.SetBusy(false); }

 private:
  Prompts& prompts_;
};

// "yyyy-mm-dd" of a date or timestamp field.
std::string DateText(const TField& f) {
  // The stored value is taken as milliseconds, and integer division by kMsPerDay turns it into a
  // day number, so the time of day is dropped: 1.5 days' worth of milliseconds gives day 1.
  return FormatDate(int32_t(int64_t(f.AsDateTime()) / kMsPerDay));
}

// The name of the table that a SELECT ... INTO creates for one count; it is dropped again straight
// after that count.
constexpr char kMemoryTemp[] = "\"\\Memory\\Temp\"";

}  // namespace

ConsistencyCheck::ConsistencyCheck(Database& db, Prompts& prompts) : db_(db), prompts_(prompts) {
  // Entry i describes Row(i), so these texts must stay in the order of the Row values that Count
  // and RepairPass use.
  static const char* const kDescriptions[kRows] = {
      "Sectie niet ingevuld",
      "Laatste keer gevonden niet ingevuld",
      "Verkocht niet ingevuld \\ niet correct",
      "Onvolledige object melding",
      "Geen advertentie wel object melding",
      "Geen object melding wel advertentie(s)",
      "Lege foto's bij advertenties",
  };
  for (int i = 0; i < kRows; ++i) rows_[size_t(i)].description = kDescriptions[i];
}

// Only shows placeholders, with every row checked and repair off; nothing is counted until
// StartCheck runs.
void ConsistencyCheck::Show() {
  repairEnabled_ = false;
  for (auto& r : rows_) r.checked = true;
  RunConsistencyCheck(kReset);
}

void ConsistencyCheck::StartCheck() {
  RunConsistencyCheck(kReset);
  RunConsistencyCheck(kCount);
}

void ConsistencyCheck::RunConsistencyCheck(int mode) {
  if (mode == kRepair && !AnyChecked()) {
    prompts_.ShowMessage("Niks te doen");
    return;
  }
  {
    BusyCursor busy(prompts_);
    switch (mode) {
      case kReset:
        ResetPass();
        break;
      case kCount:
        CountPass();
        break;
      case kRepair:
        // Both are cleared before each repair pass, so the message after the pass reports only
        // that pass's failures.
        failures_ = 0;
        firstFailure_.clear();
        RepairPass();
        break;
      default:
        break;
    }
  }
  // Each repair runs on, past a failed one, but the person must learn that
  // not everything was repaired (the counts alone do not say why).
  if (mode == kRepair && failures_ > 0)
    prompts_.ShowMessage("Niet alles is gerepareerd: " + std::to_string(failures_) +
                         (failures_ == 1 ? " opdracht" : " opdrachten") + " mislukt.\n" +
                         firstFailure_);
}

// Every failure is counted, but only the first one's text is kept; an EngineError gives its
// display text instead of what().
void ConsistencyCheck::NoteFailure(const std::exception& e) {
  if (failures_++ == 0) {
    auto* engine = dynamic_cast<const EngineError*>(&e);
    firstFailure_ = engine ? engine->Display() : e.what();
  }
}

void ConsistencyCheck::ResetPass() {
  for (auto& r : rows_) {
    r.countText = "...";
    r.checkCaption = "Controleren";
  }
}

void ConsistencyCheck::CountPass() {
  for (int i = 0; i < kRows; ++i) {
    auto& r = rows_[size_t(i)];
    // A row that is not checked keeps its old count and caption.
    if (!r.checked) continue;
    r.countText = std::to_string(Count(Row(i)));
    if (r.countText != "0")
      r.checkCaption = "Repareren";
    else
      r.checked = false;
    // Called once per row, so each count appears as soon as it is known and the person does not
    // wait for all of them.
    if (OnRepaint) OnRepaint();
  }
  // Repair is enabled only when at least one row still has something to repair.
  if (AnyChecked()) repairEnabled_ = true;
}

// Reads "cnt" from the first row, so every counting statement must alias its count as cnt.
int ConsistencyCheck::CountValue(const std::string& sql) {
  TQuery qry(db_, "qry");
  qry.SetSQL(sql);
  qry.Open();
  return qry.FieldByName("cnt").AsInteger();
}

int ConsistencyCheck::Count(Row row) {
  switch (row) {
    // Both tables carry a section, so this row's count is the sum of the empty ones in IOZ_AddInfo
    // and in IOZ_txt.
    case kSectionEmpty:
      return CountValue(
                 "SELECT count(key) as cnt FROM IOZ_AddInfo where sectie is null or sectie=''") +
             CountValue(
                 "SELECT count(id) as cnt FROM IOZ_txt where [section] is null or [section]=''");
    case kLastFoundEmpty:
      return CountValue("SELECT count(key) as cnt FROM IOZ_AddInfo where last_found_on is null");
    case kSoldOnWrong: {
      TQuery qry(db_, "qry");
      // Each object's latest price date, minus the pairs that already match an object's key and
      // Sold_on; every remaining row is one object to repair.
      qry.SetSQL(
          "select addinfo_id,MAX(ondate) as MaxOn from add_price group by addinfo_id except "
          "select key, sold_on from ioz_addinfo");
      qry.Open();
      return int(qry.RecordCount());
    }
    case kObjectIncomplete:
      return CountValue(
          "SELECT count(key) as cnt FROM IOZ_AddInfo where place is null and street_nr is null");
    case kObjectWithoutAdverts:
      return CountValue(
          "SELECT count(key) as cnt FROM IOZ_addinfo where UPPER(key) not in (select "
          "UPPER(place+street_nr) from ioz_txt)");
    case kAdvertsWithoutObject: {
      TQuery qry(db_, "qry");
      qry.SetSQL(std::string("SELECT distinct UPPER(place+street_nr) as key into ") + kMemoryTemp +
                 " FROM IOZ_txt where UPPER(place+street_nr) not in (select UPPER(key) from "
                 "ioz_addinfo);");
      qry.ExecSQL();
      int n = 0;
      try {
        n = CountValue(std::string("select count(key) as cnt from ") + kMemoryTemp + ";");
      } catch (...) {
        // The temporary table must not outlive a failed count, or every
        // later count would fail on its name.
        qry.SetSQL(std::string("drop table ") + kMemoryTemp);
        qry.ExecSQL();
        throw;
      }
      qry.SetSQL(std::string("drop table ") + kMemoryTemp);
      qry.ExecSQL();
      return n;
    }
    case kPictureEmpty:
      return CountValue("SELECT count(id) as cnt from ioz_img where picture=null");
  }
  return 0;
}

// Returns the rows affected, or -1 after recording the failure, so a caller can tell "matched
// nothing" (0) apart from "failed".
int64_t ConsistencyCheck::Guarded(const std::string& sql) {
  try {
    TQuery qry2(db_, "qry2");
    qry2.SetSQL(sql);
    qry2.ExecSQL();
    return qry2.RowsAffected();
  } catch (const std::exception& e) {
    NoteFailure(e);
    return -1;
  }
}

bool ConsistencyCheck::AnyChecked() const {
  for (const auto& r : rows_)
    if (r.checked) return true;
  return false;
}

// The last-found and incomplete repairs run before the deletion of objects without adverts, so the
// objects they skip for lack of adverts can still be removed later in the same pass.
void ConsistencyCheck::RepairPass() {
  if (rows_[kSectionEmpty].checked) {
    Guarded("UPDATE IOZ_AddInfo SET Sectie='WONEN' where sectie is null or sectie=''");
    Guarded("UPDATE IOZ_txt SET [section]='WONEN' where [section] is null or [section]=''");
  }
  if (rows_[kLastFoundEmpty].checked) RepairLastFound();
  if (rows_[kObjectIncomplete].checked) RepairIncomplete();
  if (rows_[kObjectWithoutAdverts].checked)
    Guarded(
        "DELETE FROM IOZ_addinfo where UPPER(key) not in (select UPPER(place+street_nr) from "
        "ioz_txt)");
  if (rows_[kAdvertsWithoutObject].checked) RepairMissingObjects();
  if (rows_[kPictureEmpty].checked) Guarded("DELETE FROM IOZ_img where picture=null");
  if (rows_[kSoldOnWrong].checked) RepairSoldOn();
  // Recounts the checked rows so that the counts show what is left; a row that drops to zero loses
  // its check mark.
  CountPass();
}

// Each object without Last_Found_on gets the latest retrieval of its
// adverts. An object without adverts has no such date; it is left for the
// repair of objects without adverts rather than given a made-up one.
void ConsistencyCheck::RepairLastFound() {
  TQuery qry(db_, "qry");
  try {
    qry.SetSQL(
        "SELECT DISTINCT UPPER(ioz_txt.place+ioz_txt.street_nr) AS Expr1, "
        "Max(IOZ_txt.Retrieved_on) AS Expr2,IOZ_AddInfo.Last_Found_on FROM IOZ_AddInfo LEFT JOIN "
        "IOZ_txt ON UPPER(IOZ_AddInfo.Key) = UPPER(ioz_txt.place+ioz_txt.street_nr) where "
        "ioz_addinfo.last_found_on is null GROUP BY expr1, IOZ_AddInfo.Last_Found_on ");
    qry.Open();
  } catch (const std::exception& e) {
    NoteFailure(e);
    return;
  }
  for (qry.First(); !qry.Eof(); qry.Next()) {
    const TField& date = qry.FieldByName("Expr2");
    // A null maximum means that the LEFT JOIN found no advert for this object.
    if (date.IsNull()) continue;
    // Expr1 is upper case already, so it is compared to UPPER(key) as it stands.
    Guarded("UPDATE IOZ_AddInfo SET Last_Found_on='" + DateText(date) +
            "' WHERE UPPER(key)=" + QuoteLiteral(qry.FieldByName("Expr1").AsString()));
  }
}

// Objects without place and street get them, and their first retrieval,
// from their adverts; as above, an object without adverts is left alone.
void ConsistencyCheck::RepairIncomplete() {
  TQuery qry(db_, "qry");
  try {
    qry.SetSQL(
        "SELECT key,ioz_txt.place,ioz_txt.Street_nr, Min(IOZ_txt.Retrieved_on) AS Expr2 FROM "
        "IOZ_AddInfo LEFT JOIN IOZ_txt ON UPPER(IOZ_AddInfo.Key) = "
        "UPPER(ioz_txt.place+ioz_txt.street_nr) where ioz_addinfo.place is null and "
        "ioz_addinfo.street_nr is null GROUP BY ioz_txt.place,ioz_txt.Street_nr,key ");
    qry.Open();
  } catch (const std::exception& e) {
    NoteFailure(e);
    return;
  }
  for (qry.First(); !qry.Eof(); qry.Next()) {
    const TField& date = qry.FieldByName("Expr2");
    if (date.IsNull()) continue;
    // Grouping on the adverts' own spelling of place and street can give one object several rows
    // here; each one updates the same object, and the row that comes last is the one that stays.
    Guarded("UPDATE IOZ_AddInfo SET Place=" + QuoteLiteral(qry.FieldByName("place").AsString()) +
            ",Street_nr=" + QuoteLiteral(qry.FieldByName("street_nr").AsString()) +
            ",First_Retrieved='" + DateText(date) + "' WHERE UPPER(key)=UPPER(" +
            QuoteLiteral(qry.FieldByName("key").AsString()) + ")");
  }
}

void ConsistencyCheck::RepairMissingObjects() {
  TQuery qry(db_, "qry");
  TTable addinfo(db_, "ioz_addinfo");
  try {
    qry.SetSQL(
        "SELECT UPPER(place+street_nr) as key,max(retrieved_on) as last_found_on,place,street_nr, "
        "min(retrieved_on) as first_retrieved,[section] as sectie, max(retrieved_on) as changed_on "
        "FROM IOZ_txt where UPPER(place+street_nr) not in (select UPPER(key) from ioz_addinfo) "
        "group by key, place,street_nr,section");
    qry.Open();
    addinfo.Open();
  } catch (const std::exception& e) {
    NoteFailure(e);
    return;
  }
  for (qry.First(); !qry.Eof(); qry.Next()) {
    try {
      std::string place = qry.FieldByName("place").AsString();
      std::string street = qry.FieldByName("street_nr").AsString();
      auto copy = [&](int field, const char* from) {
        const TField& f = qry.FieldByName(from);
        if (!f.IsNull()) addinfo.Fields()[size_t(field)].SetAsDateTime(f.AsDateTime());
      };
      // Insert and Post are called per row, so a failed row is cancelled in the catch below and
      // the next row can start a fresh insert.
      addinfo.Insert();
      // By position, in the table's field order: Key, Last_Found_on,
      // WOZ_ObjectId, Place, Street_nr, ZipCode, First_Retrieved, Sectie,
      // Changed_on, Sold_On.
      auto& f = addinfo.Fields();
      // The key is place plus street as the adverts spell them, not in upper case.
      f[0].SetAsString(place + street);
      copy(1, "last_found_on");
      if (!qry.FieldByName("place").IsNull()) f[3].SetAsString(place);
      if (!qry.FieldByName("street_nr").IsNull()) f[4].SetAsString(street);
      copy(6, "first_retrieved");
      if (!qry.FieldByName("sectie").IsNull())
        f[7].SetAsString(qry.FieldByName("sectie").AsString());
      copy(8, "changed_on");
      addinfo.Post();
    } catch (const std::exception& e) {
      // A key that exists already (another spelling of the same object)
      // needs nothing; any other failure is reported after the pass.
      auto* engine = dynamic_cast<const EngineError*>(&e);
      if (!engine || engine->Code() != err::kDuplicateKey) NoteFailure(e);
      // Without Cancel the table would stay in insert state, and the next row's Insert would fail
      // as well.
      if (addinfo.State() == DataSetState::kInsert) addinfo.Cancel();
    }
  }
  addinfo.Close();
}

void ConsistencyCheck::RepairSoldOn() {
  TQuery qry(db_, "qry");
  try {
    qry.SetSQL(
        "select addinfo_id,MAX(ondate) as MaxOn from add_price group by addinfo_id except select "
        "key, sold_on from ioz_addinfo");
    qry.Open();
  } catch (const std::exception& e) {
    NoteFailure(e);
    return;
  }
  for (qry.First(); !qry.Eof(); qry.Next()) {
    // The id is put into upper case here and compared to UPPER(key), so the match ignores case.
    std::string id = QuoteLiteral(UpperText(qry.FieldByName("addinfo_id").AsString()));
    const TField& maxOn = qry.FieldByName("MaxOn");
    std::string date = maxOn.IsNull() ? std::string("NULL") : "'" + DateText(maxOn) + "'";
    // When the update fails it returns -1 rather than 0, so a failed update never leads to the
    // deletion below.
    int64_t changed = Guarded("UPDATE IOZ_AddInfo SET Sold_on=" + date + " WHERE UPPER(key)=" + id);
    // No object has this key, so its price rows belong to nothing and are deleted.
    if (changed == 0) Guarded("DELETE FROM ADD_Price WHERE UPPER(ADDINFO_ID)=" + id);
  }
}

}  // namespace kv::data
