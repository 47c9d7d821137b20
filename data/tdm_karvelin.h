// The data module: owns the engine session "db_session" and the database
// "db_kv", the module's own tables and queries, and the database settings
// (a local folder or a database server). Besides the connection it offers
// the standard start-up sequence, the model check and maintenance, the
// consistency check and the place look-ups to a host program.
//
// The session starts when something first needs the database (as the
// engine starts a session when a dataset naming it opens): the start-up
// handler sets the private folder and the mode, the before-connect handler
// the folder and the table password. Closing the session destroys the
// module's datasets with it, since a dataset belongs to one database; a
// host with datasets of its own rebuilds them in OnSessionClosing /
// OnSessionOpened.
//
// Every person-facing moment goes through Prompts; progress texts go to
// OnMessage when it is assigned.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/connection_secrets.h"
#include "data/consistency_check.h"
#include "data/remote_connector.h"
#include "data/string_grid.h"
#include "data/table_maintenance.h"
#include "storage/dataset/dataset.h"

namespace kv {
class Database;
class Env;
class Session;
class TTable;
class TQuery;
}  // namespace kv

namespace kv::platform {
class IniFile;
}

namespace kv::data {

class Prompts;

// Where the module runs: the program file and its arguments (for the
// settings file and the "-l" switch), and the engine services it uses.
struct ModuleEnvironment {
  std::string programFile;  // empty: the running program
  std::vector<std::string> args;
  TableMaintenance* maintenance = nullptr;  // null: EngineTableMaintenance
  RemoteConnector* remote = nullptr;        // null: EngineRemoteConnector
  // The files of a local session; null: the operating system's. Tests put
  // an Env here that fails reads the way a bad disk does.
  Env* files = nullptr;
};

class TdmKarvelin {
 public:
  using TMsgEvent = std::function<void(const std::string& msg)>;

  // The creation handler: module user "Viewer", then LoadSettings.
  TdmKarvelin(Prompts& prompts, ModuleEnvironment environment = {});
  ~TdmKarvelin();
  TdmKarvelin(const TdmKarvelin&) = delete;
  TdmKarvelin& operator=(const TdmKarvelin&) = delete;

  // The process's data module (the one created last that still lives):
  // what a component loaded into a host, such as the object panel, finds
  // the session "db_session" and the database "db_kv" through. Null when
  // there is none.
  static TdmKarvelin* Instance();

  // ---- settings ----
  void LoadSettings();
  void SaveSettings();
  // The settings file (whether or not it exists).
  std::string SettingsFile() const;

  bool ByServer() const { return FByserver; }
  void SetByServer(bool v) { FByserver = v; }
  const std::string& DBName() const { return FDBName; }
  void SetDBName(std::string v) { FDBName = std::move(v); }
  const std::string& DBServer() const { return FDBServer; }
  void SetDBServer(std::string v) { FDBServer = std::move(v); }
  const std::string& DB_IP() const { return FDB_IP; }
  void SetDB_IP(std::string v) { FDB_IP = std::move(v); }
  bool DBOke() const { return FDBOke; }
  bool WOZDBOke() const { return FWOZDBOke; }
  const std::string& KVOptions() const { return FKVOptions; }
  const std::string& ModuleUser() const { return FModuleUser; }
  void SetModuleUser(std::string v) { FModuleUser = std::move(v); }
  // The local database folder; the program's folder when none is set.
  const std::string& WorkingDir();
  void SetWorkingDir(std::string dir) { FWorkingDir = std::move(dir); }
  // "Lokaal: " + folder, or "Server: " + the server database.
  std::string ActiveDBName() const;

  TMsgEvent OnMessage;
  // A host's datasets on db_kv: closed and dropped before the session
  // closes, rebuilt after it opened again.
  std::function<void()> OnSessionClosing;
  std::function<void(Database&)> OnSessionOpened;

  // ---- connection ----
  static bool IsIPAddress(const std::string& text);
  static std::string GetPrivateDir();
  // The running session and database, started and connected on first use.
  Session& db_session();
  Database& db_Karvelin();
  bool SessionActive() const { return session_ != nullptr; }
  void CloseSession();
  void SwitchDB(bool remote, const std::string& db);
  void SwitchDataBase();
  void ConnectToServer();
  void OpenStd(const std::string& options);

  // The sessions' server events, for the remote client to call. db_session
  // stays connected and reconnects without asking; the listing session asks.
  void db_sessionRemoteLogin(std::string& user, std::string& password) const;
  void remotesessionRemoteLogin(std::string& user, std::string& password) const;
  void db_sessionRemoteTimeout(bool& stayConnected);
  void db_sessionRemoteReconnect(bool& continueReconnect, bool& stopAsking);
  void remotesessionRemoteTimeout(bool& stayConnected);
  void remotesessionRemoteReconnect(bool& continueReconnect, bool& stopAsking);

