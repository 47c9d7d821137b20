// Defaults of the database settings that the data module and the tools
// share. Each value here is only the default of a setting: a caller takes
// the setting's configured value when there is one.
#pragma once

#include <string>

namespace kv::data {

// Default of the table password setting: the password the advert tables are
// encrypted with, registered with the session before the tables open. It is
// a secret: never log it, show it or write it to a file in the clear; hand
// it only to Session::AddPassword or to a TableSpec.
inline std::string DefaultTablePassword() {
  return "plovendask";
}

// Defaults of the server connection secrets; the same care applies.
inline std::string DefaultRemoteEncryptionPassword() {
  return "quorblentix";
}
struct RemoteLogin {
  std::string user;
  std::string password;
};
// The login of db_session on a server.
inline RemoteLogin DefaultSessionLogin() {
  return {"Karvelin", "MirqoTal"};
}
// The login of the session that lists a server's databases.
inline RemoteLogin DefaultListingLogin() {
  return {"Karvelin!", "BrelNusa!"};
}

}  // namespace kv::data
