/*
 * Runs the data module: it records itself as the process's instance, chooses the maintenance and
 * remote services, and loads the database settings from the settings file or, failing that, the
 * registry. The first use of any component starts the session, remote or local, adds the table
 * password and opens the database. It then builds every dataset on that database and hooks up the
 * progress reports. CloseSession takes this down in reverse order, and SwitchDB rebuilds it,
 * reopening the datasets that were open by their position. OpenStd opens the table groups selected
 * by the option string, each group independently.
 */
#include "data/tdm_karvelin.h"

#include <filesystem>

#include "data/prompts.h"
#include "data/schema.h"
#include "platform/crash_handler.h"
#include "platform/ini_file.h"
#include "platform/registry_store.h"
#include "platform/special_folders.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/session.h"

namespace kv::data {
namespace {

// Every value LoadSettings and SaveSettings read or write sits in this section.
constexpr char kSection[] = "Database";
constexpr char kRegistryRoot[] = "\\Software\\Tovmar\\Karvelin";

// Position `position` (1-based) of the option string is "1"; a shorter
// string leaves the feature off.
bool Option(const std::string& options, size_t position) {
  // With options "010001", position 2 gives true, position 3 gives false, and position 23 gives
  // false because the string is too short.
  return options.size() >= position && options[position - 1] == '1';
}

std::string ErrorText(const std::exception& e) {
  // Engine errors show their display text; every other exception shows what().
  if (auto* ee = dynamic_cast<const EngineError*>(&e)) return ee->Display();
  return e.what();
}

std::string WithSlash(std::string folder) {
  // "/apps/kv" becomes "/apps/kv/". An empty folder stays empty, so no root folder is made up.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// Every member is bound to the one Database passed in, so the whole set is rebuilt whenever the
// database changes. tblAddIo and tblIOZ_addinfo, qryIOZ and tblIOZ_txt, and qryImg and tblIOZ_Img
// each name the same table.
struct TdmKarvelin::Components {
  explicit Components(Database& db)
      : tblHistory(db, kHistory),
        tblZip(db, kZipcode),
        qryZip(db, "qryZip"),
        tblSrch(db, kSearch),
        tblSearch(db, "tblSearch"),
        tblSearchHist(db, kSearchHist),
        tblEmail(db, kEmailDef),
        tblAddIo(db, kIozAddinfo),
        tblIOZ_addinfo(db, kIozAddinfo),
        qryIOZ(db, kIozTxt),
        tblIOZ_txt(db, kIozTxt),
        qryImg(db, kIozImg),
        tblIOZ_Img(db, kIozImg),
        qryImg2(db, "qryImg2"),
        tblIOZ_prop(db, kIozProp),
        tblIOZ_AddObj(db, kAddObjNr),
        tblIOZ_AddPrice(db, kAddPrice),
        tblKVRes(db, kKvRes),
        tblEvent(db, kKvEvent),
        qryStam(db, "qryStam"),
        qryValidPlace(db, "qryValidPlace"),
        qryGem(db, "qryGem"),
        qryStam_A(db, "qryStam_A"),
        qrySearchSel(db, "qrySearchSel"),
        qrycmd(db, "qrycmd"),
        qryMakeNorm(db, "qryMakeNorm") {
    tblHistory.SetIndexName("PrimaryKey");
    qryZip.SetSQL("select * from zipcode");
    tblSearch.SetSQL("Select * from search");
    qryImg2.SetSQL("select * from ioz_img");
    tblKVRes.SetIndexName("Finder");
    qryStam.SetSQL("select * from stam order by plaats");
    qryValidPlace.SetSQL("select * from stam order by plaats");
    qryGem.SetSQL("select distinct gemeente from stam order by gemeente");
    // The parameters :place and :prov must be set before this query opens.
    qryStam_A.SetSQL("select * from stam_a where plaats=:place and provincie=:prov");
    qrySearchSel.SetSQL("select * from stam");
    // dsqrySearchSel is declared after qrySearchSel, so it is destroyed before the dataset it
    // points at.
    dsqrySearchSel.SetDataSet(&qrySearchSel);
    qryMakeNorm.SetSQL(ModelScript());
  }

  TTable tblHistory, tblZip;
  TQuery qryZip;
  TTable tblSrch;
  TQuery tblSearch;
  TTable tblSearchHist, tblEmail, tblAddIo, tblIOZ_addinfo, qryIOZ, tblIOZ_txt, qryImg, tblIOZ_Img;
  TQuery qryImg2;
  TTable tblIOZ_prop, tblIOZ_AddObj, tblIOZ_AddPrice, tblKVRes, tblEvent;
  TQuery qryStam, qryValidPlace, qryGem, qryStam_A, qrySearchSel;
  TDataSource dsqrySearchSel;
  TQuery qrycmd, qryMakeNorm;
};

// ---- lifetime ----

namespace {
// The latest constructor sets this. A destructor clears it only if it still points at that module,
// so destroying an older module leaves a newer one registered.
TdmKarvelin* processModule = nullptr;
}

TdmKarvelin* TdmKarvelin::Instance() {
  return processModule;
}

TdmKarvelin::TdmKarvelin(Prompts& prompts, ModuleEnvironment environment)
    : prompts_(prompts), environment_(std::move(environment)) {
  processModule = this;
  // SettingsFolder and SettingsFile derive from programFile, so it must be set before
  // DataModuleCreate loads the settings.
  if (environment_.programFile.empty())
    environment_.programFile = platform::SpecialFolders::ProgramFile();
  // A fallback is made only when no service was injected. Injected services are not owned and must
  // outlive the module.
  if (!environment_.maintenance) ownMaintenance_ = std::make_unique<EngineTableMaintenance>();
  if (!environment_.remote) ownRemote_ = std::make_unique<EngineRemoteConnector>();
  maintenance_ = environment_.maintenance ? environment_.maintenance : ownMaintenance_.get();
  remote_ = environment_.remote ? environment_.remote : ownRemote_.get();
  DataModuleCreate();
}

TdmKarvelin::~TdmKarvelin() {
  if (processModule == this) processModule = nullptr;
  // The consistency check holds the database and the datasets belong to it, so both go before the
  // session that opened the database.
  fixWoz_.reset();
  components_.reset();
  session_.reset();
}

void TdmKarvelin::DataModuleCreate() {
  // The module user is set before LoadSettings because the registry key is built from it.
  FModuleUser = "Viewer";
  LoadSettings();
}

void TdmKarvelin::SendMessage(const std::string& text) {
  if (OnMessage) OnMessage(text);
}

// ---- settings ----

std::string TdmKarvelin::ProgramFolder() const {
  return WithSlash(std::filesystem::path(environment_.programFile).parent_path().string());
}

std::string TdmKarvelin::SettingsFolder() const {
  // With the local switch, the settings live beside the program rather than in the user's
  // application data.
  if (platform::SpecialFolders::HasLocalSwitch(environment_.args)) return ProgramFolder();
  return platform::SpecialFolders::AppData() + "Tovmar/Karvelin!/";
}

std::string TdmKarvelin::SettingsFile() const {
  return platform::SpecialFolders::SettingsFile(
      SettingsFolder(), std::filesystem::path(environment_.programFile).filename().string());
}

void TdmKarvelin::LoadSettings() {
  std::string folder = SettingsFolder();
  // A folder that cannot be made is not reported: the defaults apply.
  std::error_code ec;
  // The error_code overload reports through ec instead of throwing.
  std::filesystem::create_directories(folder, ec);
  FIniEntries = std::make_unique<platform::IniFile>(SettingsFile());
  secrets_ = ConnectionSecrets::Read(*FIniEntries);
  // When the settings file exists, its values win and the registry is not consulted.
  if (FIniEntries->FileExists()) {
    FByserver = FIniEntries->ReadBool(kSection, "ByServer", false);
    FDBName = FIniEntries->ReadString(kSection, "Database", "");
    FDBServer = FIniEntries->ReadString(kSection, "DBServer", "");
    FDB_IP = FIniEntries->ReadString(kSection, "DB_IP", "");
    FWorkingDir = FIniEntries->ReadString(kSection, "Local", "");
    return;
  }
  // No settings file yet: the settings of older versions live in the
  // registry. The registry never held the local folder.
  platform::RegistryStore reg;
  // If the key cannot be opened, every setting keeps its current value.
  if (!reg.OpenKey(kRegistryRoot + FModuleUser, true)) return;
  // Each value on its own: a missing or mistyped one leaves its field empty.
  try {
    FByserver = reg.ReadBool("ByServer");
  } catch (const std::exception&) {
    FByserver = false;
  }
  try {
    // The database name is read only in server mode, so local mode leaves it empty.
    FDBName = FByserver ? reg.ReadString("Database") : std::string();
  } catch (const std::exception&) {
    FDBName.clear();
  }
  try {
    FDBServer = reg.ReadString("DBServer");
  } catch (const std::exception&) {
    FDBServer.clear();
  }
  try {
    FDB_IP = reg.ReadString("DB_IP");
  } catch (const std::exception&) {
    FDB_IP.clear();
  }
  // Creating the key is not a change worth a failure here.
  try {
    reg.CloseKey();
  } catch (const std::exception&) {
  }
}

void TdmKarvelin::SaveSettings() {
  // After a save the file object is released, so a second save without LoadSettings writes
  // nothing.
  if (!FIniEntries) return;
  FIniEntries->WriteBool(kSection, "ByServer", FByserver);
  FIniEntries->WriteString(kSection, "Database", FDBName);
  FIniEntries->WriteString(kSection, "DBServer", FDBServer);
  FIniEntries->WriteString(kSection, "DB_IP", FDB_IP);
  // WorkingDir() fills in the program folder, so the saved local folder is never empty.
  FIniEntries->WriteString(kSection, "Local", WorkingDir());
  FIniEntries.reset();
}

const std::string& TdmKarvelin::WorkingDir() {
  // The program folder is stored here on first use and returned on later calls.
  if (FWorkingDir.empty()) FWorkingDir = ProgramFolder();
  return FWorkingDir;
}

std::string TdmKarvelin::ActiveDBName() const {
  if (FByserver) return "Server: " + FDBName;
  // This reads FWorkingDir directly, so it gives "Lokaal: " with nothing after it until
  // WorkingDir() or SetWorkingDir fills the folder.
  return "Lokaal: " + FWorkingDir;
}

// ---- connection ----

bool TdmKarvelin::IsIPAddress(const std::string& text) {
  if (text.size() < 7 || text.size() >= 16 || text[0] == '.') return false;
  int dots = 0;
  std::string group;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      ++dots;
      group.clear();
      // Each dot must be followed by a digit, which rejects "1..2.3.4" and "1.2.3.4.".
      if (i + 1 >= text.size() || text[i + 1] < '0' || text[i + 1] > '9') return false;
    } else if (c >= '0' && c <= '9') {
      group += c;
      // A group has at most three digits, so stoi cannot overflow. "300" fails the check, while
      // "010" counts as 10.
      if (group.size() > 3 || std::stoi(group) >= 256) return false;
    } else {
      return false;
    }
  }
  return dots >= 3;
}

std::string TdmKarvelin::GetPrivateDir() {
  return platform::SpecialFolders::PrivateDir();
}

RemoteEndpoint TdmKarvelin::SessionEndpoint() {
  RemoteEndpoint e;
  e.host = FDBServer;
  e.address = FDB_IP;
  e.encryptionPassword = secrets_.remoteEncryptionPassword;
  // The main session's handlers never ask: it always stays connected and always reconnects.
  e.onTimeout = [this](bool& stay) { db_sessionRemoteTimeout(stay); };
  e.onReconnect = [this](bool& go, bool& stop) { db_sessionRemoteReconnect(go, stop); };
  return e;
}

void TdmKarvelin::db_sessionStartup() {
  // This runs once per new session, right after it is created and before any database opens.
  session_->SetPrivateDir(GetPrivateDir());
  // Local tables may pass 4 GB. The lock offsets move with this setting,
  // so it changes only here, before any table of the module is open.
  if (!FByserver) Engine().LargeFileSupport = true;
}

void TdmKarvelin::db_KarvelinBeforeConnect() {
  SendMessage(FByserver ? "Connect to database [" + FDBName + "]" : "Start database");
  // The table password is added before OpenDatabase so that encrypted tables can open.
  session_->AddPassword(secrets_.tablePassword);
}

Session& TdmKarvelin::db_session() {
  if (!session_) {
    if (FByserver) {
      // A remote session logs in with the session login. A local one uses environment_.files,
      // where null means the operating system's files.
      session_ = remote_->OpenSession("db_session", SessionEndpoint(), secrets_.sessionLogin);
    } else {
      session_ = std::make_unique<Session>("db_session", environment_.files);
    }
    db_sessionStartup();
  }
  return *session_;
}

void TdmKarvelin::Connect() {
  // Connect does nothing while a database is open. CloseSession clears database_, which lets it
  // run again.
  if (database_) return;
  Session& s = db_session();
  db_KarvelinBeforeConnect();
  database_ = &s.OpenDatabase("db_kv", FByserver ? FDBName : WorkingDir());
  // Named in a crash report, should the program die on this database.
  platform::CrashHandler::SetDatabaseName(ActiveDBName());
  components_ = std::make_unique<Components>(*database_);
  // The tables whose maintenance progress the module reports.
  auto& c = *components_;
  // The progress handlers capture raw table pointers, so CloseSession clears this list before the
  // components are destroyed.
  progressTables_ = {&c.tblHistory,     &c.tblZip,        &c.tblIOZ_txt, &c.tblIOZ_Img,
                     &c.tblIOZ_addinfo, &c.tblIOZ_prop,   &c.tblSrch,    &c.tblAddIo,
                     &c.tblEmail,       &c.tblSearchHist, &c.qryIOZ,     &c.qryImg};
  for (TTable* t : progressTables_) {
    t->OnVerifyProgress = [this, t](const std::string& step, int percent) {
      tblVerifyProgress(*t, step, percent);
    };
    t->OnRepairProgress = [this, t](const std::string& step, int percent) {
      tblRepairProgress(*t, step, percent);
    };
  }
  // The host is told only after the components exist, so it can rebuild its own datasets on the
  // new database.
  if (OnSessionOpened) OnSessionOpened(*database_);
}

Database& TdmKarvelin::db_Karvelin() {
  Connect();
  return *database_;
}

void TdmKarvelin::CloseSession() {
  if (!session_) return;
  // The host drops its datasets while the database still exists.
  if (OnSessionClosing) OnSessionClosing();
  fixWoz_.reset();
  progressTables_.clear();
  components_.reset();
  database_ = nullptr;
  session_.reset();
}

std::vector<TDataSet*> TdmKarvelin::AllDataSets() {
  if (!components_) return {};
  auto& c = *components_;
  // The order is fixed, so index i names the same dataset in the lists taken before and after a
  // switch.
  return {&c.tblHistory,    &c.tblZip,          &c.qryZip,     &c.tblSrch,        &c.tblSearch,
          &c.tblSearchHist, &c.tblEmail,        &c.tblAddIo,   &c.tblIOZ_addinfo, &c.qryIOZ,
          &c.tblIOZ_txt,    &c.qryImg,          &c.tblIOZ_Img, &c.qryImg2,        &c.tblIOZ_prop,
          &c.tblIOZ_AddObj, &c.tblIOZ_AddPrice, &c.tblKVRes,   &c.tblEvent,       &c.qryStam,
          &c.qryValidPlace, &c.qryGem,          &c.qryStam_A,  &c.qrySearchSel,   &c.qrycmd,
          &c.qryMakeNorm};
}

void TdmKarvelin::CloseAllDataSets() {
  for (TDataSet* ds : AllDataSets()) ds->Close();
}

void TdmKarvelin::SwitchDB(bool remote, const std::string& db) {
  // The datasets are rebuilt on the new database, so they are remembered
  // by their place in the module.
  std::vector<size_t> open;
  // If tblHistory (index 0) and tblZip (index 1) are open, open = {0, 1}, and after[0] and
  // after[1] are reopened on the new database.
  auto before = AllDataSets();
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i]->Active()) open.push_back(i);
  CloseSession();
  if (remote) {
    FByserver = true;
    FDBName = db;
  } else {
    FByserver = false;
  }
  // If this connect throws, the exception propagates and no dataset is reopened.
  Connect();
  auto after = AllDataSets();
  for (size_t i : open) {
    try {
      after[i]->Open();
    } catch (const std::exception&) {
      // A dataset the new database cannot open stays closed.
    }
  }
}

