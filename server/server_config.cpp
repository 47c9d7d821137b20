/*
 * Turns configuration text into a ServerConfig. ParseConfig reads line by line, remembering the
 * current section header and, inside a [user] section, a pointer to that user, and sends each KEY
 * = VALUE to the section's handler. Values are converted by ToInt, ToBool, ParseListen or
 * ParseRights, which throw runtime_error naming the line. After the last line it requires a folder
 * for every database and a hash for every user. LoadConfigFile reads the whole file and prefixes
 * the path to any message; Upper and FindDatabase give the case-blind name matching that the
 * upper-cased rights keys rely on.
 */
#include "server/server_config.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kv::server {

namespace {

// Strips spaces, tabs and carriage returns at both ends, so lines with CRLF endings parse like LF
// ones; a line of only these becomes empty.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// stol must consume the whole value, so "12x" fails, and its own errors are caught too, giving one
// message: "70000" for port throws "line N: '70000' is not a number from 0 to 65535".
int ToInt(const std::string& v, int line, int low, int high) {
  try {
    size_t used = 0;
    long n = std::stol(v, &used);
    if (used != v.size() || n < low || n > high) throw std::out_of_range("range");
    return int(n);
  } catch (const std::exception&) {
    throw std::runtime_error("line " + std::to_string(line) + ": '" + v +
                             "' is not a number from " + std::to_string(low) + " to " +
                             std::to_string(high));
  }
}

bool ToBool(const std::string& v, int line) {
  // Only these exact lowercase words are taken; "Yes" throws.
  if (v == "yes" || v == "true" || v == "1" || v == "on") return true;
  if (v == "no" || v == "false" || v == "0" || v == "off") return false;
  throw std::runtime_error("line " + std::to_string(line) + ": '" + v + "' is not yes or no");
}

// "demo: read, write; other: read"
std::map<std::string, unsigned> ParseRights(const std::string& v, int line) {
  // Parses "DATABASE: RIGHTS; ..." entries; empty entries between semicolons are skipped, and an
  // entry without a colon throws.
  std::map<std::string, unsigned> out;
  std::stringstream entries(v);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    entry = Trim(entry);
    if (entry.empty()) continue;
    size_t colon = entry.find(':');
    if (colon == std::string::npos)
      throw std::runtime_error("line " + std::to_string(line) + ": '" + entry +
                               "' is not DATABASE: RIGHTS");
    unsigned bits = 0;
    std::stringstream words(entry.substr(colon + 1));
    std::string word;
    while (std::getline(words, word, ',')) {
      word = Trim(word);
      // Rights are ORed, and write also grants read while maintain grants all three bits, so
      // "read, maintain" gives 7; empty words are skipped, so "demo:" records the database with 0
      // bits.
      if (word == "read")
        bits |= kRightRead;
      else if (word == "write")
        bits |= kRightRead | kRightWrite;
      else if (word == "maintain")
        bits |= kRightAll;
      else if (!word.empty())
        throw std::runtime_error("line " + std::to_string(line) + ": unknown right '" + word + "'");
    }
    // The key is upper-cased to match Upper of the name a client gives; a database named twice
    // keeps its last rights.
    out[Upper(Trim(entry.substr(0, colon)))] = bits;
  }
  return out;
}

}  // namespace

