/*
 * Runs the client end of a remote session. ConnectLocked opens the socket, sends the connect
 * request plain and uncompressed, and reads the server's version and name; Login then sends the
 * credentials, and after it the ping thread starts and OnSessionRestore runs. Requests go through
 * Call and CallLocked under the recursive lock_, where Exchange sends a request and reads replies,
 * answering server call-backs until the real reply arrives. When a connection is lost, CallLocked
 * disconnects, asks OnReconnect and connects again before resending, except inside a transaction
 * or while restoring. The token_ and requestNumber_ that PackRequestNumber writes let the server
 * tell sessions and resent requests apart.
 */
#include "storage/remote/remote_session.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "storage/engine/engine_error.h"
#include "storage/format/table_password.h"
#include "storage/remote/login_buffer.h"
#include "storage/remote/packed_values.h"
#include "storage/remote/protocol_error.h"
#include "storage/remote/request_codes.h"

namespace kv::remote {

namespace {

// Login tries at most this many credential pairs before the refusal is raised, and it stops after
// the first when OnLogin is not set.
constexpr int kLoginAttempts = 3;
// A request lost this many times in a row is given up with 11276, however
// often the reconnect event says to go on.
constexpr int kMaxResends = 3;
// Connect time-out, whatever RemoteTimeout says: an address that does not
// answer at all should not hold the person up for minutes.
constexpr int kConnectTimeoutMs = 15000;

// Builds the identification used when ClientIdentification is empty: host name, a space, then the
// first line of /proc/self/comm. The program part stays "?" when the file cannot be read. The host
// buffer is zero-filled and one byte larger than what gethostname may write, so the name always
// ends in a null.
std::string DefaultIdentification() {
  char host[256] = "?";
  ::gethostname(host, sizeof host - 1);
  std::string program = "?";
  std::ifstream comm("/proc/self/comm");
  std::getline(comm, program);
  return std::string(host) + " " + program;
}

// Covers the codes from err::kConnectionLost to err::kDatabaseNotFound inclusive; RaiseReply
// appends the server location only to replies with these codes.
bool IsConnectionCode(uint16_t code) {
  return code >= err::kConnectionLost && code <= err::kDatabaseNotFound;
}

}  // namespace

// A token is drawn at construction, so even the first numbered request carries one.
RemoteSession::RemoteSession(RemoteSettings settings) : settings_(std::move(settings)) {
  NewToken();
}

// Uses kernel random bytes. If getrandom fails or returns fewer than eight bytes, it mixes the
// steady clock, the process id and the previous token with XOR instead.
void RemoteSession::NewToken() {
  uint64_t t = 0;
  if (::getrandom(&t, sizeof t, 0) != sizeof t)
    t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        uint64_t(::getpid()) ^ uint64_t(token_);
  token_ = int64_t(t);
}

// Stops and joins the ping thread and closes the socket, so the thread, which uses this object,
// ends before it does.
RemoteSession::~RemoteSession() {
  Disconnect();
}

std::string RemoteSession::Location() const {
  std::string host = settings_.RemoteHost.empty() ? settings_.RemoteAddress : settings_.RemoteHost;
  std::string service = settings_.RemoteService.empty() ? std::to_string(settings_.RemotePort)
                                                        : settings_.RemoteService;
  return host + ":" + service;
}

// Until the server's version is known (0), the engine's own version is used as the peer version;
// the cipher key is given only for encrypted messages.
WireSettings RemoteSession::Wire(bool encrypted) const {
  WireSettings w;
  w.compression = settings_.RemoteCompression;
  w.peerVersion = server_.version ? server_.version : kEngineVersion;
  w.key = encrypted ? key_.get() : nullptr;
  w.maxMessageSize = settings_.MaxMessageSize;
  return w;
}

bool RemoteSession::Connected() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return connected_;
}

void RemoteSession::Connect() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!connected_) ConnectLocked();
}

// StopPing runs before lock_ is taken, because the ping thread takes lock_ itself and joining it
// while holding the lock could wait forever.
void RemoteSession::Disconnect() {
  StopPing();
  std::lock_guard<std::recursive_mutex> g(lock_);
  DisconnectLocked();
}

// Always makes a fresh connection, even when one is up, because Disconnect clears connected_
// first.
void RemoteSession::Reconnect() {
  Disconnect();
  Connect();
}

// Also forgets any open transaction, which ends with the connection; key_ and server_ are kept
// until the next ConnectLocked.
void RemoteSession::DisconnectLocked() {
  stream_.Close();
  connected_ = false;
  inTransaction_ = false;
}