void TdmKarvelin::SwitchDataBase() {
  SwitchDB(FByserver, FDBName);
}

void TdmKarvelin::ConnectToServer() {
  // The server name is proposed when one is set; otherwise the IP address.
  std::string proposal = !FDBServer.empty() ? FDBServer : FDB_IP;
  auto entered = prompts_.InputBox("Karvelin! Database server verbinding",
                                   "Server IP-adres of Server-Naam", proposal);
  if (!entered) return;
  try {
    RemoteEndpoint server;
    server.ping = true;
    server.encryptionPassword = secrets_.remoteEncryptionPassword;
    server.onTimeout = [this](bool& stay) { remotesessionRemoteTimeout(stay); };
    server.onReconnect = [this](bool& go, bool& stop) { remotesessionRemoteReconnect(go, stop); };
    // Exactly one of address and host is filled. Both are stored at the end, so the counterpart
    // saved earlier is cleared.
    if (IsIPAddress(*entered))
      server.address = *entered;
    else
      server.host = *entered;
    auto names = remote_->DatabaseNames(server, secrets_.listingLogin);
    std::string name = FDBName;
    // With an empty list the old database name is kept, yet the code below still switches to
    // server mode.
    if (names.empty()) {
      prompts_.ShowMessage("Geen database beschikbaar");
    } else if (names.size() == 1) {
      name = names[0];
    } else {
      auto chosen = prompts_.SelectDatabase(names, FDBName);
      // A cancelled choice throws, and the catch below reports it with all settings unchanged.
      if (!chosen) throw std::runtime_error("List index out of bounds (-1)");
      name = *chosen;
    }
    // The settings change in memory only; nothing here connects or saves them.
    FDBName = name;
    FByserver = true;
    FDBServer = server.host;
    FDB_IP = server.address;
  } catch (const std::exception& e) {
    prompts_.ShowMessage("Probleem om een verbinding met de Karvelin! Database server te maken.\n" +
                         ErrorText(e));
  }
}

