// The module's way to a database server: listing the server's databases
// and opening db_session on one of them. EngineRemoteConnector does it with
// the engine's remote session (storage/remote/); tests put a connector of
// their own here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/database_settings.h"

namespace kv {
class Session;
}

namespace kv::data {

struct RemoteEndpoint {
  // A host name or address may end in ":port" for a server that does not
  // listen on the port given here.
  std::string host;     // host name, or empty
  std::string address;  // IPv4 address, or empty
  int port = 12005;
  bool encrypted = false;
  std::string encryptionPassword;  // a secret: never logged or shown
  bool ping = false;
  // The session's events; unset, it stays connected and reconnects.
  std::function<void(bool& stayConnected)> onTimeout;
  std::function<void(bool& continueReconnect, bool& stopAsking)> onReconnect;
  // The host name when there is one, else the address.
  const std::string& Name() const { return host.empty() ? address : host; }
};

class RemoteConnector {
 public:
  virtual ~RemoteConnector() = default;
  // The names of the databases the server offers.
  virtual std::vector<std::string> DatabaseNames(const RemoteEndpoint& server,
                                                 const RemoteLogin& login) = 0;
  // A started remote session named `name` on the server.
  virtual std::unique_ptr<Session> OpenSession(const std::string& name,
                                               const RemoteEndpoint& server,
                                               const RemoteLogin& login) = 0;
};

// Connects with the engine's remote session: a login per call of
// DatabaseNames, and a remote Session that keeps its connection for
// OpenSession.
class EngineRemoteConnector : public RemoteConnector {
 public:
  std::vector<std::string> DatabaseNames(const RemoteEndpoint& server,
                                         const RemoteLogin& login) override;
  std::unique_ptr<Session> OpenSession(const std::string& name, const RemoteEndpoint& server,
                                       const RemoteLogin& login) override;
};

// Refuses every connection with 11280 ("A connection to the database
// server at '%s' cannot be established").
class NoRemoteConnector : public RemoteConnector {
 public:
  std::vector<std::string> DatabaseNames(const RemoteEndpoint& server,
                                         const RemoteLogin& login) override;
  std::unique_ptr<Session> OpenSession(const std::string& name, const RemoteEndpoint& server,
                                       const RemoteLogin& login) override;
};

}  // namespace kv::data
