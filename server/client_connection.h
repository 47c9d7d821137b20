// One client of kvserver, served on a thread of its own: the connect
// request and the admission checks, the login, then the client's requests
// (request_codes.h) run on a local engine session of this connection until
// the client leaves, falls idle or the server stops. Whatever way it ends,
// an open transaction is rolled back, so its locks are free for others.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/remote/socket_stream.h"
#include "storage/remote/wire_format.h"

namespace kv {
class Database;
class Session;
class TablePassword;
class TTable;
class EngineError;
namespace sql {
struct StatementResult;
}
}  // namespace kv

namespace kv::remote {
class PackReader;
class PackWriter;
}  // namespace kv::remote

namespace kv::server {

class ConfinedEnv;
class KvServer;
struct ServerConfig;
struct UserConfig;

class ClientConnection {
 public:
  ClientConnection(KvServer& server, remote::SocketStream stream);
  ~ClientConnection();

  void Run();
  bool Finished() const { return finished_; }
  // Ends the connection from another thread: a read or write in progress
  // returns at once.
  void Interrupt() { stream_.Shutdown(); }

 private:
  struct Cursor;

  bool Handshake();
  bool Login();
  void Serve();
  void Cleanup();
  void ReleaseConnectionSlot();

  remote::Message ReadRequest(int timeoutMs);
  void Reply(uint16_t code, const std::vector<uint8_t>& body);
  void ReplyError(const EngineError& e);
  remote::Message Dispatch(const remote::Message& request);
  remote::Message Run(uint16_t code, remote::PackReader& r);
  // Asks the client during a request (result 11284) and returns its answer.
  std::vector<uint8_t> CallBack(const std::vector<uint8_t>& body);

  void OpenDatabase(const std::string& name);
  void CloseDatabase();
  unsigned Rights() const;
  void Require(unsigned right) const;
  void ExecSql(remote::PackReader& r, remote::PackWriter& w);
  Cursor& FindCursor(uint32_t id);
  TTable& FindTable(uint32_t id);
  void TableRequest(uint16_t code, remote::PackReader& r, remote::PackWriter& w);

  KvServer& server_;
  remote::SocketStream stream_;
  std::string peer_;     // address:port
  std::string address_;  // address alone
  std::shared_ptr<const ServerConfig> config_;
  std::unique_ptr<TablePassword> key_;
  bool encrypted_ = false;
  int64_t clientVersion_ = 0;
  uint8_t clientCompression_ = 0;
  uint32_t sessionValue_ = 0;
  std::string user_;
  // Tells this connection from the others in the reply cache.
  uint64_t connectionId_;
  bool userSlot_ = false;
  bool connectionSlot_ = false;
  std::vector<std::string> passwords_;
  std::string databaseName_;
  std::unique_ptr<ConfinedEnv> env_;
  std::unique_ptr<Session> session_;
  Database* db_ = nullptr;
  std::map<uint32_t, std::unique_ptr<Cursor>> cursors_;
  std::map<uint32_t, std::unique_ptr<TTable>> tables_;
  uint32_t nextTable_ = 0;
  uint32_t nextCursor_ = 0;
  std::atomic<bool> finished_{false};
};

}  // namespace kv::server