void TdmKarvelin::db_sessionRemoteLogin(std::string& user, std::string& password) const {
  user = secrets_.sessionLogin.user;
  password = secrets_.sessionLogin.password;
}

void TdmKarvelin::remotesessionRemoteLogin(std::string& user, std::string& password) const {
  user = secrets_.listingLogin.user;
  password = secrets_.listingLogin.password;
}

void TdmKarvelin::db_sessionRemoteTimeout(bool& stayConnected) {
  stayConnected = true;
}

void TdmKarvelin::db_sessionRemoteReconnect(bool& continueReconnect, bool& stopAsking) {
  continueReconnect = true;
  stopAsking = false;
}

void TdmKarvelin::remotesessionRemoteTimeout(bool& stayConnected) {
  stayConnected = prompts_.Confirm(
      "The connection to the server has timed out while waiting for a response. Would you like "
      "to stay connected and keep waiting ?");
}

void TdmKarvelin::remotesessionRemoteReconnect(bool& continueReconnect, bool& stopAsking) {
  auto answer = prompts_.ConfirmWithNoToAll(
      "The connection to the server has been interrupted or timed out and needs to be reconnected "
      "to proceed. Would you like to continue with the automatic reconnection ?");
  continueReconnect = answer == Prompts::Answer::kYes;
  // Any answer other than No-to-all leaves stopAsking as the caller passed it.
  if (answer == Prompts::Answer::kNoToAll) stopAsking = true;
}