void RemoteSession::Trace(const std::string& line) {
  if (settings_.RemoteTrace && OnTrace) OnTrace(line);
}

// The number is incremented before it is packed, so the first request carries 1. It is never
// reset, not even when NewToken changes the token.
void RemoteSession::PackRequestNumber(PackWriter& w) {
  w.PackI64(token_);
  w.PackI64(++requestNumber_);
}

// A fresh cipher key and cleared server info come first, so the connect request is encoded with
// the engine's own version.
void RemoteSession::ConnectLocked() {
  key_ = std::make_unique<TablePassword>(settings_.RemoteEncryptionPassword);
  server_ = ServerInfo{};
  std::string host = settings_.RemoteHost.empty() ? settings_.RemoteAddress : settings_.RemoteHost;
  std::string service = settings_.RemoteService.empty() ? std::to_string(settings_.RemotePort)
                                                        : settings_.RemoteService;
  try {
    // Socket failures become err::kCannotConnect with the location; the cause goes only to the
    // trace.
    stream_ = SocketStream::Connect(host, service, kConnectTimeoutMs);
  } catch (const ConnectionLost& e) {
    Trace(std::string("connect failed: ") + e.what());
    throw EngineError(err::kCannotConnect, {Location()});
  }
  Message reply;
  try {
    PackWriter w;
    w.PackI64(kEngineVersion);
    w.PackBool(settings_.RemoteEncryption);
    w.PackString(settings_.ClientIdentification.empty() ? DefaultIdentification()
                                                        : settings_.ClientIdentification);
    w.PackU32(uint32_t(::getpid()));
    // Plain and uncompressed: the server's version, which decides the
    // compression rule, is not known yet.
    Send(rq::kConnect, w.Body(), false, true);
    reply = Receive(false);
  } catch (const ConnectionLost& e) {
    DisconnectLocked();
    Trace(std::string("connect failed: ") + e.what());
    throw EngineError(err::kCannotConnect, {Location()});
  } catch (const ProtocolError& e) {
    DisconnectLocked();
    Trace(std::string("connect failed: ") + e.what());
    throw EngineError(err::kCannotConnect, {Location()});
  }
  // A refusal is raised with the server's own code and texts after the socket is closed.
  if (reply.code != 0) {
    DisconnectLocked();
    RaiseReply(reply);
  }
  try {
    PackReader r(reply.body);
    // The first value is read and skipped. The fields after the version depend on it: the session
    // value is present from 42300 on and the description from 43800 on.
    r.UnpackI64();
    server_.version = r.UnpackI64();
    if (server_.version >= 42300) server_.sessionValue = r.UnpackU32();
    server_.name = r.UnpackString();
    if (server_.version >= 43800) server_.description = r.UnpackString();
  } catch (const ProtocolError&) {
    DisconnectLocked();
    throw EngineError(err::kCannotConnect, {Location()});
  }
  // connected_ is set before Login because Login's requests travel over this connection.
  // everConnected_ and the generation change only after a successful login, so a failed login does
  // not count as a connection.
  connected_ = true;
  Login();
  everConnected_ = true;
  ++generation_;
  StartPing();
  // restoring_ keeps OnSessionRestore from running again when its own Call reconnects, and makes
  // CallLocked report a loss instead of resending. It is cleared when the event throws as well.
  if (OnSessionRestore && !restoring_) {
    restoring_ = true;
    try {
      OnSessionRestore();
    } catch (...) {
      restoring_ = false;
      throw;
    }
    restoring_ = false;
  }
}

void RemoteSession::Login() {
  std::string user = settings_.RemoteUser, password = settings_.RemotePassword;
  // Starts from the configured user and password. OnLogin is asked only when both are empty and it
  // is set, and a false answer ends with err::kInvalidLogin.
  for (int attempt = 1;; ++attempt) {
    if (user.empty() && password.empty() && OnLogin && !OnLogin(user, password)) {
      DisconnectLocked();
      throw EngineError(err::kInvalidLogin, {Location()});
    }
    PackWriter w;
    PackLogin(w, user, password, *key_);
    Message reply;
    try {
      // Transport or decoding failures during login are reported as err::kConnectionLost rather
      // than as a refused login.
      reply = Exchange(rq::kLogin, w.Body());
    } catch (const ConnectionLost&) {
      DisconnectLocked();
      throw EngineError(err::kConnectionLost, {Location()});
    } catch (const ProtocolError&) {
      DisconnectLocked();
      throw EngineError(err::kConnectionLost, {Location()});
    }
    // Accepted credentials are kept in the settings, so a later reconnect logs in without asking.
    if (reply.code == 0) {
      settings_.RemoteUser = user;
      settings_.RemotePassword = password;
      return;
    }
    // Any refusal other than err::kInvalidLogin ends the attempts at once.
    if (reply.code != err::kInvalidLogin) {
      DisconnectLocked();
      RaiseReply(reply);
    }
    // Refused: forget what was given, so the login event is asked anew.
    user.clear();
    password.clear();
    settings_.RemoteUser.clear();
    settings_.RemotePassword.clear();
    // Without OnLogin, the cleared credentials could not change, so the refusal is raised after
    // the first attempt; otherwise it is raised after attempt kLoginAttempts, the third.
    if (attempt == kLoginAttempts || !OnLogin) {
      DisconnectLocked();
      RaiseReply(reply);
    }
  }
}

