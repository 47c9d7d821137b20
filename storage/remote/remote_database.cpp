/*
 * Turns database operations into session calls and decodes their replies. Each request body is
 * built with a PackWriter and sent through RemoteSession::Call. Reply bodies are unpacked inside
 * Decode, which turns a ProtocolError into a disconnect and kConnectionLost. ExecSql creates
 * RemoteResult objects that pair a server cursor with the session generation they came from.
 * RemoteDatabase records the open database name and the added passwords so that Restore can replay
 * them when the session reconnects.
 */
#include "storage/remote/remote_database.h"

#include <algorithm>

#include "storage/engine/engine_error.h"
#include "storage/remote/packed_values.h"
#include "storage/remote/protocol_error.h"
#include "storage/remote/remote_session.h"
#include "storage/remote/remote_values.h"
#include "storage/remote/request_codes.h"

namespace kv::remote {

namespace {

// A name list is a count followed by that many strings. A count larger than the body makes
// UnpackString throw; the count is never used to allocate.
std::vector<std::string> UnpackNames(const std::vector<uint8_t>& body) {
  PackReader r(body);
  uint32_t n = r.UnpackU32();
  std::vector<std::string> names;
  for (uint32_t i = 0; i < n; ++i) names.push_back(r.UnpackString());
  return names;
}

// A reply the client cannot use is a broken connection to it, as a wrong
// signature is.
template <typename F>
auto Decode(RemoteSession& s, F&& f) {
  try {
    return f();
  } catch (const ProtocolError&) {
    // Drops the connection before raising, so nothing more is read from a stream whose reply broke
    // the packing rules.
    s.Disconnect();
    throw EngineError(err::kConnectionLost, {s.Location()});
  }
}

}  // namespace

// The generation is captured now, so later calls can tell whether the session has reconnected
// since this cursor was made.
RemoteResult::RemoteResult(RemoteSession& session, uint32_t cursor,
                           std::vector<TFieldDefinition> fields, uint32_t recordSize,
                           uint32_t rowCount, std::vector<std::vector<uint8_t>> first)
    : session_(session),
      generation_(session.Generation()),
      cursor_(cursor),
      fields_(std::move(fields)),
      recordSize_(recordSize),
      rowCount_(rowCount),
      first_(std::move(first)) {}

RemoteResult::~RemoteResult() {
  try {
    // Nothing is closed for cursor 0. After a reconnect the number may name another result, so it
    // is not sent. The catch keeps the destructor from throwing.
    if (cursor_ == 0 || !session_.Connected() || session_.Generation() != generation_) return;
    PackWriter w;
    w.PackU32(cursor_);
    session_.Call(rq::kCloseCursor, w.Body());
  } catch (...) {
    // The server drops the cursor with the connection anyway.
  }
}

void RemoteResult::CheckConnection() const {
  if (session_.Generation() != generation_)
    throw EngineError(err::kServerUnknownError,
                      {"the result was lost with the connection", session_.Location()});
}

std::vector<std::vector<uint8_t>> RemoteResult::Fetch(uint32_t first, uint32_t count) {
  // Rows inside the prefetched set are served locally. With cursor 0 that set is everything, so a
  // range past it gives what exists, possibly nothing. With 200 prefetched rows, Fetch(150, 100)
  // returns rows 150..199 only.
  if (first < first_.size() || cursor_ == 0) {
    size_t end = std::min<size_t>(first_.size(), size_t(first) + count);
    std::vector<std::vector<uint8_t>> rows;
    for (size_t i = first; i < end; ++i) rows.push_back(first_[i]);
    return rows;
  }
  // Only a server fetch uses the cursor, and a cursor from an earlier connection must not be used.
  CheckConnection();
  PackWriter w;
  w.PackU32(cursor_);
  w.PackU32(first);
  w.PackU32(count);
  std::vector<uint8_t> reply = session_.Call(rq::kFetchRows, w.Body());
  return Decode(session_, [&] {
    PackReader r(reply);
    uint32_t n = r.UnpackU32();
    // Fewer rows than asked for are accepted, but never more. Each row must be exactly one record
    // long, since readers index into it by field offsets.
    if (n > count) throw ProtocolError("more rows than asked for");
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t i = 0; i < n; ++i) {
      rows.push_back(r.UnpackBytes());
      if (rows.back().size() != recordSize_) throw ProtocolError("row of the wrong size");
    }
    return rows;
  });
}

std::vector<uint8_t> RemoteResult::ReadBlob(uint32_t row, uint32_t field) {
  CheckConnection();
  PackWriter w;
  w.PackU32(cursor_);
  w.PackU32(row);
  w.PackU32(field);
  std::vector<uint8_t> reply = session_.Call(rq::kReadBlob, w.Body());
  return Decode(session_, [&] { return PackReader(reply).UnpackBytes(); });
}

RemoteDatabase::RemoteDatabase(RemoteSession& session) : session_(session) {
  // Registers the replay hook. The destructor clears it, so the session never calls into a
  // destroyed RemoteDatabase.
  session_.OnSessionRestore = [this] { Restore(); };
}

