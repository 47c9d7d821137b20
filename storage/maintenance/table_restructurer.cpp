/*
 * Rewrites a table into new files built from a TableSpec and swaps them in place of the current
 * ones. Restructure::Run opens the table, creates an empty table under a temporary name and copies
 * each record into it through CopyRows and CopyValue, converting values by way of their text where
 * the field types differ. It then flushes and syncs the new files before Swap makes backup copies
 * and exchanges the files. Any exception removes the temporary files. ReadTableSpec turns the
 * current files back into a TableSpec, which OptimizeTable feeds straight into RestructureTable to
 * rebuild the table as it is.
 */
#include "storage/maintenance/table_restructurer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/file_system.h"
#include "storage/engine/session.h"
#include "storage/engine/shared_table.h"
#include "storage/format/byte_io.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_case.h"
#include "storage/maintenance/file_copy.h"

namespace kv {

namespace {

// The files of the new table are made under this prefix; a leftover of a
// run that crashed is removed by the next run.
constexpr char kTempPrefix[] = "_kvalter_";

// Turns a stored index definition into an IndexSpec by naming each key field from its field
// number.
IndexSpec SpecOf(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields) {
  IndexSpec index;
  index.name = def.IndexName;
  for (uint8_t i = 0; i < def.KeyFieldCount; ++i) {
    uint16_t num = def.KeyFields[i];
    // Field numbers count from 1 into `fields`, and kRecordIdFieldNum stands for RecordID. A
    // number outside both gives an empty name.
    index.fields.push_back(num == kRecordIdFieldNum           ? "RecordID"
                          : num >= 1 && num <= fields.size() ? fields[num - 1u].FieldName
                                                             : "");
    index.descendingFields.push_back(def.KeyDescendingFields[i] != 0);
  }
  // The primary index on RecordID alone is what a table without a primary
  // key gets; say so the way a definition for CreateTable would.
  if (def.IndexName.empty() && index.fields.size() == 1 && index.fields[0] == "RecordID") {
    index.fields.clear();
    index.descendingFields.clear();
  }
  index.unique = def.KeyUnique != 0;
  index.caseInsensitive = def.KeyCaseInsensitive != 0;
  index.descending = def.KeyDescending != 0;
  index.compression = def.KeyCompressionType;
  index.noKeyStatistics = def.NoKeyStatistics != 0;
  return index;
}

bool IsIntegral(uint8_t type) {
  return type == ftSmallInt || type == ftWord || type == ftInteger || type == ftLargeInt;
}

// The longest text a string field keeps (Length characters; GUIDs too).
bool TextFits(const TFieldDefinition& to, std::string_view text) {
  // Trailing spaces are dropped except in fixed-length fields, so with Length 3 "ab  " fits as
  // "ab", while a fixed-length "abcd" does not fit. A text holding a NUL never fits.
  if (to.SubType != fstFixedChar) {
    size_t end = text.find_last_not_of(' ');
    text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
  }
  if (text.find('\0') != std::string_view::npos) return false;
  return text.size() <= to.Length;
}

[[noreturn]] void Unconvertible(const std::string& text, const TFieldDefinition& to) {
  throw EngineError(err::kInvalidValue, {text, to.FieldName});
}

// Puts a value, given as the text FieldAsText makes of the old field, into
// the new field; raises 20009 rather than store less than the text says.
void PutConverted(const TFieldDefinition& from, const TFieldDefinition& to, uint8_t* rec,
                  std::string text) {
  if (to.IsString()) {
    // Wide-character targets skip the length check and go straight to PutFieldText.
    if (to.SubType != fstWideChar && !TextFits(to, text)) Unconvertible(text, to);
    PutFieldText(to, rec, text);
    return;
  }
  if (to.DataType == ftBytes || to.DataType == ftVarBytes) {
    if (text.size() > to.Length) Unconvertible(text, to);
    PutFieldBytes(to, rec, text);
    return;
  }
  // Booleans count as 1 and 0 in every other type.
  if (from.DataType == ftBoolean) text.assign(1, text == "true" ? '1' : '0');
  if (PutFieldFromText(to, rec, text)) return;
  // A whole number held in a FLOAT or DECIMAL converts to an integral type.
  if (IsIntegral(to.DataType)) {
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // `*end == '\0'` requires strtod to have consumed the whole text, so "12abc" is refused.
    if (end && *end == '\0' && std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18 &&
        PutFieldFromText(to, rec, std::to_string(int64_t(d))))
      return;
  }
  Unconvertible(text, to);
}

class Restructure {
 public:
  Restructure(Database& db, std::string table, const AlterOptions& options,
              const AlterProgress& progress)
      : db_(db), table_(std::move(table)), options_(options), progress_(progress) {}

