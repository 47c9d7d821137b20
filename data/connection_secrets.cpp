#include "data/connection_secrets.h"

#include "platform/ini_file.h"

namespace kv::data {

ConnectionSecrets ConnectionSecrets::Read(const platform::IniFile& ini) {
  ConnectionSecrets s;
  auto take = [&](const char* section, const char* key, std::string& value) {
    if (!ini.ValueExists(section, key)) return false;
    value = ini.ReadString(section, key, value);
    return true;
  };
  // The server's secrets moved to their own section; a settings file of
  // an older version still has them under "Database".
  auto takeServer = [&](const char* key, std::string& value) {
    if (!take(kServerSection, key, value)) take(kDatabaseSection, key, value);
  };
  take(kDatabaseSection, kTablePasswordKey, s.tablePassword);
  takeServer(kRemoteEncryptionPasswordKey, s.remoteEncryptionPassword);
  takeServer(kSessionUserKey, s.sessionLogin.user);
  takeServer(kSessionPasswordKey, s.sessionLogin.password);
  takeServer(kListingUserKey, s.listingLogin.user);
  takeServer(kListingPasswordKey, s.listingLogin.password);
  return s;
}

}  // namespace kv::data
