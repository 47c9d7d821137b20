#include "storage/engine/session.h"

#include "storage/engine/database.h"
#include "storage/engine/file_system.h"
#include "storage/engine/memory_env.h"
#include "storage/engine/private_folder.h"
#include "storage/format/win1252_case.h"

namespace kv {

Session::Session(std::string name, Env* env)
    : name_(std::move(name)), env_(env ? env : Env::Default()) {}

Session::~Session() {
  // Databases hold tables whose files belong to the memory Env: they go first.
  memoryDatabase_.reset();
  resultDatabases_.clear();
  databases_.clear();
  // The connection last: a remote database's datasets talk through it.
  remote_.reset();
}

void Session::AddPassword(const std::string& password) {
  for (auto& p : passwords_)
    if (p->Text() == password) return;
  passwords_.push_back(std::make_shared<TablePassword>(password));
}

void Session::RemovePassword(const std::string& password) {
  std::erase_if(passwords_, [&](auto& p) { return p->Text() == password; });
}

void Session::RemoveAllPasswords() {
  passwords_.clear();
}

std::shared_ptr<const TablePassword> Session::FindPassword(const std::string& table,
                                                           const TMD5Digest& checkValue) {
  for (auto& p : passwords_)
    if (p->Matches(checkValue)) return p;
  if (!passwordCallback_) return nullptr;
  // The callback may offer several tries; each good one is remembered so the
  // next table with the same password opens without asking.
  std::string text;
  while (passwordCallback_(table, text)) {
    auto candidate = std::make_shared<TablePassword>(text);
    if (candidate->Matches(checkValue)) {
      passwords_.push_back(candidate);
      return candidate;
    }
  }
  return nullptr;
}

std::vector<std::string> Session::PasswordTexts() const {
  std::vector<std::string> out;
  for (auto& p : passwords_) out.push_back(p->Text());
  return out;
}

Database& Session::OpenDatabase(const std::string& name, const std::string& directory) {
  std::string key = UpperText(name);
  auto it = databases_.find(key);
  if (it != databases_.end() && it->second->Directory() == directory) return *it->second;
  auto db = remote_ ? std::make_unique<Database>(*this, name, directory, *remote_)
                    : std::make_unique<Database>(*this, name, directory);
  auto& ref = *db;
  databases_[key] = std::move(db);
  return ref;
}

Database& Session::MemoryDatabase() {
  if (!memoryDatabase_) {
    memoryEnv_ = std::make_unique<MemoryEnv>();
    memoryDatabase_ = std::make_unique<Database>(*this, "Memory", "/memory", memoryEnv_.get());
  }
  return *memoryDatabase_;
}

Database& Session::ResultDatabase() {
  if (privateDir_.empty()) return MemoryDatabase();
  auto it = resultDatabases_.find(privateDir_);
  if (it != resultDatabases_.end()) return *it->second;
  Env* env = env_;
  std::string folder = privateDir_;
  // The folder checks speak to the real file system; an Env of a test keeps
  // its files where it was told.
  if (env_ == Env::Default()) {
    env = Env::DefaultPrivate();
    folder = PreparePrivateFolder(privateDir_);
  }
  SweepStaleTemporaryTables(*env, folder);
  auto db = std::make_unique<Database>(*this, "\x01private:" + folder, folder, env);
  db->MarkSessionPrivate();
  Database& ref = *db;
  resultDatabases_[privateDir_] = std::move(db);
  return ref;
}

Database* Session::FindDatabase(const std::string& name) {
  auto it = databases_.find(UpperText(name));
  return it == databases_.end() ? nullptr : it->second.get();
}

}  // namespace kv
