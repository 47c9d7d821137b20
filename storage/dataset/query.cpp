/*
 * Carries out TQuery's dataset calls against whichever of four result forms is open: a server
 * query (remote_), a LiveCursor over a live result, canned rows in memory, or a read-only TTable
 * over a canned result table. Each Do* method tests them in that order, so the server path wins
 * whenever remote_ exists. Run executes the prepared text with the bound parameters and keeps the
 * plan, rows affected and result, and DoOpen then builds fields_ from whichever form came back. On
 * a server, writes to a live result go through a TTable opened on the one table of the SELECT:
 * RemoteRowOf finds and checks the row, the write is made, and RemoteReload runs the statement
 * again and finds the row. Master-detail links reopen the query through a listener that
 * SetDataSource installs on the master.
 */
#include "storage/dataset/query.h"

#include <atomic>

#include "storage/dataset/live_cursor.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/format/win1252_case.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_query.h"
#include "storage/remote/remote_session.h"
#include "storage/sql/ast/select_statement.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/execution/memory_result.h"
#include "storage/sql/execution/prepared_script.h"
#include "storage/sql/lexer.h"
#include "storage/sql/parser.h"

namespace kv {

namespace {

// A process-wide tally. Relaxed order is enough because nothing else is ordered by it. Run and a
// live refresh add to it.
std::atomic<uint64_t> statementsRun{0};

// The parameter names of a text, in order of first use. The lexer is
// enough: a parameter is a token of its own wherever it stands.
std::vector<std::string> ParameterNames(const std::string& text) {
  std::vector<std::string> names;
  // Names are compared without regard to case, so ":a" and ":A" give one entry, spelled as at its
  // first use.
  for (const auto& t : sql::Lexer(text).Tokenize()) {
    if (t.type != sql::TokenType::kParameter) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || UpperText(n) == UpperText(t.text);
    if (!seen) names.push_back(t.text);
  }
  return names;
}

}  // namespace

void TParam::SetValueText(const std::string& text, uint8_t typeIfNone) {
  // The type is set only when the parameter has none yet, so a type set earlier survives a
  // master's value of another type.
  if (type_ == 0) type_ = typeIfNone;
  // An empty field value is NULL, as the engine stores it.
  value_ = text.empty() ? sql::SqlValue::Null() : sql::SqlValue::String(text);
}

TQuery::TQuery(Database& db, std::string name) : TDataSet(std::move(name)), db_(db) {
  // remote_ exists only on a server database, and its presence is what sends every later call down
  // the server path.
  if (db_.Remote()) remote_ = std::make_unique<remote::TRemoteQuery>(*db_.Remote(), name_);
}

TQuery::~TQuery() {
  // A destructor must not throw, so a failing Close is swallowed. Release then still frees
  // whatever results remain.
  try {
    Close();
  } catch (...) {
  }
  Release();
  // The weak life token tells whether the master is already destroyed, so a dead master is never
  // called.
  if (master_ && !masterAlive_.expired()) master_->RemoveListener(this);
}

void TQuery::SetSQL(std::string text) {
  // The open result is closed before the text changes. The parsed script is kept when the text is
  // unchanged.
  Close();
  if (remote_) remote_->SetSQL(text);
  if (text != sql_) prepared_.reset();
  sql_ = std::move(text);
  std::vector<TParam> next;
  for (const auto& name : ParameterNames(sql_)) {
    TParam p(name);
    // Every old parameter whose name matches is copied whole, including its type, value and old
    // spelling. When several match, the last one wins.
    for (const auto& old : params_)
      if (UpperText(old.Name()) == UpperText(name)) p = old;
    next.push_back(p);
  }
  params_ = std::move(next);
}

TParam& TQuery::ParamByName(const std::string& name) {
  for (auto& p : params_)
    if (UpperText(p.Name()) == UpperText(name)) return p;
  throw EngineError(err::kSqlExecution, {"Parameter '" + name + "' not found"});
}

sql::ParameterList TQuery::BoundParams() const {
  sql::ParameterList out;
  for (const auto& p : params_) out.push_back(sql::Parameter{p.Name(), p.DataType(), p.Value()});
  return out;
}

void TQuery::SetDataSource(TDataSource* master) {
  if (master_ && !masterAlive_.expired()) master_->RemoveListener(this);
  master_ = master;
  // Kept alongside the raw pointer, so that later code can tell the master is gone before it calls
  // into it.
  masterAlive_ = master ? master->LifeToken() : std::weak_ptr<void>();
  if (!master_) return;
  master_->AddListener(this, [this](TDataSet&) {
    // Nothing happens while this query is being edited or inserted into, or while it is closed. It
    // reopens only when a linked value really changed, so moving between master rows with the same
    // values does not run the statement again.
    if (!Active() || State() != DataSetState::kBrowse) return;
    if (!TakeMasterValues()) return;
    Close();
    Open();
  });
}

bool TQuery::TakeMasterValues() {
  if (!master_ || masterAlive_.expired() || !master_->DataSet()) return false;
  TDataSet& master = *master_->DataSet();
  // With no current row (empty or closed master), every linked parameter gets empty text, which
  // SetValueText turns into NULL.
  bool current = master.Active() && !(master.Eof() && master.Bof());
  bool changed = false;
  for (auto& p : params_) {
    // linked_ holds upper-cased names, so a parameter stays linked whatever case the master's
    // field uses.
    std::string key = UpperText(p.Name());
    TField* f = master.Active() ? master.FindField(p.Name()) : nullptr;
    if (f) linked_.insert(key);
    // A closed master has no row: its linked parameters become NULL.
    if (!f && (master.Active() || !linked_.count(key))) continue;
    std::string text = f && current && !f->IsNull() ? f->AsString() : std::string();
    sql::SqlValue before = p.Value();
    uint8_t typeBefore = p.DataType();
    // BLOB fields and fields that are missing pass string as the type. A type the parameter
    // already has is kept.
    p.SetValueText(text, !f || f->DataType() == ftBlob ? uint8_t(ftString) : f->DataType());
    // A change counts when the type, the NULL state or the text differs. For example, NULL to ""
    // counts, because the NULL state changes.
    if (p.DataType() != typeBefore || before.IsNull() != p.Value().IsNull() ||
        before.AsText() != p.Value().AsText())
      changed = true;
  }
  return changed;
}

sql::PreparedScript& TQuery::Prepared() {
  if (sql_.empty()) throw EngineError(err::kSqlExecution, {"No SQL statement available"});
  // Made lazily. SetSQL drops it when the text changes.
  if (!prepared_) prepared_ = std::make_unique<sql::PreparedScript>(db_, sql_);
  return *prepared_;
}

void TQuery::Prepare() {
  if (remote_) {
    // The server checks the names when the text runs; here only the text.
    if (sql_.empty()) throw EngineError(err::kSqlExecution, {"No SQL statement available"});
    // The answer is not used. Only the parse of the text matters here.
    sql::Executor::ReturnsRows(sql_);
    return;
  }
  // Binding with the current parameters checks the names, tables and parameters of a SELECT
  // without running it.
  Prepared().Bind(BoundParams());
}

uint64_t TQuery::StatementsRun() {
  return statementsRun.load(std::memory_order_relaxed);
}

std::string TQuery::RemoteLiveTable(const std::string& sql) {
  std::vector<sql::StatementPtr> script = sql::ParseScript(sql);
  // An empty name means the server result is read-only. Only one plain SELECT of one table, with
  // no DISTINCT, TOP, INTO, join, grouping or HAVING, gets a table name.
  if (script.size() != 1 || script[0]->type != sql::StatementType::kSelect) return {};
  const sql::QueryNode* node = script[0]->Cast<sql::SelectStatement>().query.get();
  if (node->nodeType != sql::QueryNodeType::kSelect) return {};
  const auto& select = node->Cast<sql::SelectNode>();
  if (select.distinct || select.top || select.into || !select.from || !select.joins.empty() ||
      !select.groupBy.empty() || select.having)
    return {};
  // The session's in-memory tables are not the server's to write.
  if (UpperText(select.from->table.text).rfind("\\MEMORY\\", 0) == 0) return {};
  return select.from->table.text;
}

namespace {

// Whether a result's field and a table's field hold their values alike,
// so the bytes of one are the other's. BLOB fields hold references.
bool SameValueLayout(const TFieldDefinition& a, const TFieldDefinition& b) {
  // When the layouts match, a field's bytes can be copied or compared directly between a result
  // record and a table record, over DataSize + 1 bytes from each field's Offset.
  return !a.IsBlob() && !b.IsBlob() && a.DataType == b.DataType && a.DataSize == b.DataSize;
}

std::string ValueText(TField& f) {
  return f.IsNull() ? std::string() : f.AsString();
}

}  // namespace

std::unique_ptr<TTable> TQuery::RemoteRowOf(const std::vector<uint8_t>& record) {
  auto table = std::make_unique<TTable>(db_, remoteTable_);
  table->Open();
  // The key as the record holds it (an edit may have changed the fields).
  std::vector<uint8_t> edited = std::move(Buffer());
  // The record is swapped into the buffer for a moment, so that FindField reads the key from
  // `record` rather than from the fields as edited. The edited bytes are put back right after.
  Buffer() = record;
  std::vector<std::string> key;
  bool complete = true;
  for (uint16_t num : table->KeyFieldNumbers()) {
    // Key field numbers are 1-based. A number outside the table's fields counts as a missing key
    // field.
    TField* f = num >= 1 && num <= table->Fields().size()
                    ? FindField(table->Fields()[num - 1u].FieldName())
                    : nullptr;
    if (!f) complete = false;
    if (f) key.push_back(ValueText(*f));
  }
  Buffer() = std::move(edited);
  // Without every field of the table's key the row cannot be found.
  if (!complete || key.empty()) throw EngineError(err::kReadOnly, {name_});
  // The row is found by the key's text values. When no row matches, another user changed or
  // deleted it.
  if (!table->FindKey(key)) throw EngineError(err::kRecordChanged, {remoteTable_});
  // Written over only as it was read: a change by another user meanwhile
  // is not lost silently.
  for (size_t i = 0; i < fields_.size(); ++i) {
    const TFieldDefinition& mine = Definition(int(i));
    TField* theirs = table->FindField(mine.FieldName);
    // Fields whose layout differs, and BLOBs, cannot be compared byte for byte here, so they are
    // skipped.
    if (!theirs || !SameValueLayout(mine, theirs->Definition())) continue;
    const TFieldDefinition& t = theirs->Definition();
    if (!std::equal(record.begin() + mine.Offset, record.begin() + mine.Offset + 1 + mine.DataSize,
                    table->Buffer().begin() + t.Offset))
      throw EngineError(err::kRecordChanged, {remoteTable_});
  }
  // A BLOB about to be replaced is compared by its contents.
  for (const auto& changed : remoteBlobs_) {
    int field = changed.first;  // clang 14 cannot capture a structured binding
    TField* theirs = table->FindField(Definition(field).FieldName);
    if (!theirs || !theirs->Definition().IsBlob()) continue;
    std::vector<uint8_t> before;
    // Read through RemoteStep, so a reconnect reruns the statement and the read is tried again.
    RemoteStep([&] {
      before = remote_->ReadBlob(field);
      return true;
    });
    if (before != table->ReadBlob(theirs->Index()))
      throw EngineError(err::kRecordChanged, {remoteTable_});
  }
  // The table is returned standing on the checked row, ready for the caller's Edit or Delete.
  return table;
}

void TQuery::RemoteReload(const std::vector<std::string>& keyFields,
                          const std::vector<std::string>& key, int64_t position) {
  RemoteRun();
  if (!keyFields.empty()) {
    // The first row whose key fields all match by text is taken, and the scan stops there.
    for (bool ok = remote_->DoFirst(); ok; ok = remote_->DoNext()) {
      bool match = true;
      for (size_t i = 0; i < keyFields.size() && match; ++i) {
        TField* f = FindField(keyFields[i]);
        match = f && ValueText(*f) == key[i];
      }
      if (match) return;
    }
  }
  // Falls back to the same 0-based position, clamped to the first row, else to the last row.
  // Example: deleting the fifth of five rows at position 4 tries row 5 of four, fails, and lands
  // on row 4.
  if (!remote_->DoSetRecNo(uint32_t(std::max<int64_t>(position, 0) + 1)).value_or(false))
    remote_->DoLast();
}

void TQuery::RemoteRun() {
  remote_->Params() = params_;
  // Also set before the open, so that if DoOpen throws, the stored value still names the
  // connection that was tried.
  remoteGeneration_ = db_.Remote()->Session().Generation();
  remote_->DoOpen();
  // The value after the open is what RemoteStep compares, since it names the connection the new
  // result belongs to.
  remoteGeneration_ = db_.Remote()->Session().Generation();
  rowsAffected_ = remote_->RowsAffected();
}

bool TQuery::RemoteStep(const std::function<bool()>& step) {
  remote::RemoteSession& link = db_.Remote()->Session();
  try {
    return step();
  } catch (const EngineError&) {
    // On the same connection the error is real and passes on. Only a reconnect leads to a rerun.
    if (link.Generation() == remoteGeneration_) throw;
  }
  // pos_ is 0-based, and a negative value means no row, in which case the rerun stays on the
  // server's own position.
  int64_t row = remote_->pos_;
  RemoteRun();
  if (row >= 0) remote_->DoSetRecNo(uint32_t(row + 1));
  // The second try is not guarded: a second failure propagates.
  return step();
}

void TQuery::Run() {
  // Counted before executing, so a statement that fails still counts as run.
  statementsRun.fetch_add(1, std::memory_order_relaxed);
  sql::PreparedScript& prepared = Prepared();
  sql::ExecuteOptions options;
  options.maxRowCount = maxRowCount_;
  options.requestLive = requestLive_;
  options.memoryResults = true;
  if (OnQueryProgress) {
    // A live result keeps this for its refreshes; the handler may be gone
    // by then.
    options.progress = [this](int percent) {
      bool abort = false;
      if (OnQueryProgress) OnQueryProgress(*this, percent, abort);
      return !abort;
    };
  }
  sql::StatementResult r = prepared.Execute(BoundParams(), options);
  rowsAffected_ = r.rowsAffected;
  plan_ = r.plan;
  result_ = std::move(r.result);
  memory_ = std::move(r.memory);
  memoryPos_ = 0;
  if (r.live) live_ = std::make_unique<LiveCursor>(std::move(r.live), name_);
}

void TQuery::ExecSQL() {
  Close();
  // Master values are taken even when unchanged, so ExecSQL always runs with the master's current
  // row.
  TakeMasterValues();
  if (remote_) {
    remote_->Params() = params_;
    remote_->ExecSQL();
    rowsAffected_ = remote_->RowsAffected();
    return;
  }
  Run();
  // Any rows a SELECT in the text produced are dropped at once.
  Release();
}

void TQuery::Release() {
  // The server's result is closed there with it.
  if (remote_) remote_->SetResult(nullptr);
  // Each result form is dropped, so a later DoOpen starts with none of them set.
  live_.reset();
  memory_.reset();
  table_.reset();
  result_.reset();
}

void TQuery::DoOpen() {
  // Open is for rows: a text that changes data but selects nothing is
  // refused before it runs (ExecSQL runs it).
  if (remote_) {
    // Parsed here too, so a text that selects nothing is refused before
    // the server runs it.
    if (!sql_.empty() && !sql::Executor::ReturnsRows(sql_))
      throw EngineError(err::kSqlExecution, {"The SQL statement does not return a result set"});
    TakeMasterValues();
    RemoteRun();
    remoteTable_ = requestLive_ ? RemoteLiveTable(sql_) : std::string();
    fields_.clear();
    for (size_t i = 0; i < remote_->Fields().size(); ++i) fields_.emplace_back(this, int(i));
    return;
  }
  // Empty text passes this check and is refused in Run by Prepared.
  if (!sql_.empty() && !Prepared().ReturnsRows())
    throw EngineError(err::kSqlExecution, {"The SQL statement does not return a result set"});
  TakeMasterValues();
  Run();
  // A text can pass ReturnsRows and still leave no result, for example when its SELECT feeds an
  // INTO. That is refused here too.
  if (!result_ && !live_ && !memory_)
    throw EngineError(err::kSqlExecution, {"The SQL statement does not return a result set"});
  size_t count = 0;
  if (live_) {
    count = live_->Fields().size();
  } else if (memory_) {
    count = memory_->Fields().size();
  } else {
    // The canned result table is opened read-only. If opening it fails, the results are released
    // so that no half-open query remains.
    try {
      table_ = std::make_unique<TTable>(result_->GetDatabase(), result_->Name());
      table_->SetReadOnly(true);
      table_->Open();
    } catch (...) {
      Release();
      throw;
    }
    count = table_->Fields().size();
  }
  fields_.clear();
  // Each field holds only its index. Values are read through Buffer and Definition from whichever
  // form is open.
  for (size_t i = 0; i < count; ++i) fields_.emplace_back(this, int(i));
}

void TQuery::DoClose() {
  fields_.clear();
  remoteTable_.clear();
  remoteBlobs_.clear();
  Release();
}

bool TQuery::DoFirst() {
  if (remote_) return RemoteStep([this] { return remote_->DoFirst(); });
  if (live_) return live_->First();
  if (memory_) return MemoryMove(0);
  table_->First();
  return !table_->Eof();
}

std::optional<bool> TQuery::DoLocate(const std::function<bool()>& currentMatches,
                                     const std::vector<int>& fields) {
  // Only a live result searches here. std::nullopt leaves the search to the caller.
  if (live_) return live_->FindFirst(currentMatches, fields);
  return std::nullopt;
}

std::optional<bool> TQuery::DoSetRecNo(uint32_t recNo) {
  if (remote_) return RemoteStep([&] { return *remote_->DoSetRecNo(recNo); });
  // recNo is 1-based. A recNo of 0 becomes a position beyond any row, so the move fails.
  if (live_) return live_->MoveTo(recNo - 1);
  if (memory_) return MemoryMove(recNo - 1);
  return std::nullopt;
}

std::optional<uint64_t> TQuery::DoBookmark() {
  if (!HasCurrent()) return std::nullopt;
  if (remote_) return remote_->DoBookmark();
  // A live bookmark is the table record number, so it survives refreshes. In memory it is the row
  // index, and in a canned table the physical record.
  if (live_) return live_->RecordNo();
  if (memory_) return memoryPos_;
  return table_->PhysicalRecordNo();
}

bool TQuery::DoGotoBookmark(uint64_t mark) {
  if (remote_) return RemoteStep([&] { return remote_->DoGotoBookmark(mark); });
  if (live_) return live_->MoveToRecord(uint32_t(mark));
  if (memory_) return MemoryMove(size_t(mark));
  return table_->GotoPhysicalRecord(uint32_t(mark));
}

bool TQuery::DoLast() {
  if (remote_) return RemoteStep([this] { return remote_->DoLast(); });
  if (live_) return live_->Last();
  // With no rows, the index wraps to SIZE_MAX and MemoryMove returns false.
  if (memory_) return MemoryMove(memory_->RowCount() - 1);
  table_->Last();
  return !table_->Bof();
}

bool TQuery::DoNext() {
  if (remote_) return RemoteStep([this] { return remote_->DoNext(); });
  if (live_) return live_->Next();
  if (memory_) return MemoryMove(memoryPos_ + 1);
  table_->Next();
  return !table_->Eof();
}

bool TQuery::DoPrior() {
  if (remote_) return RemoteStep([this] { return remote_->DoPrior(); });
  if (live_) return live_->Prior();
  // The guard keeps position 0 from wrapping around to SIZE_MAX.
  if (memory_) return memoryPos_ > 0 && MemoryMove(memoryPos_ - 1);
  table_->Prior();
  return !table_->Bof();
}

bool TQuery::MemoryMove(size_t row) {
  // A move past either end stays on the row it started from.
  if (row >= memory_->RowCount()) {
    // The exception is a query standing on no row: it falls to the first row. Example: with 3 rows
    // at position 3, MemoryMove(3) sets the position to 0 and returns false.
    if (memoryPos_ >= memory_->RowCount() && memory_->RowCount()) memoryPos_ = 0;
    return false;
  }
  memoryPos_ = row;
  return true;
}

bool TQuery::HasCurrent() const {
  if (remote_) return remote_->HasCurrent();
  if (live_) return live_->Valid();
  if (memory_) return memoryPos_ < memory_->RowCount();
  // Physical record 0 means the canned table stands on no record.
  return table_ && table_->PhysicalRecordNo() != 0;
}

uint32_t TQuery::RecordCount() {
  CheckActive();
  if (remote_) return remote_->RecordCount();
  if (memory_) return uint32_t(memory_->RowCount());
  return live_ ? live_->Count() : table_->RecordCount();
}

uint32_t TQuery::RecNo() {
  CheckActive();
  if (remote_) return remote_->RecNo();
  if (memory_) return memoryPos_ < memory_->RowCount() ? uint32_t(memoryPos_ + 1) : 0;
  return live_ ? live_->Position() : table_->RecNo();
}

std::vector<uint8_t>& TQuery::Buffer() {
  if (remote_) return remote_->Buffer();
  if (live_) return live_->Buffer();
  // With no current row, the shared empty vector stands in for the buffer.
  if (memory_) return memoryPos_ < memory_->RowCount() ? memory_->Row(memoryPos_) : empty_;
  return table_ ? table_->Buffer() : empty_;
}

const TFieldDefinition& TQuery::Definition(int field) const {
  if (remote_) return remote_->Definition(field);
  // at() throws std::out_of_range for a field index outside the result.
  if (live_) return live_->Fields().at(size_t(field));
  if (memory_) return memory_->Fields().at(size_t(field));
  if (!table_) throw EngineError(err::kDatasetClosed, {name_});
  return table_->Definition(field);
}

std::vector<uint8_t> TQuery::ReadBlob(int field) {
  if (remote_) {
    auto it = remoteBlobs_.find(field);
    // A BLOB set during the edit is returned before the server is asked for it.
    if (it != remoteBlobs_.end()) return it->second;
    // A row being inserted has no stored BLOB on the server yet.
    if (State() == DataSetState::kInsert) return {};
    std::vector<uint8_t> content;
    RemoteStep([&] {
      content = remote_->ReadBlob(field);
      return true;
    });
    return content;
  }
  if (live_) return live_->ReadBlob(field, State() == DataSetState::kInsert);
  if (memory_) return memory_->Blob(memoryPos_, field);
  return table_ ? table_->ReadBlob(field) : std::vector<uint8_t>();
}

void TQuery::SetBlob(int field, std::vector<uint8_t> content) {
  // On a writable server result, BLOBs are held until DoPost writes them.
  if (remote_ && !remoteTable_.empty()) {
    remoteBlobs_[field] = std::move(content);
    return;
  }
  if (!live_) throw EngineError(err::kReadOnly, {name_});
  live_->SetBlob(field, std::move(content));
}

void TQuery::DoEdit() {
  if (remote_ && !remoteTable_.empty()) {
    // A copy of the record as read, so RemoteRowOf can find the row and compare it even after the
    // fields are edited.
    remoteOriginal_ = Buffer();
    remoteBlobs_.clear();
    return;
  }
  if (!live_) throw EngineError(err::kReadOnly, {name_});
  live_->Edit();
}

void TQuery::DoInsert() {
  if (remote_ && !remoteTable_.empty()) {
    // Every field empty; the server fills in what the table makes itself.
    remoteOriginal_.clear();
    remoteBlobs_.clear();
    // The buffer becomes zero bytes of the result's record size, or empty when there is no result.
    Buffer().assign(remote_->result_ ? remote_->result_->RecordSize() : 0, 0);
    return;
  }
  if (!live_) throw EngineError(err::kReadOnly, {name_});
  live_->Insert();
}

void TQuery::DoDelete() {
  if (remote_ && !remoteTable_.empty()) {
    // Copied, because RemoteRowOf swaps the buffer while it reads the key.
    const std::vector<uint8_t> current = Buffer();
    std::unique_ptr<TTable> row = RemoteRowOf(current);
    int64_t position = remote_->pos_;
    row->Delete();
    // The table is closed before the statement runs again.
    row.reset();
    RemoteReload({}, {}, position);
    return;
  }
  if (!live_) throw EngineError(err::kReadOnly, {name_});
  live_->Delete();
}

void TQuery::DoPost(bool inserting) {
  if (remote_ && !remoteTable_.empty()) {
    std::unique_ptr<TTable> row;
    if (inserting) {
      row = std::make_unique<TTable>(db_, remoteTable_);
      row->Open();
      row->Insert();
    } else {
      // The row is located by the record as it was read when the edit began, not as edited.
      row = RemoteRowOf(remoteOriginal_);
      row->Edit();
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
      const TFieldDefinition& mine = Definition(int(i));
      TField* theirs = row->FindField(mine.FieldName);
      if (!theirs) continue;
      auto blob = remoteBlobs_.find(int(i));
      if (blob != remoteBlobs_.end()) {
        row->SetBlob(theirs->Index(), blob->second);
        continue;
      }
      // Fields whose layout differs from the table's are left as the table has them.
      if (!SameValueLayout(mine, theirs->Definition())) continue;
      const TFieldDefinition& t = theirs->Definition();
      std::copy(Buffer().begin() + mine.Offset, Buffer().begin() + mine.Offset + 1 + mine.DataSize,
                row->Buffer().begin() + t.Offset);
    }
    int64_t position = remote_->pos_;
    row->Post();
    // Stay on the row as stored, found by its key.
    std::vector<std::string> keyFields, key;
    // The key is read back from the table's row after Post, so values the server filled in are
    // included.
    for (uint16_t num : row->KeyFieldNumbers()) {
      if (num < 1 || num > row->Fields().size()) continue;
      TField& f = row->Fields()[num - 1u];
      keyFields.push_back(f.FieldName());
      key.push_back(ValueText(f));
    }
    row.reset();
    remoteBlobs_.clear();
    RemoteReload(keyFields, key, position);
    return;
  }
  if (live_) live_->Post(inserting);
}

void TQuery::DoCancel() {
  if (remote_) {
    // Back to the record as the result holds it.
    remoteBlobs_.clear();
    int64_t position = remote_->pos_;
    // Moving again to the same row reads its stored values back into the buffer. With no row, the
    // buffer is cleared to zeros.
    if (position < 0 || !remote_->DoSetRecNo(uint32_t(position + 1)).value_or(false))
      Buffer().assign(Buffer().size(), 0);
    return;
  }
  if (live_) live_->Cancel();
}

bool TQuery::DoRefresh() {
  if (remote_) {
    // The statement runs again; the query stays at the same position as
    // far as the new rows reach.
    int64_t row = remote_->pos_;
    RemoteRun();
    // Falls back to the last row when the new result is shorter.
    if (row >= 0 && remote_->DoSetRecNo(uint32_t(row + 1)).value_or(false)) return true;
    return remote_->DoLast();
  }
  if (live_) {
    statementsRun.fetch_add(1, std::memory_order_relaxed);
    bool ok = live_->Refresh();
    // A live refresh can choose another plan, so the plan is taken again.
    plan_ = live_->Plan();
    return ok;
  }
  // A canned result is made again by running the statement, staying at
  // the same position as far as the new rows reach.
  uint32_t position = memory_ ? uint32_t(memoryPos_ + 1) : table_ ? table_->RecNo() : 0;
  Release();
  try {
    // DoOpen takes the master values again and runs the statement, which also counts it.
    DoOpen();
  } catch (...) {
    // Without a result there is nothing to stand on: the query is closed.
    fields_.clear();
    Release();
    // The state is set directly, because DoClose has already been done by hand.
    state_ = DataSetState::kInactive;
    eof_ = bof_ = true;
    throw;
  }
  if (!DoFirst()) return false;
  // Steps forward as far as the new rows reach. Example: at row 7 with 5 new rows, the fifth
  // DoNext fails, and an in-memory result stays on row 5.
  for (uint32_t i = 1; i < position; ++i)
    if (!DoNext()) break;
  return true;
}

}  // namespace kv
