// The passwords and logins the module connects with. Each is a setting
// whose default is the built-in value; a deployment overrides it in the
// settings file: the table password in section "Database", the server
// connection's password and logins in section "Server" (where older
// settings files kept them in "Database", which is read when "Server" does
// not have the key). The module only reads these keys: they are never
// written back, logged or shown.
#pragma once

#include <string>

#include "data/database_settings.h"

namespace kv::platform {
class IniFile;
}

namespace kv::data {

struct ConnectionSecrets {
  // Registered with the session before the tables open.
  std::string tablePassword = DefaultTablePassword();
  // Encryption password of both sessions' server connections.
  std::string remoteEncryptionPassword = DefaultRemoteEncryptionPassword();
  // Login of db_session, and of the session that lists a server's databases.
  RemoteLogin sessionLogin = DefaultSessionLogin();
  RemoteLogin listingLogin = DefaultListingLogin();

  // The defaults, with every key present in `ini` taking its place.
  static ConnectionSecrets Read(const platform::IniFile& ini);
};

// Sections and ini keys of the secrets.
inline constexpr char kDatabaseSection[] = "Database";
inline constexpr char kServerSection[] = "Server";
inline constexpr char kTablePasswordKey[] = "TablePassword";
inline constexpr char kRemoteEncryptionPasswordKey[] = "RemoteEncryptionPassword";
inline constexpr char kSessionUserKey[] = "SessionUser";
inline constexpr char kSessionPasswordKey[] = "SessionPassword";
inline constexpr char kListingUserKey[] = "ListingUser";
inline constexpr char kListingPasswordKey[] = "ListingPassword";

}  // namespace kv::data
