// A session: a named context holding the table passwords it may use, a
// password callback, its private folder and the databases it opened. Every
// table a session opens is shared by all of its cursors, so they see each
// other's changes at once; other sessions and processes see them through
// the files and their update stamps.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/format/table_password.h"

namespace kv {

class Database;
class SharedTable;
class Env;
namespace remote {
class RemoteSession;
}

enum class SessionType { kLocal, kRemote };

class Session {
 public:
  // Asked when none of the registered passwords opens a table; returns true
  // and fills `password` to try one more, false to give up.
  using PasswordCallback = std::function<bool(const std::string& table, std::string& password)>;

  explicit Session(std::string name, Env* env = nullptr);
  ~Session();

  const std::string& Name() const { return name_; }
  SessionType Type() const { return remote_ ? SessionType::kRemote : SessionType::kLocal; }
  // Makes this a remote session over a connected `link`: the databases it
  // opens from then on are databases of that server, and its registered
  // passwords are handed to the server for their tables.
  void AttachRemote(std::shared_ptr<remote::RemoteSession> link) { remote_ = std::move(link); }
  remote::RemoteSession* Remote() const { return remote_.get(); }
  // Every registered password, for a server that opens the tables.
  std::vector<std::string> PasswordTexts() const;
  Env* GetEnv() const { return env_; }

  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();
  void SetPasswordCallback(PasswordCallback cb) { passwordCallback_ = std::move(cb); }
  // The password that opens a table whose header holds `checkValue`, or
  // nullptr when neither the registered ones nor the callback give one.
  std::shared_ptr<const TablePassword> FindPassword(const std::string& table,
                                                    const TMD5Digest& checkValue);

  void SetPrivateDir(std::string dir) { privateDir_ = std::move(dir); }
  const std::string& PrivateDir() const { return privateDir_; }

  // Opens (or returns the already open) database of this session. On a
  // remote session `directory` names the database on the server.
  Database& OpenDatabase(const std::string& name, const std::string& directory);
  Database* FindDatabase(const std::string& name);
  // The session's in-memory database: tables named "\Memory\..." in SQL.
  // Its files live only in memory and vanish with the session.
  Database& MemoryDatabase();
  // Where temporary result tables go: this user's own folder below the
  // private folder (see private_folder.h), its files readable by this user
  // only, swept of tables that crashed processes left there when first
  // used; the in-memory database when no private folder is set. Raises
  // 11013 when that folder cannot be trusted.
  Database& ResultDatabase();

  // The AUTOINC values inserts of this session assigned last: in the whole
  // session, and since the SQL text now running began (LASTAUTOINC
  // SESSION and STATEMENT). 0 when none was assigned.
  void NoteAutoInc(int32_t value) { lastAutoInc_ = scriptAutoInc_ = value; }
  void BeginScript() { scriptAutoInc_ = 0; }
  int32_t LastAutoInc() const { return lastAutoInc_; }
  int32_t ScriptAutoInc() const { return scriptAutoInc_; }

 private:
  std::string name_;
  Env* env_;
  std::shared_ptr<remote::RemoteSession> remote_;
  std::vector<std::shared_ptr<const TablePassword>> passwords_;
  PasswordCallback passwordCallback_;
  std::string privateDir_;
  std::map<std::string, std::unique_ptr<Database>> databases_;
  std::unique_ptr<Env> memoryEnv_;
  std::unique_ptr<Database> memoryDatabase_;
  // By private folder, so a changed folder gets its own while results in
  // the old one stay readable.
  std::map<std::string, std::unique_ptr<Database>> resultDatabases_;
  int32_t lastAutoInc_ = 0;
  int32_t scriptAutoInc_ = 0;
};

}  // namespace kv
