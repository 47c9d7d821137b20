/*
 * Serves one database client from connect to disconnect. Run takes it through Handshake (version,
 * encryption and limit checks, then a session value) and Login (three password attempts and a
 * per-user slot). It then calls Serve, which reads requests and hands each one to Dispatch.
 * Dispatch deals with resends and transactions of numbered requests and calls Run(code), which
 * routes to ExecSql, TableRequest or the small requests it handles inline. The open database with
 * its Session and ConfinedEnv, the SQL cursors, the open tables and the table passwords belong to
 * the connection; Cleanup closes them and gives back its slots.
 */
#include "server/client_connection.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include "server/confined_env.h"
#include "server/kv_server.h"
#include "server/password_hash.h"
#include "server/server_config.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/format/record_codec.h"
#include "storage/format/table_password.h"
#include "storage/remote/login_buffer.h"
#include "storage/remote/packed_values.h"
#include "storage/remote/protocol_error.h"
#include "storage/remote/remote_values.h"
#include "storage/remote/request_codes.h"
#include "storage/sql/ast/statement.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/execution/memory_result.h"
#include "storage/sql/execution/result_table.h"
#include "storage/sql/parser.h"

namespace kv::server {

using remote::Message;
using remote::PackReader;
using remote::PackWriter;
namespace rq = remote::rq;

namespace {

// Time a client gets for its connect and login requests, and for the rest
// of a message once its first bytes came.
constexpr int kHandshakeTimeoutMs = 30000;
// Bounds both the rest of a frame once its first bytes are readable and the client's answer to a
// call-back.
constexpr int kMessageTimeoutMs = 30000;
// Only login requests count here; pings in between do not.
constexpr int kLoginAttemptsPerConnection = 3;
// Clients older than engine version 4.00 speak another protocol.
constexpr int64_t kOldestClientVersion = 40000;
// The most rows one fetch returns, whatever the client asks.
constexpr uint32_t kMaxFetchRows = 10000;
// What one connection may hold on the server, so a client cannot fill its
// memory: open results, table passwords.
constexpr size_t kMaxCursors = 256;
constexpr size_t kMaxPasswords = 64;

// What a client sent, fit for a log line: control characters (a line
// break that would forge a line of its own) become '?', and it is cut short.
std::string Printable(const std::string& text) {
  std::string out = text.substr(0, 100);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

std::string AddressOnly(const std::string& peer) {
  size_t colon = peer.rfind(':');
  return colon == std::string::npos ? peer : peer.substr(0, colon);
}

// The engine error code becomes the message code, and each argument is packed in order as a string
// of the body.
Message ErrorMessage(uint32_t code, const std::vector<std::string>& args) {
  PackWriter w;
  for (const std::string& a : args) w.PackString(a);
  return Message{uint16_t(code), 0, w.Take()};
}

// Statements that maintain whole tables or the database; for these, ExecSql demands kRightAll
// instead of read and write.
bool NeedsMaintain(sql::StatementType t) {
  using T = sql::StatementType;
  switch (t) {
    case T::kAlterTable:
    case T::kOptimizeTable:
    case T::kVerifyTable:
    case T::kRepairTable:
    case T::kUpgradeTable:
    case T::kBackup:
    case T::kRestore:
    case T::kExportTable:
    case T::kImportTable:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A SELECT's result while the client reads it: in memory when small, else
// a temporary table read through a TTable.
struct ClientConnection::Cursor {
  // When memory is set, the rows come from it; otherwise they come from the temporary table.
  std::unique_ptr<sql::StatementResult> result;
  std::unique_ptr<TTable> table;  // over result->result; closed before it
  std::vector<TFieldDefinition> fields;
  // The size of one record as the client is told it: the laid-out size of the fields for a memory
  // result, and the table's buffer size otherwise.
  uint32_t recordSize = 0;

  uint32_t Count() {
    return result->memory ? uint32_t(result->memory->RowCount()) : table->RecordCount();
  }
  // Rows first.. at most `most`, stopping before they pass `budget` bytes
  // (but with one row at least), so a reply always fits in a message; the
  // client asks again from where they stopped.
  std::vector<std::vector<uint8_t>> Rows(uint32_t first, uint32_t most, size_t& budget) {
    std::vector<std::vector<uint8_t>> rows;
    auto take = [&](const std::vector<uint8_t>& row) {
      // Each row costs four bytes over its own size. With a budget of 100 and rows of 46 bytes,
      // the first two rows cost 50 each and leave 0, and the third stops the reply at two rows.
      size_t size = 4 + row.size();
      if (!rows.empty() && size > budget) return false;
      // A first row larger than the budget is still taken; the min keeps the unsigned budget at
      // zero instead of letting it wrap.
      budget -= std::min(size, budget);
      rows.push_back(row);
      return true;
    };
    if (most == 0 || first >= Count()) return rows;
    if (result->memory) {
      for (uint32_t i = first; i < Count() && rows.size() < most; ++i)
        if (!take(result->memory->Row(i))) break;
      return rows;
    }
    // Record numbers of the table count from 1, while row numbers of the protocol count from 0.
    if (!table->SetRecNo(first + 1)) return rows;
    for (; !table->Eof() && rows.size() < most; table->Next())
      if (!take(table->Buffer())) break;
    return rows;
  }
  // Takes the same 0-based row as Rows. For a table result, reading a BLOB moves the table's
  // current record.
  std::vector<uint8_t> Blob(uint32_t row, uint32_t field) {
    if (field >= fields.size() || row >= Count())
      throw EngineError(err::kServerUnknownError, {"no such row or field"});
    if (result->memory) return result->memory->Blob(row, int(field));
    if (!table->SetRecNo(row + 1))
      throw EngineError(err::kServerUnknownError, {"no such row or field"});
    return table->ReadBlob(int(field));
  }
};

namespace {
// Shared by every connection of the process. Ids start at 1, and Replies uses them to tell which
// connection a transaction ran on.
std::atomic<uint64_t> connectionCount{0};
}  // namespace

ClientConnection::ClientConnection(KvServer& server, remote::SocketStream stream)
    : server_(server), stream_(std::move(stream)), connectionId_(++connectionCount) {
  peer_ = stream_.PeerAddress();
  address_ = AddressOnly(peer_);
  // A snapshot of the configuration. Login takes a fresh one at each attempt, and later requests
  // use the one taken at the successful login.
  config_ = server_.Config();
}

ClientConnection::~ClientConnection() = default;

// Cleanup, Close and finished_ follow every ending that throws a std::exception, so the slots and
// the private folder are given back however the client left. A malformed message still gets a
// best-effort error reply, and a failure to send that reply is ignored.
void ClientConnection::Run() {
  try {
    if (Handshake() && Login()) Serve();
  } catch (const remote::ConnectionLost& e) {
    server_.LogLine("disconnect of " + peer_ + (user_.empty() ? "" : " (" + user_ + ")") + ": " +
                    e.what());
  } catch (const remote::ProtocolError& e) {
    server_.LogLine("refused " + peer_ + ": malformed message: " + e.what());
    try {
      Reply(err::kServerUnknownError, ErrorMessage(0, {"malformed message"}).body);
    } catch (const std::exception&) {
    }
  } catch (const std::exception& e) {
    server_.LogLine("connection of " + peer_ + " ended: " + e.what());
  }
  Cleanup();
  stream_.Close();
  finished_ = true;
}

// Both Login's refusals and Cleanup call this; the flag makes any later call do nothing, so the
// server's count drops only once.
void ClientConnection::ReleaseConnectionSlot() {
  if (connectionSlot_) server_.ReleaseConnectionSlot();
  connectionSlot_ = false;
}

// A failing close is only logged, so the user and connection slots are still released after it.
void ClientConnection::Cleanup() {
  try {
    CloseDatabase();
  } catch (const std::exception& e) {
    server_.LogLine("cleanup of " + peer_ + " failed: " + e.what());
  }
  if (userSlot_) server_.ReleaseUserSlot(user_);
  userSlot_ = false;
  ReleaseConnectionSlot();
}

Message ClientConnection::ReadRequest(int timeoutMs) {
  // timeoutMs bounds only the wait for the first byte. The rest of the frame must arrive within
  // kMessageTimeoutMs and must not exceed maxMessageSize.
  if (!stream_.WaitReadable(timeoutMs)) throw remote::ConnectionLost("idle time-out");
  std::vector<uint8_t> whole = stream_.ReadFrame(config_->maxMessageSize, kMessageTimeoutMs);
  remote::WireSettings s;
  // The key is used only once a session value exists, so the connect request travels unencrypted.
  s.key = encrypted_ && sessionValue_ ? key_.get() : nullptr;
  s.maxMessageSize = config_->maxMessageSize;
  Message m = remote::DecodeMessage(whole, s);
  // The client's compression is remembered for the replies: a value of 10 or more is divided by
  // ten, so 30 gives 3, while 5 stays 5.
  clientCompression_ = m.compression >= 10 ? uint8_t(m.compression / 10) : m.compression;
  return m;
}

void ClientConnection::Reply(uint16_t code, const std::vector<uint8_t>& body) {
  remote::WireSettings s;
  s.compression = sessionValue_ ? clientCompression_ : 0;
  s.peerVersion = clientVersion_;
  s.key = encrypted_ && sessionValue_ ? key_.get() : nullptr;
  s.maxMessageSize = config_->maxMessageSize;
  stream_.SendAll(remote::EncodeMessage(code, body, s));
}

// Checks run in a fixed order, and the first one that fails decides the refusal code. Taking the
// connection slot is the last check, so a client refused for any other reason never holds a slot.
bool ClientConnection::Handshake() {
  Message m = ReadRequest(kHandshakeTimeoutMs);
  if (m.code != rq::kConnect) throw remote::ProtocolError("the first request is not a connect");
  PackReader r(m.body);
  clientVersion_ = r.UnpackI64();
  bool wantsEncryption = r.UnpackBool();
  std::string ident = r.UnpackString();
  uint32_t process = r.UnpackU32();
  server_.LogLine("connect from " + peer_ + " (" + Printable(ident) + ", process " +
                  std::to_string(process) + (wantsEncryption ? ", encrypted" : "") + ")");
  uint32_t refusal = 0;
  if (server_.AddressBlocked(address_))
    refusal = err::kAddressBlocked;
  else if (!config_->acceptLogins)
    refusal = err::kNotAcceptingLogins;
  else if (config_->requireEncryption && !wantsEncryption)
    refusal = err::kEncryptionRequired;
  else if (clientVersion_ < kOldestClientVersion)
    refusal = err::kVersionMismatch;
  else if (!server_.TakeConnectionSlot(config_->maxConnections))
    refusal = err::kMaxConnections;
  else
    connectionSlot_ = true;
  if (refusal) {
    server_.LogLine("refused " + peer_ + ": " + EngineError(refusal, {"this server"}).Message());
    Reply(uint16_t(refusal), {});
    return false;
  }
  // The key is built whether or not the client asked for encryption, because Login always unpacks
  // the credentials with it.
  key_ = std::make_unique<TablePassword>(config_->encryptionPassword);
  encrypted_ = wantsEncryption;
  uint32_t value = server_.NextSessionValue();
  PackWriter w;
  w.PackI64(1);
  w.PackI64(config_->reportedVersion);
  // The session value is sent only when the configured reported version is at least 42300, and the
  // description only from 43800.
  if (config_->reportedVersion >= 42300) w.PackU32(value);
  w.PackString(config_->serverName);
  if (config_->reportedVersion >= 43800) w.PackString(config_->serverDescription);
  Reply(0, w.Body());
  // Set only after the reply went out, so that reply goes without key or compression and every
  // later message uses them.
  sessionValue_ = value;
  return true;
}

// A kPing between attempts gets no answer and does not count as an attempt. Any other request
// before a successful login is a protocol error and ends the connection.
bool ClientConnection::Login() {
  for (int attempt = 0; attempt < kLoginAttemptsPerConnection;) {
    Message m = ReadRequest(kHandshakeTimeoutMs);
    if (m.code == rq::kPing) continue;
    if (m.code != rq::kLogin) throw remote::ProtocolError("request before login");
    ++attempt;
    PackReader r(m.body);
    remote::LoginCredentials c = remote::UnpackLogin(r, *key_);
    // A fresh configuration at each attempt lets a changed user list or block take effect at the
    // next try.
    config_ = server_.Config();
    if (server_.AddressBlocked(address_)) {
      ReleaseConnectionSlot();
      Reply(err::kAddressBlocked, {});
      return false;
    }
    const UserConfig* user = config_->FindUser(c.user);
    if (!user || !VerifyPassword(c.password, user->passwordHash)) {
      bool blocked = false;
      auto delay = server_.LoginRefused(address_, blocked);
      server_.LogLine(
          "login refused for user '" + Printable(c.user) + "' from " + peer_ +
          (blocked ? "; address blocked for " + std::to_string(config_->blockSeconds) + " s" : ""));
      // The delay from LoginRefused is slept before the reply, which slows every further try on
      // this connection.
      std::this_thread::sleep_for(delay);
      // The last refusal this connection gets frees its place before the
      // client hears of it, so a client that goes on at once finds it free.
      if (blocked || attempt == kLoginAttemptsPerConnection) ReleaseConnectionSlot();
      Reply(blocked ? err::kAddressBlocked : err::kInvalidLogin, {});
      // After the first two refusals the loop waits for the next login. The third refusal ends the
      // loop, and Login returns false with the slot already released.
      if (blocked) return false;
      continue;
    }
    // A per-user limit of 0 falls back to the server-wide maxConnectionsPerUser.
    int limit = user->maxConnections ? user->maxConnections : config_->maxConnectionsPerUser;
    if (!server_.TakeUserSlot(user->name, limit)) {
      server_.LogLine("refused " + peer_ + ": user '" + user->name + "' is at its " +
                      std::to_string(limit) + " connections");
      ReleaseConnectionSlot();
      Reply(err::kMaxConnections, {});
      return false;
    }
    userSlot_ = true;
    user_ = user->name;
    server_.LoginAccepted(address_);
    server_.LogLine("login of user '" + user_ + "' from " + peer_);
    Reply(0, {});
    return true;
  }
  return false;
}

void ClientConnection::Serve() {
  for (;;) {
    // The configured idle time-out in milliseconds; a setting of 0 or less gives -1, which
    // ReadRequest passes to WaitReadable.
    int idle = config_->idleTimeoutSeconds > 0 ? config_->idleTimeoutSeconds * 1000 : -1;
    Message m = ReadRequest(idle);
    if (m.code == rq::kPing) continue;
    // The loop ends only by an exception, such as ConnectionLost at the idle time-out, which Run
    // catches.
    Message reply = Dispatch(m);
    Reply(reply.code, reply.body);
  }
}

// Numbered requests begin with a session token and a request number. Claim refuses a token whose
// transaction was open on a lost connection. Begin returns the stored reply when a number is sent
// again, so a resent request that has a stored reply does not run twice.
Message ClientConnection::Dispatch(const Message& request) {
  PackReader r(request.body);
  bool numbered = rq::IsNumbered(request.code);
  int64_t token = 0, number = 0;
  if (numbered) {
    token = r.UnpackI64();
    number = r.UnpackI64();
    // The session's transaction ended with the connection it ran on: a
    // statement sent again, or the next one, would run outside it.
    if (!server_.Replies().Claim(user_, token, connectionId_)) {
      server_.LogLine("request " + std::to_string(number) + " of " + user_ +
                      " refused: its transaction was rolled back with the lost connection");
      return ErrorMessage(err::kConnectionLost, {"the transaction was rolled back"});
    }
    if (auto cached = server_.Replies().Begin(user_, token, number)) {
      server_.LogLine("request " + std::to_string(number) + " of " + user_ +
                      " sent again: its first reply is returned");
      return *cached;
    }
  }
  Message reply;
  try {
    reply = Run(request.code, r);
  } catch (const EngineError& e) {
    reply = ErrorMessage(e.Code(), e.Args());
  } catch (const remote::ProtocolError&) {
    if (numbered)
      server_.Replies().Finish(user_, token, number,
                               ErrorMessage(err::kServerUnknownError, {"malformed request"}));
    throw;
  } catch (const std::exception& e) {
    reply = ErrorMessage(err::kServerUnknownError, {e.what()});
  }
  // A reply the client would refuse as too large is an error instead, so
  // the connection goes on.
  if (remote::TotalMessageSize(reply.body.size()) > config_->maxMessageSize)
    reply = ErrorMessage(err::kServerUnknownError, {"the reply exceeds the message size limit"});
  // The reply is stored for resends. Whether the database is still in a transaction afterwards is
  // recorded against the token and this connection.
  if (numbered) {
    server_.Replies().Finish(user_, token, number, reply);
    server_.Replies().NoteTransaction(user_, token, connectionId_, db_ && db_->InTransaction());
  }
  return reply;
}

// Rights come from the current config snapshot, looked up by the upper-cased name of the open
// database; with no user or no open database the result is 0.
unsigned ClientConnection::Rights() const {
  const UserConfig* user = config_->FindUser(user_);
  if (!user || databaseName_.empty()) return 0;
  auto it = user->rights.find(Upper(databaseName_));
  return it == user->rights.end() ? 0 : it->second;
}

// Every bit of right must be present: asking for read and write with only the read right throws
// kNotAuthorized. Having no open database throws before that.
void ClientConnection::Require(unsigned right) const {
  if (!db_) throw EngineError(err::kServerUnknownError, {"no database is open"});
  if ((Rights() & right) != right) throw EngineError(err::kNotAuthorized, {user_, databaseName_});
}

// Used in the middle of a request. The call-back goes out as a reply with code kServerCallback,
// and the client must answer with kCallbackAnswer within kMessageTimeoutMs; any other answer ends
// the connection.
std::vector<uint8_t> ClientConnection::CallBack(const std::vector<uint8_t>& body) {
  Reply(err::kServerCallback, body);
  Message answer = ReadRequest(kMessageTimeoutMs);
  if (answer.code != rq::kCallbackAnswer)
    throw remote::ProtocolError("a call-back was not answered");
  return answer.body;
}

// The read right is checked before the current database is closed, so a refused open leaves the
// old database in use. The session is confined to the database folder, writable only with
// kRightWrite, and to a writable private folder. Passwords given earlier are added, and the
// password of an unknown table is asked of the client through a call-back.
void ClientConnection::OpenDatabase(const std::string& name) {
  std::string canonical;
  const std::string* folder = config_->FindDatabase(name, &canonical);
  if (!folder) throw EngineError(err::kDatabaseNotFound, {name});
  const UserConfig* user = config_->FindUser(user_);
  // When there is no user, the iterator stays default-built and is never compared, because rights
  // is then 0.
  auto it = user ? user->rights.find(Upper(canonical)) : decltype(user->rights.end()){};
  unsigned rights = user && it != user->rights.end() ? it->second : 0;
  if (!(rights & kRightRead)) throw EngineError(err::kNotAuthorized, {user_, canonical});
  CloseDatabase();
  std::string absolute = std::filesystem::absolute(*folder).lexically_normal().string();
  // The private folder is named after this connection's session value; CloseDatabase removes the
  // same path.
  std::string privateDir = server_.PrivateDir() + "/c" + std::to_string(sessionValue_);
  std::filesystem::create_directories(privateDir);
  env_ = std::make_unique<ConfinedEnv>(
      Env::Default(),
      std::vector<ConfinedEnv::Root>{{absolute, (rights & kRightWrite) != 0}, {privateDir, true}});
  session_ = std::make_unique<Session>("kvserver " + user_, env_.get());
  session_->SetPrivateDir(privateDir);
  for (const std::string& p : passwords_) session_->AddPassword(p);
  session_->SetPasswordCallback([this](const std::string& table, std::string& password) {
    PackWriter w;
    w.PackU16(rq::kCallbackPassword);
    w.PackString(table);
    std::vector<uint8_t> answer = CallBack(w.Body());
    PackReader a(answer);
    // A false answer means the client gives no password for that table.
    if (!a.UnpackBool()) return false;
    password = a.UnpackString();
    return true;
  });
  db_ = &session_->OpenDatabase(canonical, absolute);
  databaseName_ = canonical;
}

// Cursors and tables go first, because they read from the database that the session owns. An open
// transaction is rolled back and logged, and the private folder is removed with any errors
// ignored.
void ClientConnection::CloseDatabase() {
  cursors_.clear();
  tables_.clear();
  if (db_ && db_->InTransaction()) {
    db_->Rollback();
    server_.LogLine("rolled back the open transaction of " + user_ + " on " + databaseName_);
  }
  db_ = nullptr;
  session_.reset();
  env_.reset();
  if (sessionValue_) {
    std::error_code ec;
    std::filesystem::remove_all(server_.PrivateDir() + "/c" + std::to_string(sessionValue_), ec);
  }
  databaseName_.clear();
}

ClientConnection::Cursor& ClientConnection::FindCursor(uint32_t id) {
  auto it = cursors_.find(id);
  if (it == cursors_.end())
    throw EngineError(err::kServerUnknownError, {"cursor " + std::to_string(id) + " is not open"});
  return *it->second;
}

// Every statement of the script is parsed and has its rights checked before any of them runs, so a
// script with one forbidden statement runs none. One budget of half the message size is shared by
// the first rows of all statements.
void ClientConnection::ExecSql(PackReader& r, PackWriter& w) {
  std::string text = r.UnpackString();
  // The client's prefetch is capped at kMaxFetchRows; a prefetch of 0 sends no rows now.
  uint32_t prefetch = std::min(r.UnpackU32(), kMaxFetchRows);
  sql::ParameterList params = remote::UnpackParameters(r);
  size_t budget = config_->maxMessageSize / 2;
  Require(kRightRead);
  std::vector<sql::StatementPtr> statements = sql::ParseScript(text);
  using T = sql::StatementType;
  for (const sql::StatementPtr& s : statements) {
    if (NeedsMaintain(s->type))
      Require(kRightAll);
    else if (s->type != T::kSelect)
      Require(kRightRead | kRightWrite);
  }
  w.PackU32(uint32_t(statements.size()));
  for (const sql::StatementPtr& s : statements) {
    sql::ExecuteOptions options;
    options.memoryResults = true;
    int last = -1;
    // A progress call-back goes to the client only when the percentage changes, and the client's
    // answer decides whether the statement goes on.
    options.progress = [&](int percent) {
      if (percent == last) return true;
      last = percent;
      PackWriter cb;
      cb.PackU16(rq::kCallbackProgress);
      cb.PackString(sql::StatementTypeName(s->type));
      cb.PackI64(percent);
      cb.PackI64(100);
      std::vector<uint8_t> answer = CallBack(cb.Body());
      return PackReader(answer).UnpackBool();
    };
    auto result = std::make_unique<sql::StatementResult>(
        sql::Executor(*db_).ExecuteStatement(*s, params, options));
    // A statement without a result set is packed as 0, followed by its count of affected rows.
    if (!result->result && !result->memory) {
      w.PackU8(0);
      w.PackI64(result->rowsAffected);
      continue;
    }
    if (cursors_.size() >= kMaxCursors)
      throw EngineError(err::kServerUnknownError, {"too many open results"});
    auto cursor = std::make_unique<Cursor>();
    if (result->memory) {
      cursor->fields = result->memory->Fields();
      std::vector<TFieldDefinition> laid = cursor->fields;
      // LayoutFields works on a copy, so the fields sent stay as the result gave them while
      // recordSize gets the laid-out size.
      cursor->recordSize = LayoutFields(laid);
    } else {
      // The result's files are closed and the temporary table is opened again read-only through a
      // TTable, from which the rows and BLOBs are read.
      result->result->CloseFiles();
      cursor->table =
          std::make_unique<TTable>(result->result->GetDatabase(), result->result->Name());
      cursor->table->SetReadOnly(true);
      cursor->table->Open();
      for (TField& f : cursor->table->Fields()) cursor->fields.push_back(f.Definition());
      cursor->recordSize = uint32_t(cursor->table->Buffer().size());
    }
    cursor->result = std::move(result);
    std::vector<std::vector<uint8_t>> first = cursor->Rows(0, prefetch, budget);
    bool blobs = false;
    for (const TFieldDefinition& f : cursor->fields) blobs = blobs || f.IsBlob();
    // Nothing left to ask for: the result need not stay.
    bool keep = blobs || first.size() < cursor->Count();
    // With 50 small rows, a prefetch of 100 and no BLOB field, all 50 rows go in the reply, id 0
    // is sent and the cursor is dropped. A BLOB field keeps the cursor open for kReadBlob.
    uint32_t id = keep ? ++nextCursor_ : 0;
    w.PackU8(1);
    w.PackU32(id);
    w.PackU32(uint32_t(cursor->fields.size()));
    for (const TFieldDefinition& f : cursor->fields) {
      // Each definition is encoded into a zeroed buffer of the fixed size kFieldDefinitionSize.
      uint8_t def[kFieldDefinitionSize] = {};
      f.EncodeTo(def);
      w.PackValue(def, sizeof def);
    }
    w.PackU32(cursor->recordSize);
    w.PackU32(cursor->Count());
    w.PackU32(uint32_t(first.size()));
    for (const auto& row : first) w.PackBytes(row);
    if (keep) cursors_[id] = std::move(cursor);
  }
}

TTable& ClientConnection::FindTable(uint32_t id) {
  auto it = tables_.find(id);
  if (it == tables_.end())
    throw EngineError(err::kServerUnknownError, {"table " + std::to_string(id) + " is not open"});
  return *it->second;
}

namespace {

// Sends the logical record number, then the physical record number as the bookmark, then the bytes
// of the record.
void PackRow(PackWriter& w, TTable& t) {
  w.PackU32(t.RecNo());
  w.PackI64(int64_t(t.PhysicalRecordNo()));
  w.PackBytes(t.Buffer());
}

// The current row and up to most - 1 more in the given direction.
void PackRows(PackWriter& w, TTable& t, bool found, uint32_t most, bool backward) {
  w.PackU32(t.RecordCount());
  w.PackBool(found);
  std::vector<std::vector<uint8_t>> rows;
  PackWriter body;
  uint32_t n = 0;
  if (found && most > 0) {
    uint32_t here = t.PhysicalRecordNo();
    for (;;) {
      PackRow(body, t);
      if (++n == most) break;
      if (backward ? (t.Prior(), t.Bof()) : (t.Next(), t.Eof())) break;
    }
    // Puts the table back on the starting record, so reading ahead does not move the position that
    // later requests start from.
    t.GotoPhysicalRecord(here);
  }
  w.PackU32(n);
  std::vector<uint8_t> b = body.Take();
  // The rows are packed values already; they follow the count as they are.
  w.PackRaw(b);
}

std::vector<std::string> UnpackStrings(PackReader& r) {
  uint32_t n = r.UnpackU32();
  // More than 1024 values is a protocol error, which ends the whole connection, not only the
  // request.
  if (n > 1024) throw remote::ProtocolError("too many key values");
  std::vector<std::string> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back(r.UnpackString());
  return out;
}

// Whether two records hold the same values in every field but the BLOBs
// (whose in-record references the engine keeps to itself).
bool SameValues(TTable& t, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return false;
  for (TField& f : t.Fields()) {
    const TFieldDefinition& d = f.Definition();
    if (d.IsBlob()) continue;
    // Each field takes 1 + DataSize bytes from Offset, and the first of those bytes is 0 for an
    // empty field; the insert in kTablePost relies on this.
    if (!std::equal(a.begin() + d.Offset, a.begin() + d.Offset + 1 + d.DataSize,
                    b.begin() + d.Offset))
      return false;
  }
  return true;
}

}  // namespace

// Every table request needs the read right; posting or deleting a record also needs the write
// right. Tables are kept under ids from nextTable_, at most kMaxCursors at a time.
void ClientConnection::TableRequest(uint16_t code, PackReader& r, PackWriter& w) {
  Require(kRightRead);
  switch (code) {
    case rq::kOpenTable: {
      std::string name = r.UnpackString(), index = r.UnpackString(), fields = r.UnpackString();
      bool readOnly = r.UnpackBool();
      if (tables_.size() >= kMaxCursors)
        throw EngineError(err::kServerUnknownError, {"too many open tables"});
      auto t = std::make_unique<TTable>(*db_, name);
      if (!index.empty()) t->SetIndexName(index);
      if (!fields.empty()) t->SetIndexFieldNames(fields);
      // Without the write right, a table is always opened read-only, whatever the client asked.
      t->SetReadOnly(readOnly || !(Rights() & kRightWrite));
      t->Open();
      uint32_t id = ++nextTable_;
      w.PackU32(id);
      w.PackU32(uint32_t(t->Fields().size()));
      for (TField& f : t->Fields()) {
        uint8_t def[kFieldDefinitionSize] = {};
        f.Definition().EncodeTo(def);
        w.PackValue(def, sizeof def);
      }
      w.PackU32(uint32_t(t->Buffer().size()));
      w.PackU32(t->RecordCount());
      w.PackBool(t->OpenedReadOnly());
      std::vector<uint16_t> key = t->KeyFieldNumbers();
      w.PackU32(uint32_t(key.size()));
      for (uint16_t f : key) w.PackU32(f);
      tables_[id] = std::move(t);
      break;
    }
    case rq::kTableRead: {
      TTable& t = FindTable(r.UnpackU32());
      uint8_t move = r.UnpackU8();
      int64_t arg = r.UnpackI64();
      bool backward = r.UnpackBool();
      uint32_t most = std::min(r.UnpackU32(), kMaxFetchRows);
      bool found = false;
      t.Refresh();
      if (move == rq::kMoveFirst) {
        t.First();
        found = !t.Eof();
      } else if (move == rq::kMoveLast) {
        t.Last();
        found = !t.Bof();
      } else if (move == rq::kMoveRecNo) {
        // Record numbers are 1-based and must fit an int32; bookmarks are physical record numbers
        // above 0 that fit a uint32.
        found = arg > 0 && arg <= INT32_MAX && t.SetRecNo(uint32_t(arg));
      } else if (move == rq::kMoveBookmark) {
        found = arg > 0 && arg <= UINT32_MAX && t.GotoPhysicalRecord(uint32_t(arg));
      } else {
        throw remote::ProtocolError("unknown move");
      }
      PackRows(w, t, found, most, backward);
      break;
    }
    case rq::kTableFindKey: {
      TTable& t = FindTable(r.UnpackU32());
      bool nearest = r.UnpackBool();
      std::vector<std::string> values = UnpackStrings(r);
      uint32_t most = std::min(r.UnpackU32(), kMaxFetchRows);
      t.Refresh();
      bool found;
      if (nearest) {
        t.FindNearest(values);
        // FindNearest counts as found whenever it stops on a record rather than past the end.
        found = !t.Eof();
      } else {
        found = t.FindKey(values);
      }
      PackRows(w, t, found, most, false);
      break;
    }
    case rq::kTableSetRange: {
      TTable& t = FindTable(r.UnpackU32());
      bool cancel = r.UnpackBool();
      std::vector<std::string> low = UnpackStrings(r), high = UnpackStrings(r);
      if (cancel)
        t.CancelRange();
      else
        t.SetRange(low, high);
      w.PackU32(t.RecordCount());
      break;
    }
    case rq::kTablePost: {
      Require(kRightRead | kRightWrite);
      TTable& t = FindTable(r.UnpackU32());
      bool inserting = r.UnpackBool();
      int64_t mark = r.UnpackI64();
      std::vector<uint8_t> original = r.UnpackBytes(), record = r.UnpackBytes();
      uint32_t blobs = r.UnpackU32();
      std::vector<std::pair<uint32_t, std::vector<uint8_t>>> contents;
      for (uint32_t i = 0; i < blobs; ++i) {
        uint32_t field = r.UnpackU32();
        contents.emplace_back(field, r.UnpackBytes());
      }
      if (record.size() != t.Buffer().size())
        throw EngineError(err::kServerUnknownError, {"record of the wrong size"});
      if (inserting) {
        t.Insert();
      } else {
        // Edits are checked optimistically. The client sends the bookmark and the record as it
        // read it; if that record is gone or any non-BLOB value differs, the edit is cancelled and
        // kRecordChanged tells the client.
        if (mark <= 0 || mark > UINT32_MAX || !t.GotoPhysicalRecord(uint32_t(mark)))
          throw EngineError(err::kRecordChanged, {t.TableName()});
        t.Edit();
        if (!SameValues(t, original, t.Buffer())) {
          t.Cancel();
          throw EngineError(err::kRecordChanged, {t.TableName()});
        }
      }
      // The values of the fields, never the engine's own bytes of the record
      // (its number, hash, BLOB references). A new record keeps the
      // defaults the engine gave it where the client left a field empty.
      for (TField& f : t.Fields()) {
        const TFieldDefinition& d = f.Definition();
        if (d.IsBlob() || (inserting && record[d.Offset] == 0)) continue;
        std::copy(record.begin() + d.Offset, record.begin() + d.Offset + 1 + d.DataSize,
                  t.Buffer().begin() + d.Offset);
      }
      for (auto& [field, content] : contents) {
        // BLOB contents are checked one by one, and a bad field number cancels the whole edit or
        // insert.
        if (field >= t.Fields().size() || !t.Fields()[field].Definition().IsBlob()) {
          t.Cancel();
          throw EngineError(err::kServerUnknownError, {"no such BLOB field"});
        }
        t.SetBlob(int(field), std::move(content));
      }
      try {
        // A failing Post is cancelled before the error goes on, so the table is not left in edit
        // or insert state.
        t.Post();
      } catch (...) {
        t.Cancel();
        throw;
      }
      // The reply carries the new record count and the posted row with its bookmark.
      w.PackU32(t.RecordCount());
      PackRow(w, t);
      break;
    }
    case rq::kTableDelete: {
      Require(kRightRead | kRightWrite);
      TTable& t = FindTable(r.UnpackU32());
      int64_t mark = r.UnpackI64();
      std::vector<uint8_t> original = r.UnpackBytes();
      // Applies the same check of the original values as an edit does, without putting the record
      // in edit state.
      if (mark <= 0 || mark > UINT32_MAX || !t.GotoPhysicalRecord(uint32_t(mark)) ||
          !SameValues(t, original, t.Buffer()))
        throw EngineError(err::kRecordChanged, {t.TableName()});
      t.Delete();
      w.PackU32(t.RecordCount());
      break;
    }
    case rq::kTableReadBlob: {
      TTable& t = FindTable(r.UnpackU32());
      int64_t mark = r.UnpackI64();
      uint32_t field = r.UnpackU32();
      if (field >= t.Fields().size() || mark <= 0 || mark > UINT32_MAX ||
          !t.GotoPhysicalRecord(uint32_t(mark)))
        throw EngineError(err::kServerUnknownError, {"no such row or field"});
      w.PackBytes(t.ReadBlob(int(field)));
      break;
    }
    case rq::kCloseTable:
      // An unknown id is ignored, as it is for kCloseCursor.
      tables_.erase(r.UnpackU32());
      break;
  }
}

// Success is code 0 with the packed body; every failure is thrown, and Dispatch turns it into an
// error reply.
Message ClientConnection::Run(uint16_t code, PackReader& r) {
  PackWriter w;
  switch (code) {
    case rq::kListDatabases: {
      const UserConfig* user = config_->FindUser(user_);
      std::vector<std::string> names;
      // Only databases that the user can read are listed; the others are not named at all.
      for (const auto& [name, folder] : config_->databases) {
        auto it = user ? user->rights.find(Upper(name)) : decltype(user->rights.end()){};
        if (user && it != user->rights.end() && (it->second & kRightRead)) names.push_back(name);
      }
      w.PackU32(uint32_t(names.size()));
      for (const std::string& n : names) w.PackString(n);
      break;
    }
    case rq::kOpenDatabase:
      OpenDatabase(r.UnpackString());
      break;
    case rq::kAddPassword: {
      std::string p = r.UnpackString();
      if (passwords_.size() >= kMaxPasswords)
        throw EngineError(err::kServerUnknownError, {"too many table passwords"});
      // Kept for sessions opened later, and added to the current session too.
      passwords_.push_back(p);
      if (session_) session_->AddPassword(p);
      break;
    }
    case rq::kListTables: {
      Require(kRightRead);
      std::vector<std::string> names = db_->TableNames();
      w.PackU32(uint32_t(names.size()));
      for (const std::string& n : names) w.PackString(n);
      break;
    }
    case rq::kExecSql:
      ExecSql(r, w);
      break;
    case rq::kFetchRows: {
      Cursor& c = FindCursor(r.UnpackU32());
      uint32_t first = r.UnpackU32(), most = std::min(r.UnpackU32(), kMaxFetchRows);
      // Each fetch gets a fresh budget of half the message size.
      size_t budget = config_->maxMessageSize / 2;
      std::vector<std::vector<uint8_t>> rows = c.Rows(first, most, budget);
      w.PackU32(uint32_t(rows.size()));
      for (const auto& row : rows) w.PackBytes(row);
      break;
    }
    case rq::kReadBlob: {
      Cursor& c = FindCursor(r.UnpackU32());
      uint32_t row = r.UnpackU32(), field = r.UnpackU32();
      w.PackBytes(c.Blob(row, field));
      break;
    }
    case rq::kCloseCursor:
      cursors_.erase(r.UnpackU32());
      break;
    case rq::kOpenTable:
    case rq::kTableRead:
    case rq::kTableFindKey:
    case rq::kTableSetRange:
    case rq::kTablePost:
    case rq::kTableDelete:
    case rq::kTableReadBlob:
    case rq::kCloseTable:
      TableRequest(code, r, w);
      break;
    case rq::kStartTransaction:
      Require(kRightRead | kRightWrite);
      db_->StartTransaction();
      break;
    case rq::kCommit:
      Require(kRightRead | kRightWrite);
      db_->Commit();
      break;
    // A rollback needs only the read right, while starting and committing a transaction need write
    // as well.
    case rq::kRollback:
      Require(kRightRead);
      db_->Rollback();
      break;
    default:
      throw EngineError(err::kServerUnknownError, {"unknown request " + std::to_string(code)});
  }
  return Message{0, 0, w.Take()};
}

}  // namespace kv::server
