// The database the viewer's windows open their data sets on: the session
// "db_session" with the database "db_kv" on a local folder, the table
// password registered before the first table opens. Only this class knows
// where the database is; the windows ask it for the Database and for the
// location text of the status bar.
#pragma once

#include <memory>
#include <string>

namespace kv {
class Database;
class Session;
}  // namespace kv

namespace kv::app {

class ViewerDatabase {
 public:
  // `folder`: the local database folder (empty: the program's folder).
  // `tablePassword`: the table password setting's value.
  ViewerDatabase(std::string folder, std::string tablePassword);
  ~ViewerDatabase();

  // The database, connected on first use.
  Database& Db();
  const std::string& WorkingDir() const { return folder_; }
  // Switches to another local folder: the session and every data set on it
  // must be closed by the caller first (CloseTbls).
  void SwitchToFolder(const std::string& folder);
  // "Lokaal: " + folder.
  std::string ActiveDBName() const;

 private:
  void Connect();

  std::string folder_;
  std::string password_;
  std::unique_ptr<Session> session_;
  Database* db_ = nullptr;
};

}  // namespace kv::app
