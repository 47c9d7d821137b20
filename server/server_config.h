// The server's configuration: where it listens, its databases, its users
// with their password hashes and rights, and its limits. Read from a file
// (kvserver.conf.example documents every key) or made from the quick-start
// command line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kv::server {

enum Right : unsigned { kRightRead = 1, kRightWrite = 2, kRightMaintain = 4, kRightAll = 7 };

struct UserConfig {
  std::string name;
  std::string passwordHash;                // password_hash.h
  std::map<std::string, unsigned> rights;  // upper-cased database name -> Right bits
  int maxConnections = 0;                  // 0: the server's per-user limit
};

struct ServerConfig {
  std::string listenAddress = "127.0.0.1";
  uint16_t port = 12005;
  // Database name as clients give it -> folder.
  std::map<std::string, std::string> databases;
  std::vector<UserConfig> users;
  int maxConnections = 64;
  int maxConnectionsPerUser = 16;
  std::vector<std::string> blockedAddresses;
  bool requireEncryption = false;
  bool acceptLogins = true;
  int idleTimeoutSeconds = 3600;  // 0: never
  uint32_t maxMessageSize = 64u << 20;
  // Shared by server and clients; the program's default unless changed on both.
  std::string encryptionPassword = "quorblentix";
  std::string serverName = "kvserver";
  std::string serverDescription = "Karvelin! database server";
  // The engine version the server reports; an older one makes clients use
  // their compression rule for older servers.
  int64_t reportedVersion = 43800;
  // Refused logins: each waits loginDelayMs x 2^(refusals in a row - 1), at
  // most loginDelayMaxMs; after maxFailedLogins in a row the address is
  // blocked for blockSeconds.
  int loginDelayMs = 250;
  int loginDelayMaxMs = 4000;
  int maxFailedLogins = 10;
  int blockSeconds = 300;
  // How long the server keeps the replies of changing requests for a
  // client that reconnects and sends one again.
  int replyCacheSeconds = 600;

  const UserConfig* FindUser(const std::string& name) const;
  // The folder of a database (names compared without regard to case), or
  // nullptr.
  const std::string* FindDatabase(const std::string& name, std::string* canonical = nullptr) const;
};

// Throws std::runtime_error naming the line of a fault.
ServerConfig ParseConfig(const std::string& text);
ServerConfig LoadConfigFile(const std::string& path);
// "ADDRESS:PORT", "ADDRESS" or ":PORT"; false when malformed.
bool ParseListen(const std::string& text, std::string& address, uint16_t& port);
std::string Upper(std::string s);

}  // namespace kv::server
