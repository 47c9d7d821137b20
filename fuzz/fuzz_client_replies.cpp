// The client's side of a connection fed with arbitrary replies: a server
// of the harness's own answers the connect and the login properly, then
// sends the input as the replies to whatever the client asks (a list of
// databases, a statement, its rows and BLOBs, a table opened by name and
// read, call-backs). The client must raise an engine error or go on; a
// crash, a sanitizer report, an allocation of a claimed size or a hang is a
// finding.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/format/field_definition.h"
#include "storage/format/record_codec.h"
#include "storage/remote/packed_values.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_result_set.h"
#include "storage/remote/remote_session.h"
#include "storage/remote/remote_table.h"
#include "storage/remote/socket_stream.h"
#include "storage/remote/wire_format.h"

namespace {

using namespace kv;
using namespace kv::remote;

int ListenFd(uint16_t& port) {
  static uint16_t p = 0;
  static int fd = [] {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 4);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    p = ntohs(a.sin_port);
    return s;
  }();
  port = p;
  return fd;
}

// With KV_FUZZ_SEEDS set, writes proper replies to what the harness asks
// into that folder: the list of databases, then a result of two rows.
void WriteSeeds() {
  const char* folder = std::getenv("KV_FUZZ_SEEDS");
  if (!folder) return;
  PackWriter names;
  names.PackU32(1);
  names.PackString("demo");
  std::vector<TFieldDefinition> fields(1);
  fields[0].FieldNum = 1;
  fields[0].FieldName = "id";
  fields[0].DataType = ftInteger;
  fields[0].DataSize = ComputeDataSize(ftInteger, 0, 0);
  uint32_t size = LayoutFields(fields);
  PackWriter result;
  result.PackU32(1);
  result.PackU8(1);
  result.PackU32(0);
  result.PackU32(1);
  uint8_t def[kFieldDefinitionSize] = {};
  fields[0].EncodeTo(def);
  result.PackValue(def, sizeof def);
  result.PackU32(size);
  result.PackU32(2);
  result.PackU32(2);
  std::vector<uint8_t> row(size, 0);
  row[fields[0].Offset] = 1;
  result.PackBytes(row);
  result.PackBytes(row);
  PackWriter tables;
  tables.PackU32(0);
  std::vector<uint8_t> seed;
  for (auto m : {EncodeMessage(0, names.Body(), {}), EncodeMessage(0, result.Body(), {}),
                 EncodeMessage(0, tables.Body(), {})})
    seed.insert(seed.end(), m.begin(), m.end());
  FILE* f = std::fopen((std::string(folder) + "/replies-0").c_str(), "wb");
  if (!f) return;
  std::fwrite(seed.data(), 1, seed.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool seeded = (WriteSeeds(), true);
  (void)seeded;
  uint16_t port = 0;
  int listenFd = ListenFd(port);
  std::vector<uint8_t> replies(data, data + size);
  std::thread server([&] {
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return;
    int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    SocketStream s(c);
    try {
      s.ReadFrame(kDefaultMaxMessageSize, 2000);
      PackWriter w;
      w.PackI64(1);
      w.PackI64(kEngineVersion);
      w.PackU32(1);
      w.PackString("fuzz");
      w.PackString("fuzz server");
      s.SendAll(EncodeMessage(0, w.Body(), {}));
      s.ReadFrame(kDefaultMaxMessageSize, 2000);
      s.SendAll(EncodeMessage(0, {}, {}));
      s.SendAll(replies);
      shutdown(c, SHUT_WR);
      // Until the client is done with what it got.
      while (s.WaitReadable(2000)) {
        uint8_t buf[4096];
        if (recv(c, buf, sizeof buf, 0) <= 0) break;
      }
    } catch (const std::exception&) {
    }
  });
  RemoteSettings settings;
  settings.RemotePort = port;
  settings.RemoteUser = "u";
  settings.RemotePassword = "p";
  settings.RemoteTimeout = 2;
  settings.MaxMessageSize = 1 << 20;
  {
    RemoteSession session(settings);
    session.OnReconnect = [](bool& go, bool&) { go = false; };
    session.OnPassword = [](const std::string&, std::string& pw) {
      pw = "x";
      return true;
    };
    RemoteDatabase db(session);
    try {
      session.Connect();
      db.ListDatabases();
      for (auto& r : db.ExecSql("SELECT * FROM items")) {
        if (!r.rows) continue;
        TRemoteResultSet rows(std::move(r.rows));
        rows.Open();
        for (int n = 0; !rows.Eof() && n < 50; rows.Next(), ++n)
          for (TField& f : rows.Fields()) {
            if (f.Definition().IsBlob())
              rows.ReadBlob(f.Index());
            else
              f.AsString();
          }
      }
      db.TableNames();
      // A table opened by name: its fields, key fields and first blocks of
      // rows all come from the replies.
      TRemoteTable table(db, "items", 4);
      table.Open();
      for (int n = 0; !table.Eof() && n < 20; table.Next(), ++n)
        for (TField& f : table.Fields()) {
          if (f.Definition().IsBlob())
            table.ReadBlob(f.Index());
          else
            f.AsString();
        }
      if (!table.KeyFields().empty()) table.FindKey({"1"});
    } catch (const EngineError&) {
    } catch (const SilentAbort&) {
    }
    session.Disconnect();
  }
  server.join();
  return 0;
}
