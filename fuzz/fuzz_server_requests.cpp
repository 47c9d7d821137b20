// The server's side of a connection fed with arbitrary requests: after a
// proper connect, login and open of a small database, the input is what
// the client sends next (any bytes: frames, call-back answers, garbage).
// The connection must end with a log line or go on; a crash, a sanitizer
// report, an allocation of a claimed size or a hang is a finding.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/client_connection.h"
#include "server/kv_server.h"
#include "server/password_hash.h"
#include "storage/engine/session.h"
#include "storage/format/table_password.h"
#include "storage/remote/login_buffer.h"
#include "storage/remote/packed_values.h"
#include "storage/remote/request_codes.h"
#include "storage/remote/wire_format.h"
#include "storage/sql/execution/executor.h"
#include "test_dir.h"

namespace {

using namespace kv;
using namespace kv::remote;

server::KvServer& Server() {
  static kvtest::TestDir* dir = new kvtest::TestDir();
  static server::KvServer* s = [] {
    std::string folder = dir->File("db");
    std::filesystem::create_directories(folder);
    Session maker("maker");
    sql::Executor(maker.OpenDatabase("demo", folder))
        .Execute(
            "CREATE TABLE items (id INTEGER, name VARCHAR(20), pic BLOB, PRIMARY KEY (id));"
            "INSERT INTO items VALUES (1, 'een', NULL); INSERT INTO items VALUES (2, 'twee', NULL)",
            {});
    server::ServerConfig c;
    c.databases["demo"] = folder;
    // Read only, so what the input runs leaves the database as it was.
    c.users.push_back(
        server::UserConfig{"u", server::HashPassword("p", 1), {{"DEMO", server::kRightRead}}, 0});
    c.loginDelayMs = 0;
    c.loginDelayMaxMs = 0;
    c.maxMessageSize = 1 << 20;
    return new server::KvServer(c, [](const std::string&) {});
  }();
  return *s;
}

std::vector<uint8_t> Prelude() {
  std::vector<uint8_t> out;
  auto add = [&](uint16_t code, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> m = EncodeMessage(code, body, {});
    out.insert(out.end(), m.begin(), m.end());
  };
  PackWriter connect;
  connect.PackI64(kEngineVersion);
  connect.PackU8(0);
  connect.PackString("fuzz");
  connect.PackU32(1);
  add(rq::kConnect, connect.Body());
  PackWriter login;
  PackLogin(login, "u", "p", TablePassword("quorblentix"));
  add(rq::kLogin, login.Body());
  PackWriter open;
  open.PackString("demo");
  add(rq::kOpenDatabase, open.Body());
  return out;
}

std::vector<uint8_t> Message(uint16_t code, const PackWriter& w) {
  return EncodeMessage(code, w.Body(), {});
}

// With KV_FUZZ_SEEDS set, writes request sequences that reach every
// operation into that folder.
void WriteSeeds() {
  const char* folder = std::getenv("KV_FUZZ_SEEDS");
  if (!folder) return;
  auto numbered = [](PackWriter& w, int64_t n) {
    w.PackI64(7);
    w.PackI64(n);
  };
  std::vector<std::vector<uint8_t>> seeds;
  PackWriter empty;
  seeds.push_back(Message(rq::kListDatabases, empty));
  PackWriter sql;
  numbered(sql, 1);
  sql.PackString("SELECT * FROM items ORDER BY name; SELECT COUNT(*) FROM items");
  sql.PackU32(1);
  sql.PackU32(0);  // no parameters
  PackWriter fetch;
  fetch.PackU32(1);
  fetch.PackU32(1);
  fetch.PackU32(5);
  PackWriter blob;
  blob.PackU32(1);
  blob.PackU32(0);
  blob.PackU32(2);
  PackWriter close;
  close.PackU32(1);
  std::vector<uint8_t> reading;
  for (auto m : {Message(rq::kExecSql, sql), Message(rq::kFetchRows, fetch),
                 Message(rq::kReadBlob, blob), Message(rq::kCloseCursor, close),
                 Message(rq::kListTables, empty), Message(rq::kPing, empty)})
    reading.insert(reading.end(), m.begin(), m.end());
  seeds.push_back(reading);
  PackWriter start, rollback, password;
  numbered(start, 2);
  numbered(rollback, 3);
  password.PackString("secret");
  std::vector<uint8_t> tx;
  for (auto m : {Message(rq::kAddPassword, password), Message(rq::kStartTransaction, start),
                 Message(rq::kRollback, rollback)})
    tx.insert(tx.end(), m.begin(), m.end());
  seeds.push_back(tx);
  for (size_t i = 0; i < seeds.size(); ++i) {
    FILE* f = std::fopen((std::string(folder) + "/requests-" + std::to_string(i)).c_str(), "wb");
    if (!f) continue;
    std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool seeded = (WriteSeeds(), true);
  (void)seeded;
  server::KvServer& server = Server();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // Replies are read and thrown away, so the server never waits on a full
  // socket buffer.
  std::thread drain([fd = fds[1]] {
    char buf[65536];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });
  std::vector<uint8_t> input = Prelude();
  input.insert(input.end(), data, data + size);
  std::thread feed([&, fd = fds[1]] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = send(fd, input.data() + done, input.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += size_t(n);
    }
    shutdown(fd, SHUT_WR);
  });
  server::ClientConnection connection(server, SocketStream(fds[0]));
  connection.Run();
  feed.join();
  drain.join();
  close(fds[1]);
  return 0;
}