void RemoteSession::Send(uint16_t code, const std::vector<uint8_t>& body, bool encrypted,
                         bool uncompressed) {
  WireSettings wire = Wire(encrypted);
  // Overrides the configured compression for this one message only.
  if (uncompressed) wire.compression = 0;
  std::vector<uint8_t> message = EncodeMessage(code, body, wire);
  Trace("request " + std::to_string(code) + ", " + std::to_string(message.size()) + " bytes");
  // OnSendProgress goes to the stream, which reports the bytes sent.
  stream_.SendAll(message, OnSendProgress);
}

Message RemoteSession::Receive(bool encrypted) {
  // Converts RemoteTimeout from seconds to milliseconds, capped at INT32_MAX so the int cannot
  // overflow; for example, 300 gives 300000.
  int timeoutMs = int(std::min<uint64_t>(uint64_t(settings_.RemoteTimeout) * 1000, INT32_MAX));
  // Each expired wait asks OnTimeout. With no handler, or when the handler throws, the result is
  // err::kConnectionLost. When the handler clears stay, the session closes with SilentAbort.
  // Otherwise the wait starts again for a full period.
  while (!stream_.WaitReadable(timeoutMs)) {
    if (!OnTimeout) {
      DisconnectLocked();
      throw EngineError(err::kConnectionLost, {Location()});
    }
    bool stay = true;
    try {
      OnTimeout(stay);
    } catch (...) {
      DisconnectLocked();
      throw EngineError(err::kConnectionLost, {Location()});
    }
    if (!stay) {
      DisconnectLocked();
      throw SilentAbort();
    }
  }
  std::vector<uint8_t> whole =
      stream_.ReadFrame(settings_.MaxMessageSize, timeoutMs, OnReceiveProgress);
  Message m = DecodeMessage(whole, Wire(encrypted));
  Trace("reply " + std::to_string(m.code) + ", " + std::to_string(whole.size()) + " bytes");
  return m;
}

Message RemoteSession::Exchange(uint16_t code, const std::vector<uint8_t>& body) {
  Send(code, body, settings_.RemoteEncryption);
  for (;;) {
    Message m = Receive(settings_.RemoteEncryption);
    // Call-back replies are answered and reading goes on, so any number of them may come before
    // the real reply.
    if (m.code != err::kServerCallback) return m;
    AnswerCallback(m);
  }
}

void RemoteSession::AnswerCallback(const Message& m) {
  PackWriter answer;
  try {
    PackReader r(m.body);
    // Unknown call-back kinds are answered false, so the server always gets an answer.
    uint16_t kind = r.UnpackU16();
    if (kind == rq::kCallbackPassword) {
      std::string table = r.UnpackString(), password;
      // Without OnPassword, or when it returns false, only false is sent and no password follows.
      bool given = OnPassword && OnPassword(table, password);
      answer.PackBool(given);
      if (given) answer.PackString(password);
    } else if (kind == rq::kCallbackProgress) {
      std::string step = r.UnpackString();
      int64_t done = r.UnpackI64(), total = r.UnpackI64();
      bool go = true;
      // Without a handler the server's procedure goes on.
      if (OnProcedureProgress) OnProcedureProgress(step, done, total, go);
      answer.PackBool(go);
    } else {
      answer.PackBool(false);
    }
  } catch (const ProtocolError&) {
    DisconnectLocked();
    throw EngineError(err::kCallbackError, {Location()});
  }
  Send(rq::kCallbackAnswer, answer.Body(), settings_.RemoteEncryption);
}

void RemoteSession::RaiseReply(const Message& m) {
  std::vector<std::string> args;
  try {
    // Reads every value as a text until the end; a decoding failure keeps the texts read so far.
    PackReader r(m.body);
    while (!r.AtEnd()) args.push_back(r.UnpackString());
  } catch (const ProtocolError&) {
  }
  if (IsConnectionCode(m.code)) args.push_back(Location());
  throw EngineError(m.code, std::move(args));
}