void TdmKarvelin::PrepareAndOpen(TTable& table) {
  PrepareTable(table, false);
  table.Open();
}

void TdmKarvelin::OpenStd(const std::string& options) {
  // The options are stored even when the connection fails.
  FKVOptions = options;
  try {
    Connect();
  } catch (const std::exception& e) {
    prompts_.ShowMessage("Verbinding met de database niet gelukt.\n" + ErrorText(e));
    // If the server cannot be reached, the module falls back to the local folder. That fallback
    // stays in memory until SaveSettings.
    if (FByserver) {
      FByserver = false;
      CloseSession();
      try {
        Connect();
      } catch (const std::exception&) {
        // The groups below report what cannot be opened.
      }
    }
  }

  // This flag becomes true only when every standard step succeeds. The first failure skips the
  // rest of the group.
  FDBOke = false;
  SendMessage("standaard tabellen openen");
  try {
    // The model check runs before any standard table is opened.
    CheckDatabaseModel();
    PrepareAndOpen(tblHistory());
    if (tblHistory().OpenedReadOnly())
      prompts_.ShowMessage(
          "LET OP : U heeft geen schrijf rechten op de database!\n"
          "Wijzigingen en/of toevoegingen worden niet opgeslagen.");
    // The event table is prepared but not opened here.
    PrepareTable(tblEvent(), false);
    PrepareAndOpen(tblZip());
    FDBOke = true;
    SendMessage("Standaard Database opgestart");
  } catch (const std::exception& e) {
    prompts_.ShowMessage("Database probleem. :" + ErrorText(e) +
                         "\nSommige functies zullen niet werken!\n"
                         "Gebruik de \"Optimaliseren && Repareren\" optie");
  }

  // The flag is reset first, so it stays false when option 2 is off.
  FWOZDBOke = false;
  if (Option(options, 2)) {
    SendMessage("WOZ tabellen openen");
    try {
      PrepareAndOpen(tblIOZ_Img());
      // Option 23 adds the property table within the WOZ group.
      if (Option(options, 23)) PrepareAndOpen(tblIOZ_prop());
      PrepareAndOpen(tblIOZ_txt());
      PrepareAndOpen(tblIOZ_addinfo());
      PrepareAndOpen(tblIOZ_AddObj());
      PrepareAndOpen(tblIOZ_AddPrice());
      FWOZDBOke = true;
      SendMessage("WOZ Database opgestart");
    } catch (const std::exception& e) {
      prompts_.ShowMessage("WOZ Database probleem. :" + ErrorText(e) +
                           "\nNeem contact op met Tovmar");
    }
  }

  if (Option(options, 6)) {
    SendMessage("Multi-search tabellen openen");
    try {
      PrepareTable(tblSrch(), false);
      // The query on the search table is opened, while tblSrch is only prepared.
      tblSearch().Open();
      tblSearch().First();
      tblSearchHist().DisableControls();
      PrepareAndOpen(tblSearchHist());
      tblSearchHist().First();
    } catch (const std::exception& e) {
      prompts_.ShowMessage("Multi-search Database probleem. :" + ErrorText(e) +
                           "\nNeem contact op met Tovmar");
    }
  }

  if (Option(options, 5)) {
    SendMessage("Email tabellen openen");
    try {
      PrepareAndOpen(tblEmail());
      tblEmail().First();
    } catch (const std::exception& e) {
      prompts_.ShowMessage("Email Database probleem. :" + ErrorText(e) +
                           "\nNeem contact op met Tovmar");
    }
  }

  // Each group has its own try, so a failure in one group does not stop the groups after it.
  if (Option(options, 19)) {
    SendMessage("KVRes tabellen openen");
    try {
      PrepareAndOpen(tblKVRes());
      SendMessage("KVRes tabellen opgestart");
    } catch (const std::exception& e) {
      prompts_.ShowMessage("Geschiedenis Module probleem. :" + ErrorText(e) +
                           "\nNeem contact op met Tovmar");
    }
  }
}

