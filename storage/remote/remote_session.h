// The client side of a remote session: one TCP connection to a database
// server, over which every engine operation travels as a request and its
// reply (wire_format.h, request_codes.h).
//
// Connecting sends request 0 unencrypted, then logs in (request 20, at most
// three attempts). Each request holds the session's lock from sending to
// the end of its reply, so the ping thread (RemotePing) never interleaves a
// ping with one. A reply may first be a server call-back (11284), which the
// session answers (request 780) before it reads on.
//
// A connection found lost raises the reconnect event; when it leaves
// `continueReconnect` set, the session connects and logs in again and
// resends the request. Requests that change data carry a request number
// (request_codes.h), so the server answers a resent one without running it
// twice.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/remote/socket_stream.h"
#include "storage/remote/wire_format.h"

namespace kv {
class TablePassword;
}

namespace kv::remote {

// An operation given up by the person's choice (a time-out they would not
// wait for, a reconnect they declined): the caller stops without showing
// an error.
class SilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "operation aborted"; }
};

constexpr uint16_t kDefaultPort = 12005;
constexpr const char* kDefaultEncryptionPassword = "quorblentix";

struct RemoteSettings {
  std::string RemoteAddress = "127.0.0.1";
  std::string RemoteHost;  // used instead of the address when set
  uint16_t RemotePort = kDefaultPort;
  std::string RemoteService;  // used instead of the port when set
  bool RemoteEncryption = false;
  // Its MD5 digest keys the connection's Blowfish cipher; both ends must
  // share it, so it keeps messages from casual eyes only.
  std::string RemoteEncryptionPassword = kDefaultEncryptionPassword;
  uint8_t RemoteCompression = 0;  // zlib level 0 to 9 for request bodies
  std::string RemoteUser;
  std::string RemotePassword;
  uint32_t RemoteTimeout = 300;  // seconds to wait for a reply
  bool RemotePing = false;
  uint32_t RemotePingInterval = 60;  // seconds
  bool RemoteTrace = false;
  // Largest reply accepted; a larger claimed size is a lost connection.
  uint32_t MaxMessageSize = kDefaultMaxMessageSize;
  // Client identification sent when connecting; empty: host and program.
  std::string ClientIdentification;
};

// What the server said about itself when connecting.
struct ServerInfo {
  int64_t version = 0;  // fixed-point, 43800 = 4.38
  uint32_t sessionValue = 0;
  std::string name;
  std::string description;
};

class RemoteSession {
 public:
  explicit RemoteSession(RemoteSettings settings = {});
  ~RemoteSession();
  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;

  RemoteSettings& Settings() { return settings_; }

  // Asked for a user name and password; false declines the login.
  std::function<bool(std::string& user, std::string& password)> OnLogin;
  // No reply within RemoteTimeout: set `stayConnected` false to give up.
  std::function<void(bool& stayConnected)> OnTimeout;
  // The connection was found lost.
  std::function<void(bool& continueReconnect, bool& stopAsking)> OnReconnect;
  std::function<void(size_t done, size_t total)> OnSendProgress, OnReceiveProgress;
  std::function<void(const std::string& line)> OnTrace;
  // A table on the server needs a password: fill it and return true.
  std::function<bool(const std::string& table, std::string& password)> OnPassword;
  // Progress of a long operation on the server; clear `continueRun` to stop it.
  std::function<void(const std::string& step, int64_t done, int64_t total, bool& continueRun)>
      OnProcedureProgress;
  // Run after every (re)connect and login, under the session lock, to set
  // up the server side again (open database, passwords); it may Call.
  std::function<void()> OnSessionRestore;

  // Connects and logs in; raises the server's refusal code, or 11280 when
  // the server cannot be reached.
  void Connect();
  void Disconnect();
  void Reconnect();
  bool Connected() const;
  // Counts the connections made: what the server keeps per connection
  // (open tables, results) is gone when it changed.
  uint64_t Generation() const { return generation_; }
  const ServerInfo& Server() const { return server_; }
  // "address:port" (or host, service) as messages show the server.
  std::string Location() const;

  // Sends one request and returns the body of its reply (result 0). Other
  // results raise EngineError with the server's texts; a lost connection
  // raises 11276 unless reconnecting saves the request.
  std::vector<uint8_t> Call(uint16_t code, const std::vector<uint8_t>& body);
  // The first values of a request that changes data: the session's token
  // and the next request number (request_codes.h).
  void PackRequestNumber(class PackWriter& w);

 private:
  std::vector<uint8_t> CallLocked(uint16_t code, const std::vector<uint8_t>& body);
  Message Exchange(uint16_t code, const std::vector<uint8_t>& body);
  void Send(uint16_t code, const std::vector<uint8_t>& body, bool encrypted,
            bool uncompressed = false);
  Message Receive(bool encrypted);
  void ConnectLocked();
  void Login();
  void DisconnectLocked();
  [[noreturn]] void RaiseReply(const Message& m);
  void AnswerCallback(const Message& m);
  void Trace(const std::string& line);
  void PingLoop();
  void StartPing();
  void StopPing();
  WireSettings Wire(bool encrypted) const;

  RemoteSettings settings_;
  std::unique_ptr<TablePassword> key_;
  mutable std::recursive_mutex lock_;
  SocketStream stream_;
  ServerInfo server_;
  bool connected_ = false;
  bool everConnected_ = false;
  bool stopAskingReconnect_ = false;
  bool restoring_ = false;
  bool inTransaction_ = false;
  std::atomic<uint64_t> generation_{0};
  // A fresh random token: the server tells sessions apart by it.
  void NewToken();
  int64_t token_ = 0;
  std::atomic<int64_t> requestNumber_{0};

  std::thread pingThread_;
  std::mutex pingMutex_;
  std::condition_variable pingWake_;
  bool pingStop_ = false;
};

}  // namespace kv::remote