  // ---- the module's components (connecting on first use) ----
  TTable& tblHistory();
  TTable& tblZip();
  TQuery& qryZip();
  TTable& tblSrch();
  TQuery& tblSearch();
  TTable& tblSearchHist();
  TTable& tblEmail();
  TTable& tblAddIo();
  TTable& tblIOZ_addinfo();
  TTable& qryIOZ();
  TTable& tblIOZ_txt();
  TTable& qryImg();
  TTable& tblIOZ_Img();
  TQuery& qryImg2();
  TTable& tblIOZ_prop();
  TTable& tblIOZ_AddObj();
  TTable& tblIOZ_AddPrice();
  TTable& tblKVRes();
  TTable& tblEvent();
  TQuery& qryStam();
  TQuery& qryValidPlace();
  TQuery& qryGem();
  TQuery& qryStam_A();
  TQuery& qrySearchSel();
  TDataSource& dsqrySearchSel();
  TQuery& qrycmd();
  TQuery& qryMakeNorm();

  // ---- model check and maintenance ----
  void CheckDatabaseModel();
  void PrepareTable(TTable& table, bool repair);
  bool DBRepair();
  std::string HistoryCount();
  void CleanHistory(const std::string& searchId);
  void CleanLogFile();
  void BackupLogFile();
  // "kv_logfile2024-05-03-140509.bkp" for 3 May 2024, 14:05:09.
  static std::string LogBackupName(const std::tm& when);
  // Upserts one advert summary row in the summary table opened by OpenStd;
  // does nothing (and raises nothing) while that table is closed.
  void KVRes(const std::string& place, const std::string& streetNr, const std::string& site,
             const std::string& price, const std::string& picture, const std::string& unitStr,
             const std::string& kk, const std::string& section, const std::string& typeStr,
             const std::string& zipCode);

  void tblVerifyProgress(TDataSet& sender, const std::string& step, int percentDone);
  void tblRepairProgress(TDataSet& sender, const std::string& step, int percentDone);
  void tblUpgradeProgress(TDataSet& sender, const std::string& step, int percentDone);
  void tblAlterProgress(TDataSet& sender, int percentDone);

  // ---- consistency check ----
  // The dialog's state, made on first use and kept; each call prepares a
  // showing (all rows ticked, counts reset, "Repareren starten" disabled).
  ConsistencyCheck& Fixwoz();

  // ---- place look-ups ----
  void LoadPlaats(StringGrid& grid);
  void LoadGemeente(StringGrid& grid);
  void LoadLatLong(std::vector<std::string>& list);
  std::vector<std::string> GetPlacesInGem(const std::string& gem);
  std::vector<std::string> GetPlacesInProv(const std::string& prov);
  void GetFields(const std::string& place, std::string& fries, std::string& zip);
  void GetBagPlaces(const std::string& place, std::vector<std::string>& places);
  bool ValidPlace(const std::string& place);
  void SelectByPlace();
  void SelectByGem();
  void SelectByPro();

  // The progress texts of the model check and the start-up, for hosts.
  void SendMessage(const std::string& text);

 private:
  struct Components;

  void DataModuleCreate();
  void db_sessionStartup();
  void db_KarvelinBeforeConnect();
  void Connect();
  // The module's datasets in declaration order, with their names.
  std::vector<TDataSet*> AllDataSets();
  void CloseAllDataSets();
  std::string SettingsFolder() const;
  std::string ProgramFolder() const;
  RemoteEndpoint SessionEndpoint();
  void CheckTable(const std::string& name);
  // Upgrades and opens a table, as OpenStd does for each.
  void PrepareAndOpen(TTable& table);

  Prompts& prompts_;
  ModuleEnvironment environment_;
  std::unique_ptr<TableMaintenance> ownMaintenance_;
  std::unique_ptr<RemoteConnector> ownRemote_;
  TableMaintenance* maintenance_;
  RemoteConnector* remote_;

  // The design's fields, in its order.
  std::unique_ptr<platform::IniFile> FIniEntries;
  bool FByserver = false;
  std::string FDBName;
  std::string FDBServer;
  std::string FDB_IP;
  std::string FKVOptions;
  bool FDBOke = false;
  bool FWOZDBOke = false;
  std::string FWorkingDir;
  std::string FModuleUser;

  ConnectionSecrets secrets_;
  std::unique_ptr<Session> session_;
  Database* database_ = nullptr;
  std::unique_ptr<Components> components_;
  std::vector<TTable*> progressTables_;
  std::unique_ptr<ConsistencyCheck> fixWoz_;
};

// The second, empty data module of the design, kept for hosts that look it
// up; creating it only records the instance.
class Tdmwoz {
 public:
  Tdmwoz();
  ~Tdmwoz();
  static Tdmwoz* Instance();
};

}  // namespace kv::data