// ---- components ----

#define KV_COMPONENT(Type, name) \
  Type& TdmKarvelin::name() {    \
    Connect();                   \
    return components_->name;    \
  }
// Every accessor calls Connect, so the first use of any component can throw a connection error.
KV_COMPONENT(TTable, tblHistory)
KV_COMPONENT(TTable, tblZip)
KV_COMPONENT(TQuery, qryZip)
KV_COMPONENT(TTable, tblSrch)
KV_COMPONENT(TQuery, tblSearch)
KV_COMPONENT(TTable, tblSearchHist)
KV_COMPONENT(TTable, tblEmail)
KV_COMPONENT(TTable, tblAddIo)
KV_COMPONENT(TTable, tblIOZ_addinfo)
KV_COMPONENT(TTable, qryIOZ)
KV_COMPONENT(TTable, tblIOZ_txt)
KV_COMPONENT(TTable, qryImg)
KV_COMPONENT(TTable, tblIOZ_Img)
KV_COMPONENT(TQuery, qryImg2)
KV_COMPONENT(TTable, tblIOZ_prop)
KV_COMPONENT(TTable, tblIOZ_AddObj)
KV_COMPONENT(TTable, tblIOZ_AddPrice)
KV_COMPONENT(TTable, tblKVRes)
KV_COMPONENT(TTable, tblEvent)
KV_COMPONENT(TQuery, qryStam)
KV_COMPONENT(TQuery, qryValidPlace)
KV_COMPONENT(TQuery, qryGem)
KV_COMPONENT(TQuery, qryStam_A)
KV_COMPONENT(TQuery, qrySearchSel)
KV_COMPONENT(TDataSource, dsqrySearchSel)
KV_COMPONENT(TQuery, qrycmd)
KV_COMPONENT(TQuery, qryMakeNorm)
#undef KV_COMPONENT

ConsistencyCheck& TdmKarvelin::Fixwoz() {
  // The check is built once and bound to the current database. CloseSession drops it, so the next
  // call binds it to the new database.
  if (!fixWoz_) fixWoz_ = std::make_unique<ConsistencyCheck>(db_Karvelin(), prompts_);
  fixWoz_->Show();
  return *fixWoz_;
}

// ---- Tdmwoz ----

namespace {
Tdmwoz* dmwoz = nullptr;
}

Tdmwoz::Tdmwoz() {
  // Like the data module, a newer instance replaces the recorded one.
  dmwoz = this;
}
Tdmwoz::~Tdmwoz() {
  // The record is cleared only if it still points at this instance.
  if (dmwoz == this) dmwoz = nullptr;
}
Tdmwoz* Tdmwoz::Instance() {
  return dmwoz;
}

}  // namespace kv::data