std::vector<uint8_t> RemoteSession::Call(uint16_t code, const std::vector<uint8_t>& body) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return CallLocked(code, body);
}

std::vector<uint8_t> RemoteSession::CallLocked(uint16_t code, const std::vector<uint8_t>& body) {
  if (!connected_) {
    // Only a session that once connected asks before reconnecting; the first connection, or one
    // made while restoring, goes straight to ConnectLocked.
    if (everConnected_ && !restoring_) {
      // Lost before this request: ask whether to connect again.
      bool go = true, stop = false;
      // Once the person chose to stop being asked, every later request on a lost connection ends
      // silently.
      if (stopAskingReconnect_) throw SilentAbort();
      if (OnReconnect) OnReconnect(go, stop);
      if (stop) stopAskingReconnect_ = true;
      if (!go) throw SilentAbort();
    }
    ConnectLocked();
  }
  for (int lost = 0;; ++lost) {
    // Saved before the exchange because DisconnectLocked clears inTransaction_, and the decision
    // after a loss needs the earlier value.
    bool wasInTransaction = inTransaction_;
    std::string reason;
    try {
      Message m = Exchange(code, body);
      // The server rolled back the transaction this session had open on a
      // connection that was lost: told as the loss it is.
      if (m.code == err::kConnectionLost) {
        inTransaction_ = false;
        NewToken();
        throw EngineError(err::kConnectionLost, {Location()});
      }
      if (m.code != 0) RaiseReply(m);
      // The transaction flag follows only successful start, commit and rollback requests; failed
      // ones have already raised.
      if (code == rq::kStartTransaction) inTransaction_ = true;
      if (code == rq::kCommit || code == rq::kRollback) inTransaction_ = false;
      return m.body;
    } catch (const ConnectionLost& e) {
      reason = e.what();
    } catch (const ProtocolError& e) {
      reason = e.what();
    }
    Trace("connection lost: " + reason);
    DisconnectLocked();
    // The server rolled back a transaction it lost the client in: going on
    // outside it would be wrong, so the loss is reported.
    if (restoring_ || wasInTransaction || lost + 1 >= kMaxResends) {
      // The loss is told here, so what comes next starts as a new session
      // (the server would otherwise refuse it for the same lost transaction).
      if (wasInTransaction) NewToken();
      // With kMaxResends at 3, the request is sent at most three times: losses at lost 0 and 1 go
      // on to reconnect, and the loss at lost 2 ends here.
      throw EngineError(err::kConnectionLost, {Location()});
    }
    if (stopAskingReconnect_) throw SilentAbort();
    bool go = true, stop = false;
    if (OnReconnect) OnReconnect(go, stop);
    if (stop) stopAskingReconnect_ = true;
    // Declining here is a reported loss, unlike declining before the request, which ends silently.
    if (!go) throw EngineError(err::kConnectionLost, {Location()});
    // A failure here raises err::kCannotConnect, which leaves the loop.
    ConnectLocked();
  }
}

void RemoteSession::StartPing() {
  // Does nothing when pinging is off or a thread already runs; pingStop_ is reset because an
  // earlier StopPing set it.
  if (!settings_.RemotePing || pingThread_.joinable()) return;
  {
    std::lock_guard<std::mutex> g(pingMutex_);
    pingStop_ = false;
  }
  pingThread_ = std::thread([this] { PingLoop(); });
}

void RemoteSession::StopPing() {
  {
    std::lock_guard<std::mutex> g(pingMutex_);
    pingStop_ = true;
  }
  pingWake_.notify_all();
  // Joins only a started thread, so Disconnect may call this when pinging never started.
  if (pingThread_.joinable()) pingThread_.join();
}

void RemoteSession::PingLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(pingMutex_);
      // Waits one interval unless StopPing wakes it; the predicate also catches a stop set before
      // the wait began.
      if (pingWake_.wait_for(g, std::chrono::seconds(settings_.RemotePingInterval),
                             [this] { return pingStop_; }))
        return;
    }
    // The session lock keeps a ping out of the middle of a request and its reply.
    std::lock_guard<std::recursive_mutex> g(lock_);
    // While disconnected the loop only waits; it never reconnects by itself.
    if (!connected_) continue;
    try {
      // Only sends the ping; no reply is read here.
      Send(rq::kPing, {}, settings_.RemoteEncryption);
    } catch (const std::exception& e) {
      // The next request finds the connection lost and reconnects.
      Trace(std::string("ping failed: ") + e.what());
      DisconnectLocked();
    }
  }
}

}  // namespace kv::remote
