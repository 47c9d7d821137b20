#include "data/connection_secrets.h"

#include "platform/ini_file.h"

namespace kv::data {

ConnectionSecrets ConnectionSecrets::Read(const platform::IniFile& ini) {
  ConnectionSecrets s;
  auto take = [&](const char* key, std::string& value) {
    if (ini.ValueExists("Database", key)) value = ini.ReadString("Database", key, value);
  };
  take(kTablePasswordKey, s.tablePassword);
  take(kRemoteEncryptionPasswordKey, s.remoteEncryptionPassword);
  take(kSessionUserKey, s.sessionLogin.user);
  take(kSessionPasswordKey, s.sessionLogin.password);
  take(kListingUserKey, s.listingLogin.user);
  take(kListingPasswordKey, s.listingLogin.password);
  return s;
}

}  // namespace kv::data