  // Refuses to run inside a transaction, on a missing table or on a read-only one before it
  // touches any file.
  void Run(const TableSpec& requested) {
    if (db_.InTransaction()) throw EngineError(err::kTransactionActive, {db_.Name()});
    if (!db_.TableExists(table_)) throw EngineError(err::kTableNotFound, {table_});
    old_ = db_.OpenTable(table_, false, true);
    if (old_->ReadOnly()) throw EngineError(err::kAccessDenied, {table_});
    Report(0);

    TableSpec target = requested;
    const TablePassword* current = old_->Data().Password();
    // With kKeepUnlessGiven, an empty password in the definition keeps the table's current one
    // when it has one.
    if (options_.password == AlterOptions::Password::kKeepUnlessGiven && target.password.empty() &&
        current)
      target.password = current->Text();
    const int32_t oldAutoInc = old_->Data().Header().LastAutoIncID;
    int32_t autoInc = oldAutoInc;
    // Values above 2147483647, kKeepLastAutoInc among them, are ignored. The counter never goes
    // down: with an old counter of 50, a request of 10 keeps 50 and a request of 100 gives 100.
    if (requested.lastAutoInc != kKeepLastAutoInc && requested.lastAutoInc <= 2147483647u)
      autoInc = std::max(oldAutoInc, int32_t(requested.lastAutoInc));
    // The counter goes into the new header directly after creation rather than through
    // CreateTable.
    target.lastAutoInc = 0;

    // The session opens the new files, and the table afterwards, with the
    // password it was given, as after CREATE TABLE ... ENCRYPTED WITH.
    if (!target.password.empty()) db_.GetSession().AddPassword(target.password);
    temp_ = std::string(kTempPrefix) + table_;
    // File by file: a run killed while it created or removed them can
    // have left an index or blob file without its data file.
    Env* env = db_.GetEnv();
    // Removes each leftover temporary file on its own, since a crashed run may have left only some
    // of them.
    for (auto& path : {db_.DataPath(temp_), db_.IndexPath(temp_), db_.BlobPath(temp_)})
      if (env->Exists(path)) env->Remove(path);
    db_.CreateTable(temp_, target);
    try {
      {
        // The inner block lets `fresh` go out of scope before Swap replaces the files.
        auto fresh = db_.OpenTable(temp_, false, true);
        fresh->Data().MutableHeader().LastAutoIncID = autoInc;
        CopyRows(*fresh);
        // Set after the copy so the new table carries on from the old RecordID counter.
        fresh->Data().MutableHeader().LastRecordID = old_->Data().Header().LastRecordID;
        fresh->FlushAll();
        fresh->SyncAll();
      }
      Swap();
    } catch (...) {
      // The temporary files are removed and the original error is rethrown, leaving the current
      // table untouched.
      RemoveTemp();
      throw;
    }
    old_.reset();
    Report(100);
  }

 private:
  // Calls the callback only when the percentage changes, so repeated values are sent once.
  void Report(int percent) {
    if (progress_ && percent != lastPercent_) progress_(percent);
    lastPercent_ = percent;
  }

  // For each new field, the current field it takes its values from; -1 for none.
  std::vector<int> SourceFields(const std::vector<TFieldDefinition>& fields) {
    std::vector<int> out;
    for (auto& f : fields) {
      std::string source = f.FieldName;
      for (auto& [to, from] : options_.renamedFields)
        if (UpperText(to) == UpperText(f.FieldName)) source = from;
      out.push_back(old_->Data().FieldIndex(source));
    }
    return out;
  }