RemoteDatabase::~RemoteDatabase() {
  session_.OnSessionRestore = nullptr;
}

// Passwords are replayed first, in the order they were added, and then the database is reopened.
// The name stays empty until an Open has returned.
void RemoteDatabase::Restore() {
  for (const std::string& p : passwords_) {
    PackWriter w;
    w.PackString(p);
    session_.Call(rq::kAddPassword, w.Body());
  }
  if (!name_.empty()) {
    PackWriter w;
    w.PackString(name_);
    session_.Call(rq::kOpenDatabase, w.Body());
  }
}

std::vector<std::string> RemoteDatabase::ListDatabases() {
  std::vector<uint8_t> reply = session_.Call(rq::kListDatabases, {});
  return Decode(session_, [&] { return UnpackNames(reply); });
}

void RemoteDatabase::Open(const std::string& name) {
  PackWriter w;
  w.PackString(name);
  session_.Call(rq::kOpenDatabase, w.Body());
  // Stored only after Call returns. If Call throws, the previous name is kept and is the one
  // replayed on reconnect.
  name_ = name;
}

void RemoteDatabase::AddPassword(const std::string& password) {
  PackWriter w;
  w.PackString(password);
  session_.Call(rq::kAddPassword, w.Body());
  // Kept for Restore only after the call returned. Adding the same password twice stores it twice,
  // and it is replayed twice.
  passwords_.push_back(password);
}

std::vector<std::string> RemoteDatabase::TableNames() {
  std::vector<uint8_t> reply = session_.Call(rq::kListTables, {});
  return Decode(session_, [&] { return UnpackNames(reply); });
}

std::vector<RemoteStatementResult> RemoteDatabase::ExecSql(const std::string& text,
                                                           uint32_t prefetch,
                                                           const sql::ParameterList& params) {
  PackWriter w;
  // The session's request number is packed ahead of the statement's own values.
  session_.PackRequestNumber(w);
  w.PackString(text);
  w.PackU32(prefetch);
  PackParameters(w, params);
  std::vector<uint8_t> reply = session_.Call(rq::kExecSql, w.Body());
  return Decode(session_, [&] {
    PackReader r(reply);
    uint32_t n = r.UnpackU32();
    std::vector<RemoteStatementResult> out;
    for (uint32_t i = 0; i < n; ++i) {
      RemoteStatementResult s;
      // Each statement result opens with a flag. False means a row count follows; true means a
      // cursor, field definitions, record size, row count and prefetched rows follow.
      if (!r.UnpackBool()) {
        s.rowsAffected = r.UnpackI64();
        out.push_back(std::move(s));
        continue;
      }
      uint32_t cursor = r.UnpackU32();
      uint32_t fieldCount = r.UnpackU32();
      // Bounds the count before the loop, so a bogus count cannot build more than kMaxFields
      // definitions.
      if (fieldCount > uint32_t(kMaxFields)) throw ProtocolError("too many fields");
      std::vector<TFieldDefinition> fields;
      for (uint32_t f = 0; f < fieldCount; ++f) {
        std::string_view def = r.UnpackView();
        if (def.size() != kFieldDefinitionSize) throw ProtocolError("field definition size");
        fields.push_back(
            TFieldDefinition::DecodeFrom(reinterpret_cast<const uint8_t*>(def.data())));
      }
      uint32_t recordSize = r.UnpackU32();
      uint32_t rowCount = r.UnpackU32();
      uint32_t sent = r.UnpackU32();
      // The server may not send more rows than the result has or than prefetch allowed. With
      // cursor 0 it keeps nothing, so every row must arrive now.
      if (sent > rowCount || sent > prefetch) throw ProtocolError("more rows than asked for");
      if (cursor == 0 && sent != rowCount) throw ProtocolError("rows missing");
      std::vector<std::vector<uint8_t>> first;
      for (uint32_t k = 0; k < sent; ++k) {
        first.push_back(r.UnpackBytes());
        if (first.back().size() != recordSize) throw ProtocolError("row of the wrong size");
      }
      // Every field's null flag and value must lie inside the record, or
      // reading a field would run past the buffer.
      for (const TFieldDefinition& f : fields)
        if (size_t(f.Offset) + 1 + f.DataSize > recordSize)
          throw ProtocolError("field outside the record");
      // The RemoteResult takes the definitions and rows; its destructor closes the cursor on the
      // server.
      s.rows = std::make_unique<RemoteResult>(session_, cursor, std::move(fields), recordSize,
                                              rowCount, std::move(first));
      out.push_back(std::move(s));
    }
    return out;
  });
}

void RemoteDatabase::StartTransaction() {
  PackWriter w;
  session_.PackRequestNumber(w);
  // Transaction requests carry only the request number, and their reply body is not read.
  session_.Call(rq::kStartTransaction, w.Body());
}

void RemoteDatabase::Commit() {
  PackWriter w;
  session_.PackRequestNumber(w);
  session_.Call(rq::kCommit, w.Body());
}

void RemoteDatabase::Rollback() {
  PackWriter w;
  session_.PackRequestNumber(w);
  session_.Call(rq::kRollback, w.Body());
}

}  // namespace kv::remote
