/*
 * Builds engine remote sessions from an endpoint and a login, and uses them either to list a
 * server's databases or to hand a connected link to a new engine Session; NoRemoteConnector
 * refuses both with error 11280. MakeSession is the shared step: it copies the endpoint and login
 * into RemoteSettings, splits an optional ":port" suffix, and installs the login callback and any
 * endpoint events. DatabaseNames connects and disconnects within the call, while OpenSession
 * leaves the link connected inside the returned Session.
 */
#include "data/remote_connector.h"

#include <cstdlib>

#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_session.h"

namespace kv::data {
namespace {
// The engine error number that both NoRemoteConnector methods raise, with the server's host name
// or address as its one argument.
constexpr uint32_t kCannotConnect = 11280;

// "name:port" -> name and port; a text without a port keeps `port`.
std::string SplitPort(const std::string& text, uint16_t& port) {
  // Splits at the last colon and returns the whole text with `port` untouched whenever the suffix
  // is not a port. For example, "db1:12010" gives "db1" and port 12010, while "db1:", "db1:x9",
  // "db1:0" and "db1:70000" all come back unchanged.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return text;
  std::string digits = text.substr(colon + 1);
  // Capping the suffix at five digits keeps strtoul far from overflow; five digits still allow
  // values up to 99999, which the range check below rejects.
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return text;
  unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
  if (value == 0 || value > 65535) return text;
  port = uint16_t(value);
  return text.substr(0, colon);
}

std::shared_ptr<remote::RemoteSession> MakeSession(const RemoteEndpoint& server,
                                                   const RemoteLogin& login) {
  remote::RemoteSettings s;
  // The endpoint's port is set first as the default, which a ":port" suffix in the host or address
  // then overrides. A host name, when given, wins over the address.
  s.RemotePort = uint16_t(server.port);
  if (!server.host.empty()) {
    s.RemoteHost = SplitPort(server.host, s.RemotePort);
  } else {
    s.RemoteAddress = SplitPort(server.address, s.RemotePort);
  }
  s.RemoteEncryption = server.encrypted;
  s.RemoteEncryptionPassword = server.encryptionPassword;
  s.RemoteUser = login.user;
  s.RemotePassword = login.password;
  s.RemotePing = server.ping;
  auto session = std::make_shared<remote::RemoteSession>(s);
  // A refused login is asked again with the same pair, so the session
  // gives up after its attempts with the server's refusal.
  session->OnLogin = [login](std::string& user, std::string& password) {
    user = login.user;
    password = login.password;
    return true;
  };
  if (server.onTimeout) session->OnTimeout = server.onTimeout;
  if (server.onReconnect) session->OnReconnect = server.onReconnect;
  return session;
}

}  // namespace

std::vector<std::string> EngineRemoteConnector::DatabaseNames(const RemoteEndpoint& server,
                                                              const RemoteLogin& login) {
  auto session = MakeSession(server, login);
  // One connection per listing, closed again before the names are returned.
  session->Connect();
  std::vector<std::string> names = remote::RemoteDatabase(*session).ListDatabases();
  session->Disconnect();
  return names;
}

std::unique_ptr<Session> EngineRemoteConnector::OpenSession(const std::string& name,
                                                            const RemoteEndpoint& server,
                                                            const RemoteLogin& login) {
  auto link = MakeSession(server, login);
  // Connected before the Session is built, so a failed connect raises before any Session exists;
  // the link then stays connected inside the returned Session.
  link->Connect();
  auto session = std::make_unique<Session>(name);
  session->AttachRemote(std::move(link));
  return session;
}

std::vector<std::string> NoRemoteConnector::DatabaseNames(const RemoteEndpoint& server,
                                                          const RemoteLogin&) {
  throw EngineError(kCannotConnect, {server.Name()});
}

std::unique_ptr<Session> NoRemoteConnector::OpenSession(const std::string&,
                                                        const RemoteEndpoint& server,
                                                        const RemoteLogin&) {
  throw EngineError(kCannotConnect, {server.Name()});
}

}  // namespace kv::data
