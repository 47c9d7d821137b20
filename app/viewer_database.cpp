/*
 * Holds the viewer's connection to its local database. The folder and table password are fixed at
 * construction, and the session and database are made only on the first Db() call. SwitchToFolder
 * drops both and stores the new folder, so the next Db() reconnects there.
 */
#include "app/viewer_database.h"

#include "platform/special_folders.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"

namespace kv::app {

namespace {

// An empty folder becomes the program folder, and a missing trailing '/' is added, so "data" and
// "data/" give the same ActiveDBName.
std::string WithSlash(std::string folder) {
  if (folder.empty()) folder = platform::SpecialFolders::ProgramFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

ViewerDatabase::ViewerDatabase(std::string folder, std::string tablePassword)
    : folder_(WithSlash(std::move(folder))), password_(std::move(tablePassword)) {}

ViewerDatabase::~ViewerDatabase() = default;

void ViewerDatabase::Connect() {
  session_ = std::make_unique<Session>("db_session");
  session_->SetPrivateDir(platform::SpecialFolders::PrivateDir());
  session_->AddPassword(password_);
  db_ = &session_->OpenDatabase("db_kv", folder_);
}

Database& ViewerDatabase::Db() {
  if (!db_) Connect();
  return *db_;
}

void ViewerDatabase::SwitchToFolder(const std::string& folder) {
  // db_ came from the session being reset, so it is cleared with it; Db() then sees null and
  // reconnects.
  db_ = nullptr;
  session_.reset();
  folder_ = WithSlash(folder);
}

std::string ViewerDatabase::ActiveDBName() const { return "Lokaal: " + folder_; }

}  // namespace kv::app
