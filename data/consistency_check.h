// The consistency check between adverts and objects: seven kinds of damage
// counted by SQL, and repaired for the kinds the person ticks. This is the
// dialog's state and logic without the dialog: the window binds its seven
// rows, the "Repareren starten" button and its repaint to this object.
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <string>

namespace kv {
class Database;
}

namespace kv::data {

class Prompts;

struct ConsistencyRow {
  std::string description;  // the read-only description box
  std::string countText = "0";
  bool checked = false;
  std::string checkCaption = "Repareren";
};

class ConsistencyCheck {
 public:
  static constexpr int kRows = 7;
  enum Row {
    kSectionEmpty,          // "Sectie niet ingevuld"
    kLastFoundEmpty,        // "Laatste keer gevonden niet ingevuld"
    kSoldOnWrong,           // "Verkocht niet ingevuld \ niet correct"
    kObjectIncomplete,      // "Onvolledige object melding"
    kObjectWithoutAdverts,  // "Geen advertentie wel object melding"
    kAdvertsWithoutObject,  // "Geen object melding wel advertentie(s)"
    kPictureEmpty           // "Lege foto's bij advertenties"
  };
  enum Mode { kReset = 1, kCount = 2, kRepair = 3 };

  ConsistencyCheck(Database& db, Prompts& prompts);

  std::array<ConsistencyRow, kRows>& Rows() { return rows_; }
  const ConsistencyRow& RowAt(Row row) const { return rows_[row]; }
  // Whether "Repareren starten" is enabled.
  bool RepairEnabled() const { return repairEnabled_; }
  void SetRepairEnabled(bool enabled) { repairEnabled_ = enabled; }

  // What each showing of the dialog does: every row ticked, the reset pass,
  // "Repareren starten" disabled.
  void Show();
  // "Controleren starten": the reset pass, then the count pass.
  void StartCheck();
  // "Repareren starten".
  void StartRepair() { RunConsistencyCheck(kRepair); }

  // One pass. A failure in the count pass ends it and is raised; in the
  // repair pass each statement is guarded on its own, and when any failed
  // the pass ends with a message saying how many and the first error.
  void RunConsistencyCheck(int mode);

  // Called after each row of the count pass, so the dialog can repaint.
  std::function<void()> OnRepaint;

 private:
  bool AnyChecked() const;
  void ResetPass();
  void CountPass();
  void RepairPass();
  int Count(Row row);
  int CountValue(const std::string& sql);
  // Runs one statement on qry2; the rows it changed, or -1 when it failed.
  int64_t Guarded(const std::string& sql);
  // Counts a failed repair step for the message at the end of the pass.
  void NoteFailure(const std::exception& e);
  void RepairLastFound();
  void RepairIncomplete();
  void RepairMissingObjects();
  void RepairSoldOn();

  Database& db_;
  Prompts& prompts_;
  std::array<ConsistencyRow, kRows> rows_;
  bool repairEnabled_ = false;
  int failures_ = 0;
  std::string firstFailure_;
};

}  // namespace kv::data
