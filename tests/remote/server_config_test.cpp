/*
 * Unit tests for the server's configuration parser, its password hashing and its folder-confined
 * file access, all run without starting a server process. Configuration text goes through
 * ParseConfig or LoadConfigFile, and the resulting ServerConfig is checked field by field and
 * through its database and user lookups. Bad texts must throw a runtime_error whose message
 * contains a given fragment. HashPassword and VerifyPassword are tested as a pair. ConfinedEnv
 * wraps the default Env with one read-only and one writable folder and is probed path by path.
 */
#include "server/server_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "server/confined_env.h"
#include "server/password_hash.h"
#include "storage/engine/engine_error.h"
#include "test_dir.h"

namespace kv::server {
namespace {

TEST(ServerConfigTest, ReadsEveryPartOfAFile) {
  // The database section keeps its mixed-case name, while the rights list names databases in lower
  // case. The rights end up under upper-cased keys, as the lookups below show.
  ServerConfig c = ParseConfig(
      "# comment\n"
      "[server]\n"
      "listen = 0.0.0.0:13000\n"
      "max_connections = 5\n"
      "blocked_addresses = 10.0.0.1, 10.0.0.2\n"
      "require_encryption = yes\n"
      "idle_timeout = 0\n"
      "[database Karvelin]\n"
      "folder = /srv/k\n"
      "[user Anna]\n"
      "password_hash = pbkdf2-sha256$1$00$00\n"
      "databases = karvelin: read; other: maintain\n"
      "max_connections = 2\n");
  EXPECT_EQ("0.0.0.0", c.listenAddress);
  EXPECT_EQ(13000, c.port);
  EXPECT_EQ(5, c.maxConnections);
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2"}), c.blockedAddresses);
  EXPECT_TRUE(c.requireEncryption);
  EXPECT_EQ(0, c.idleTimeoutSeconds);
  std::string canonical;
  // Database lookup ignores case. The optional out-parameter reports the name as its section
  // spelled it, and the one-argument form returns a pointer to the folder.
  ASSERT_TRUE(c.FindDatabase("KARVELIN", &canonical));
  EXPECT_EQ("Karvelin", canonical);
  EXPECT_EQ("/srv/k", *c.FindDatabase("karvelin"));
  const UserConfig* anna = c.FindUser("Anna");
  ASSERT_TRUE(anna);
  EXPECT_EQ(nullptr, c.FindUser("anna"));  // user names are exact
  EXPECT_EQ(unsigned(kRightRead), anna->rights.at("KARVELIN"));
  // 'maintain' maps to every right, not to a single bit.
  EXPECT_EQ(unsigned(kRightAll), anna->rights.at("OTHER"));
  EXPECT_EQ(2, anna->maxConnections);
  // Defaults: loopback only, the designed port.
  ServerConfig d = ParseConfig("");
  EXPECT_EQ("127.0.0.1", d.listenAddress);
  EXPECT_EQ(12005, d.port);
}

TEST(ServerConfigTest, FaultsNameTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each case needs only a fragment of the message. Bad values report their line, and
  // section-level problems (unknown key, unknown right, missing password_hash or folder) report a
  // name instead.
  const Case cases[] = {
      {"[server]\nport = 70000\n", "line 2"},
      {"[server]\nlisten = host:port\n", "line 2"},
      {"[server]\nfoo = 1\n", "unknown key 'foo'"},
      {"[database]\n", "needs a name"},
      {"[user a]\npassword_hash = x\ndatabases = demo: fly\n", "unknown right 'fly'"},
      {"[user a]\ndatabases = demo: read\n", "user 'a' has no password_hash"},
      {"[database d]\n", "database 'd' has no folder"},
      {"port = 1\n", "key outside a section"},
      {"[server]\nrequire_encryption = perhaps\n", "line 2"},
  };
  for (const Case& c : cases) {
    try {
      ParseConfig(c.text);
      // Reached only when the parse accepted bad text; the case's text is printed so the failing
      // case can be identified.
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
    }
  }
}

TEST(ServerConfigTest, TheInstalledExampleIsValid) {
  // KV_SERVER_CONF_EXAMPLE is a path set at build time. The installed example must parse, keep the
  // loopback default and declare the user the tests log in as.
  ServerConfig c = LoadConfigFile(KV_SERVER_CONF_EXAMPLE);
  EXPECT_EQ("127.0.0.1", c.listenAddress);
  EXPECT_EQ(12005, c.port);
  EXPECT_TRUE(c.FindUser("Karvelin"));
}

TEST(PasswordHashTest, SaltedHashesVerifyOnlyTheirPassword) {
  // Two hashes of one password at 1000 iterations must differ, so each call adds its own salt. The
  // stored text must not contain the password and must begin with the scheme and the iteration
  // count.
  std::string a = HashPassword("MirqoTal", 1000), b = HashPassword("MirqoTal", 1000);
  EXPECT_NE(a, b);  // salted
  EXPECT_EQ(std::string::npos, a.find("MirqoTal"));
  EXPECT_EQ(0u, a.rfind("pbkdf2-sha256$1000$", 0));
  EXPECT_TRUE(VerifyPassword("MirqoTal", a));
  EXPECT_TRUE(VerifyPassword("MirqoTal", b));
  EXPECT_FALSE(VerifyPassword("mirqotal", a));
  EXPECT_FALSE(VerifyPassword("", a));
  std::string tampered = a;
  // Changing the last character of the stored hash ('0' becomes '1', anything else becomes '0')
  // must make verification fail.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  EXPECT_FALSE(VerifyPassword("MirqoTal", tampered));
  // Each malformed stored value breaks the expected shape in one way: empty, no separators, empty
  // or huge iteration count, another scheme, a non-hex digit, a changed hash field. Every one of
  // them verifies nothing.
  for (const char* bad :
       {"", "MirqoTal", "pbkdf2-sha256$$00$00", "md5$1000$00$00", "pbkdf2-sha256$99999999999$00$00",
        "pbkdf2-sha256$1000$0g$00", "pbkdf2-sha256$1000$00$0011"})
    EXPECT_FALSE(VerifyPassword("MirqoTal", bad)) << bad;
}

TEST(ConfinedEnvTest, OnlyPathsInsideTheFoldersAreReached) {
  kvtest::TestDir dir;
  std::string db = dir.File("db"), tmp = dir.File("tmp");
  // The flag in each pair marks whether the folder is writable: db is read-only, tmp is writable.
  ConfinedEnv env(Env::Default(), {{db, false}, {tmp, true}});
  struct Case {
    std::string path;
    bool inside;
  };
  // Paths are normalized before the check. A '..' that stays inside the folder is accepted, and a
  // sibling folder that merely shares the prefix is refused.
  const Case cases[] = {
      {db, true},
      {db + "/items.dat", true},
      {db + "/sub/../items.dat", true},
      {db + "/../db2/items.dat", false},
      {dir.File("db2") + "/items.dat", false},  // a sibling whose name starts alike
      {db + "/../../etc/passwd", false},
      {"items.dat", false},  // relative to wherever the server runs
      {"/etc/passwd", false},
      {tmp + "/result.dat", true},
  };
  // Find returns the folder entry that holds a path, or null outside every folder. These checks
  // need no files to exist yet.
  for (const Case& c : cases) EXPECT_EQ(c.inside, env.Find(c.path) != nullptr) << c.path;
  // The folders are made through the unwrapped default Env, because the confined one refuses to
  // write inside db.
  Env::Default()->CreateDir(db);
  Env::Default()->CreateDir(tmp);
  std::ofstream(db + "/items.dat") << "x";
  // The read-only folder is read, never written.
  EXPECT_TRUE(env.Exists(db + "/items.dat"));
  EXPECT_FALSE(env.Writable(db + "/items.dat"));
  // Opening read-write inside the read-only folder does not fail; it yields a file that reports
  // itself read-only.
  EXPECT_TRUE(env.Open(db + "/items.dat", OpenMode::kReadWrite)->ReadOnly());
  EXPECT_THROW(env.Open(db + "/new.dat", OpenMode::kCreateNew), EngineError);
  EXPECT_THROW(env.Remove(db + "/items.dat"), EngineError);
  EXPECT_THROW(env.Open("/etc/passwd", OpenMode::kReadOnly), EngineError);
  EXPECT_FALSE(env.Exists("/etc/passwd"));
  EXPECT_NO_THROW(env.Open(tmp + "/new.dat", OpenMode::kCreateNew));
}

}  // namespace
}  // namespace kv::server