  void CopyRows(SharedTable& fresh) {
    DataFile& in = old_->Data();
    DataFile& out = fresh.Data();
    IndexFile& index = fresh.Index();
    const auto& fields = out.Fields();
    const std::vector<int> sources = SourceFields(fields);
    const bool hashBlobs = out.Header().BlobFieldCount > 0;
    const uint32_t slots = in.SlotCount();
    std::vector<uint8_t> rec, row;
    for (uint32_t n = 1; n <= slots; ++n) {
      // Reports every 256 slots and stays at 99 or below until Run reports 100. With 1024 slots, n
      // = 512 reports 49.
      if (n % 256 == 0) Report(int(uint64_t(n) * 99 / slots));
      // Slots that ReadRecord does not return are skipped, so their numbers are not kept in the
      // new file.
      if (!old_->ReadRecord(n, rec)) continue;
      row = fresh.NewRecordBuffer();
      // The RecordID bytes are copied unchanged, so rows keep their identifiers.
      std::memcpy(row.data() + kRecordIdOffset, rec.data() + kRecordIdOffset, 4);
      for (size_t i = 0; i < fields.size(); ++i) {
        if (sources[i] >= 0)
          CopyValue(n, rec, size_t(sources[i]), fresh, fields[i], row);
        else if (fields[i].IsBlob())
          PutBlobRef(fields[i], row.data(), 0, 0, false);
      }
      // A null AUTOINC value is filled from the counter. Every value, filled or copied, is noted
      // so that the counter covers it.
      for (auto& f : fields) {
        if (!f.IsAutoInc()) continue;
        if (FieldIsNull(f, row.data())) PutFieldInt(f, row.data(), out.NextAutoInc());
        out.NoteAutoIncValue(int32_t(GetFieldInt(f, row.data())));
      }
      const int32_t id = GetI32(row.data() + kRecordIdOffset);
      std::vector<std::vector<uint8_t>> keys;
      // Slot 0 and 1..IndexCount are all keyed before the record is allocated, so a duplicate in a
      // unique index throws before anything of this row is written.
      for (int slot = 0; slot <= index.IndexCount(); ++slot) {
        keys.push_back(index.BuildKey(slot, row.data(), id));
        if (index.Definition(slot).KeyUnique && index.HasKey(slot, keys.back()))
          throw EngineError(err::kDuplicateKey, {index.DisplayName(slot), table_});
      }
      const uint32_t at = out.AllocateRecord();
      row[kRecordStatusOffset] = kRecordActive;
      PutU32(row.data() + kRecordNoOffset, at);
      // The hash is computed once the row is complete, after its status and RecordNo are set.
      auto hash = ComputeRecordHash(fields, row.data(), row.size(), hashBlobs);
      std::memcpy(row.data() + kRecordHashOffset, hash.data(), hash.size());
      out.WriteRecord(at, row.data());
      ++out.MutableHeader().RecordCount;
      for (int slot = 0; slot <= index.IndexCount(); ++slot)
        index.InsertKey(slot, keys[size_t(slot)], int32_t(at));
    }
  }

  void CopyValue(uint32_t n, std::vector<uint8_t>& rec, size_t source, SharedTable& fresh,
                 const TFieldDefinition& to, std::vector<uint8_t>& row) {
    const TFieldDefinition& from = old_->Data().Fields()[source];
    // A null non-BLOB source gives null. BLOB sources go on, and their empty content is handled
    // below.
    if (FieldIsNull(from, rec.data()) && !from.IsBlob()) {
      SetFieldNull(to, row.data());
      return;
    }
    // A BLOB on either side goes through raw content: the BLOB is read, or the old field's text is
    // taken. Empty content becomes an empty reference or a null field.
    if (from.IsBlob() || to.IsBlob()) {
      std::vector<uint8_t> content;
      if (from.IsBlob())
        content = old_->ReadBlob(int(source), n, rec);
      else {
        std::string text = FieldAsText(from, rec.data());
        content.assign(text.begin(), text.end());
      }
      if (to.IsBlob()) {
        int32_t block = 0, signature = 0;
        if (!content.empty()) {
          // Each non-empty BLOB gets a fresh signature, and the content is written with the new
          // field's compression.
          signature = fresh.Data().NextBlobSignature();
          block = fresh.Blob()->Write(0, signature, to.Compression, content.data(), content.size());
        }
        PutBlobRef(to, row.data(), block, signature, !content.empty());
      } else if (content.empty()) {
        SetFieldNull(to, row.data());
      } else {
        PutConverted(from, to, row.data(), std::string(content.begin(), content.end()));
      }
      return;
    }
    // Identical definitions copy the stored bytes, DataSize plus one, without any conversion.
    if (from.DataType == to.DataType && from.SubType == to.SubType && from.Length == to.Length &&
        from.Decimals == to.Decimals && from.CharCase == to.CharCase) {
      std::memcpy(row.data() + to.Offset, rec.data() + from.Offset, 1u + to.DataSize);
      return;
    }
    PutConverted(from, to, row.data(), FieldAsText(from, rec.data()));
  }