std::string Upper(std::string s) {
  // ASCII letters only; every other byte is left as it is.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

const UserConfig* ServerConfig::FindUser(const std::string& name) const {
  for (const UserConfig& u : users)
    if (u.name == name) return &u;
  return nullptr;
}

const std::string* ServerConfig::FindDatabase(const std::string& name,
                                              std::string* canonical) const {
  // A linear scan with both sides upper-cased; the map itself is case-sensitive, so "Demo" and
  // "DEMO" can both be keys and the first in map order wins. canonical receives the configured
  // spelling.
  for (const auto& [dbName, folder] : databases)
    if (Upper(dbName) == Upper(name)) {
      if (canonical) *canonical = dbName;
      return &folder;
    }
  return nullptr;
}

bool ParseListen(const std::string& text, std::string& address, uint16_t& port) {
  // The last colon splits, so "[::1]:5000" gives "[::1]" and "5000", and the brackets are removed
  // below.
  size_t colon = text.rfind(':');
  std::string addr = colon == std::string::npos ? text : text.substr(0, colon);
  if (addr.size() > 2 && addr.front() == '[' && addr.back() == ']')
    addr = addr.substr(1, addr.size() - 2);
  if (colon != std::string::npos) {
    std::string p = text.substr(colon + 1);
    // One to five digits at most 65535, port 0 included; a colon followed by nothing is refused.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
      return false;
    unsigned long n = std::stoul(p);
    if (n > 65535) return false;
    port = uint16_t(n);
  }
  // An empty address keeps the earlier one, so ":0" changes only the port.
  if (!addr.empty()) address = addr;
  return true;
}

ServerConfig ParseConfig(const std::string& text) {
  ServerConfig c;
  std::stringstream in(text);
  std::string raw, section, sectionName;
  // Set only right after push_back and cleared at every header, so a later push_back that moves
  // users never leaves it pointing at old storage.
  UserConfig* user = nullptr;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    std::string s = Trim(raw);
    // Comments are whole lines starting with # or ;, after trimming; a '#' later on a line stays
    // part of the value.
    if (s.empty() || s[0] == '#' || s[0] == ';') continue;
    auto fail = [&](const std::string& what) {
      throw std::runtime_error("line " + std::to_string(line) + ": " + what);
    };
    if (s.front() == '[') {
      if (s.back() != ']') fail("unclosed section");
      std::string head = Trim(s.substr(1, s.size() - 2));
      // The header splits at its first space: "[database Demo Data]" gives section "database" and
      // the name "Demo Data".
      size_t space = head.find(' ');
      section = head.substr(0, space);
      sectionName = space == std::string::npos ? "" : Trim(head.substr(space + 1));
      user = nullptr;
      if (section == "server") {
        if (!sectionName.empty()) fail("[server] takes no name");
      } else if (section == "database") {
        if (sectionName.empty()) fail("[database NAME] needs a name");
        // Creates the entry with an empty folder, so a section with no folder line is caught after
        // parsing; repeating a [database NAME] reuses the same entry.
        c.databases[sectionName];
      } else if (section == "user") {
        if (sectionName.empty()) fail("[user NAME] needs a name");
        // FindUser compares names exactly, so "Ann" and "ann" are two users.
        if (c.FindUser(sectionName)) fail("user '" + sectionName + "' given twice");
        c.users.push_back(UserConfig{sectionName, {}, {}, 0});
        user = &c.users.back();
      } else {
        fail("unknown section [" + section + "]");
      }
      continue;
    }
    size_t eq = s.find('=');
    if (eq == std::string::npos) fail("expected KEY = VALUE");
    // Split at the first '=', so a value may itself contain '='.
    std::string key = Trim(s.substr(0, eq)), v = Trim(s.substr(eq + 1));
    if (section == "server") {
      if (key == "listen") {
        // Both listen and port set c.port, and the later line wins.
        if (!ParseListen(v, c.listenAddress, c.port)) fail("listen is ADDRESS[:PORT]");
      } else if (key == "port")
        c.port = uint16_t(ToInt(v, line, 0, 65535));
      else if (key == "max_connections")
        c.maxConnections = ToInt(v, line, 1, 100000);
      else if (key == "max_connections_per_user")
        c.maxConnectionsPerUser = ToInt(v, line, 1, 100000);
      else if (key == "blocked_addresses") {
        std::stringstream list(v);
        std::string a;
        while (std::getline(list, a, ','))
          if (!Trim(a).empty()) c.blockedAddresses.push_back(Trim(a));
      } else if (key == "require_encryption")
        c.requireEncryption = ToBool(v, line);
      else if (key == "accept_logins")
        c.acceptLogins = ToBool(v, line);
      else if (key == "idle_timeout")
        c.idleTimeoutSeconds = ToInt(v, line, 0, 1000000000);
      else if (key == "max_message_size")
        c.maxMessageSize = uint32_t(ToInt(v, line, 4096, 1 << 30));
      else if (key == "encryption_password")
        c.encryptionPassword = v;
      else if (key == "name")
        c.serverName = v;
      else if (key == "description")
        c.serverDescription = v;
      else if (key == "reported_version")
        c.reportedVersion = ToInt(v, line, 40000, 99999);
      else if (key == "login_delay_ms")
        c.loginDelayMs = ToInt(v, line, 0, 60000);
      else if (key == "login_delay_max_ms")
        c.loginDelayMaxMs = ToInt(v, line, 0, 600000);
      else if (key == "max_failed_logins")
        c.maxFailedLogins = ToInt(v, line, 1, 1000000);
      else if (key == "block_seconds")
        c.blockSeconds = ToInt(v, line, 0, 100000000);
      else if (key == "reply_cache_seconds")
        c.replyCacheSeconds = ToInt(v, line, 0, 100000000);
      else
        fail("unknown key '" + key + "' in [server]");
    } else if (section == "database") {
      if (key == "folder")
        c.databases[sectionName] = v;
      else
        fail("unknown key '" + key + "' in [database]");
    } else if (section == "user" && user) {
      if (key == "password_hash")
        user->passwordHash = v;
      else if (key == "databases")
        user->rights = ParseRights(v, line);
      else if (key == "max_connections")
        user->maxConnections = ToInt(v, line, 1, 100000);
      else
        fail("unknown key '" + key + "' in [user]");
    } else {
      // Reached for keys before any section header, when section is still empty.
      fail("key outside a section");
    }
  }
  // Checked only after all lines, since a folder line may come anywhere in its section.
  for (const auto& [name, folder] : c.databases)
    if (folder.empty()) throw std::runtime_error("database '" + name + "' has no folder");
  for (const UserConfig& u : c.users)
    if (u.passwordHash.empty())
      throw std::runtime_error("user '" + u.name + "' has no password_hash");
  return c;
}

ServerConfig LoadConfigFile(const std::string& path) {
  // Binary mode passes carriage returns through, and Trim then removes them.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  try {
    return ParseConfig(std::string(std::istreambuf_iterator<char>(in), {}));
  } catch (const std::runtime_error& e) {
    // The message becomes "PATH, line N: ..."; exceptions of other types pass through unchanged.
    throw std::runtime_error(path + ", " + e.what());
  }
}

}  // namespace kv::server