  // The new files replace the current ones; the current ones are still
  // locked by this process, so no session writes to them meanwhile.
  void Swap() {
    Env* env = db_.GetEnv();
    const std::string base = JoinPath(db_.Directory(), table_);
    // When a current file is missing, an older backup of it is removed, so the backups all come
    // from this run.
    if (!options_.suppressBackups) {
      const std::pair<std::string, std::string> copies[] = {
          {db_.DataPath(table_), base + Engine().TableDataBackupExtension},
          {db_.IndexPath(table_), base + Engine().TableIndexBackupExtension},
          {db_.BlobPath(table_), base + Engine().TableBlobBackupExtension},
      };
      for (auto& [current, backup] : copies) {
        if (env->Exists(current))
          CopyWholeFile(env, current, backup);
        else if (env->Exists(backup))
          env->Remove(backup);
      }
    }
    const std::string freshBlob = db_.BlobPath(temp_);
    // A new table without a BLOB file passes an empty path for it.
    db_.SwapTableFiles(table_, {{db_.IndexPath(table_), db_.IndexPath(temp_)},
                                {db_.BlobPath(table_), env->Exists(freshBlob) ? freshBlob : ""},
                                {db_.DataPath(table_), db_.DataPath(temp_)}});
  }

  void RemoveTemp() {
    Env* env = db_.GetEnv();
    try {
      for (auto& path : {db_.DataPath(temp_), db_.IndexPath(temp_), db_.BlobPath(temp_)})
        if (env->Exists(path)) env->Remove(path);
    } catch (...) {
      // The leftover is removed by the next restructure of the table.
    }
  }

  Database& db_;
  std::string table_;
  const AlterOptions& options_;
  const AlterProgress& progress_;
  std::shared_ptr<SharedTable> old_;
  std::string temp_;
  int lastPercent_ = -1;
};

}  // namespace

TableSpec ReadTableSpec(Database& db, const std::string& table) {
  auto shared = db.OpenTable(table, true, false);
  TableSpec spec;
  const DataFile& data = shared->Data();
  const TDataHeader& h = data.Header();
  spec.fields = data.Fields();
  IndexFile& index = shared->Index();
  spec.primary = SpecOf(index.Definition(0), spec.fields);
  for (int slot = 1; slot <= index.IndexCount(); ++slot)
    spec.indexes.push_back(SpecOf(index.Definition(slot), spec.fields));
  spec.description = h.Description;
  spec.indexPageSize = uint32_t(h.IndexPageSize);
  // We create blocks in multiples of 8 only; another writer's size is
  // rounded up when the table is rewritten (every blob is copied anyway).
  spec.blobBlockSize = (uint32_t(h.BlobBlockSize) + 7) / 8 * 8;
  spec.localeId = h.LocaleID;
  spec.userMajorVersion = h.UserMajorVersion;
  spec.userMinorVersion = h.UserMinorVersion;
  // A negative counter is clamped to 0.
  spec.lastAutoInc = uint32_t(std::max(0, h.LastAutoIncID));
  return spec;
}

void RestructureTable(Database& db, const std::string& table, const TableSpec& definition,
                      const AlterOptions& options, const AlterProgress& progress) {
  Restructure(db, table, options, progress).Run(definition);
}

void OptimizeTable(Database& db, const std::string& table, const AlterProgress& progress) {
  TableSpec spec = ReadTableSpec(db, table);
  // Keeps the current AUTOINC counter. With the default options the empty password in the spec
  // keeps the table's encryption.
  spec.lastAutoInc = kKeepLastAutoInc;
  RestructureTable(db, table, spec, {}, progress);
}

}  // namespace kv
