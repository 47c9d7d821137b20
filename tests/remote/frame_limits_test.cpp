// Oversized and malformed messages against both ends, and the slowing and
// blocking of refused logins: each end refuses what it cannot trust
// without allocating what a message claims, and goes on serving others.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "remote/server_process.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/session.h"
#include "storage/format/byte_io.h"
#include "storage/format/table_password.h"
#include "storage/remote/login_buffer.h"
#include "storage/remote/packed_values.h"
#include "storage/remote/protocol_error.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_session.h"
#include "storage/remote/request_codes.h"
#include "storage/remote/socket_stream.h"
#include "test_dir.h"

namespace kv::remote {
namespace {

std::vector<uint8_t> ConnectBody() {
  PackWriter w;
  w.PackI64(kEngineVersion);
  w.PackU8(0);
  w.PackString("frame test");
  w.PackU32(1);
  return w.Take();
}

std::vector<uint8_t> Prefix(int32_t total) {
  std::vector<uint8_t> p(20);
  std::memcpy(p.data(), EngineSettings::DefaultSignatureDigest().data(), 16);
  PutI32(p.data() + 16, total);
  return p;
}

std::vector<uint8_t> Deflated(size_t zeros) {
  WireSettings big;
  big.compression = 9;
  big.maxMessageSize = 1u << 30;
  return EncodeMessage(rq::kConnect, std::vector<uint8_t>(zeros, 0), big);
}

// Bad messages, each with what makes it bad.
struct BadFrame {
  const char* what;
  std::vector<uint8_t> bytes;
};

std::vector<BadFrame> BadFrames() {
  std::vector<uint8_t> wrongSignature = EncodeMessage(rq::kConnect, ConnectBody(), {});
  wrongSignature[3] ^= 0x40;
  std::vector<uint8_t> sizeMismatch = EncodeMessage(rq::kConnect, ConnectBody(), {});
  PutI32(sizeMismatch.data() + 23, GetI32(sizeMismatch.data() + 16));
  std::vector<uint8_t> tooLong = {0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3};
  return {
      {"claimed size above the limit", Prefix(0x7FFFFFF8)},
      {"wrong signature", wrongSignature},
      {"body inflating past the limit", Deflated(1 << 20)},
      {"body size beyond the message", sizeMismatch},
      {"packed value longer than the body", EncodeMessage(rq::kConnect, tooLong, {})},
  };
}

// Reads until the server closes; true when it did within the time.
bool ServerCloses(SocketStream& s) {
  try {
    for (int i = 0; i < 4; ++i) s.ReadFrame(kDefaultMaxMessageSize, 5000);
  } catch (const ConnectionLost& e) {
    return std::string(e.what()) != "read timed out";
  } catch (const ProtocolError&) {
    return false;
  }
  return false;
}

class FrameLimitsTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.File("db");
    std::filesystem::create_directories(folder_);
    Session s("maker");
    s.OpenDatabase("demo", folder_);
  }
  kvtest::TestDir dir_;
  std::string folder_;
};

TEST_F(FrameLimitsTest, ServerRefusesBadFramesAndServesTheOthers) {
  kvtest::ServerProcess server(dir_.Path(),
                               kvtest::ServerConfigText(folder_, {"Karvelin MirqoTal demo: write"},
                                                        "max_message_size = 65536"));
  RemoteSettings settings;
  settings.RemotePort = server.Port();
  settings.RemoteUser = "Karvelin";
  settings.RemotePassword = "MirqoTal";
  settings.RemoteTimeout = 20;
  RemoteSession before(settings);
  RemoteDatabase db(before);
  db.Open("demo");
  for (const BadFrame& bad : BadFrames()) {
    SCOPED_TRACE(bad.what);
    SocketStream s = SocketStream::Connect("127.0.0.1", std::to_string(server.Port()), 5000);
    s.SendAll(bad.bytes);
    EXPECT_TRUE(ServerCloses(s));
    // The connection made before goes on, and a new one is let in.
    EXPECT_EQ(std::vector<std::string>{"demo"}, db.ListDatabases());
    RemoteSession after(settings);
    after.Connect();
  }
  // A client's request above the server's limit, after login.
  RemoteSession big(settings);
  RemoteDatabase bigDb(big);
  bigDb.Open("demo");
  big.OnReconnect = [](bool& go, bool&) { go = false; };
  EXPECT_THROW(bigDb.ExecSql("SELECT '" + std::string(100000, 'x') + "' FROM items"), EngineError);
  EXPECT_EQ(std::vector<std::string>{"demo"}, db.ListDatabases());
  std::string log = server.Log();
  EXPECT_NE(std::string::npos, log.find("malformed message: message exceeds the size limit"));
  EXPECT_NE(std::string::npos, log.find("malformed message: wrong message signature"));
  EXPECT_NE(std::string::npos, log.find("malformed message: body inflates past the size limit"));
  EXPECT_NE(std::string::npos, log.find("malformed message: packed value longer than the body"));
}

// A server of the test's own that answers connect and login properly and
// then sends `bad` as the reply to the next request.
class FakeServer {
 public:
  explicit FakeServer(std::vector<uint8_t> bad) : bad_(std::move(bad)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    SocketStream s(c);
    try {
      s.ReadFrame(kDefaultMaxMessageSize, 5000);
      PackWriter w;
      w.PackI64(1);
      w.PackI64(kEngineVersion);
      w.PackU32(1);
      w.PackString("fake");
      w.PackString("fake server");
      s.SendAll(EncodeMessage(0, w.Body(), {}));
      s.ReadFrame(kDefaultMaxMessageSize, 5000);
      s.SendAll(EncodeMessage(0, {}, {}));
      s.ReadFrame(kDefaultMaxMessageSize, 5000);
      s.SendAll(bad_);
      // Keep the connection open: the client must give up by itself.
      s.WaitReadable(5000);
    } catch (const std::exception&) {
    }
  }
  std::vector<uint8_t> bad_;
  int fd_;
  uint16_t port_;
  std::thread thread_;
};

TEST(ClientFrameLimitsTest, BadRepliesAreALostConnection) {
  std::vector<BadFrame> cases = BadFrames();
  PackWriter names;
  names.PackU32(0x10000000);  // more names than the body holds
  names.PackString("demo");
  cases.push_back({"list claiming more names than it has", EncodeMessage(0, names.Body(), {})});
  for (const BadFrame& bad : cases) {
    SCOPED_TRACE(bad.what);
    FakeServer fake(bad.bytes);
    RemoteSettings s;
    s.RemotePort = fake.Port();
    s.RemoteUser = "u";
    s.RemotePassword = "p";
    s.RemoteTimeout = 10;
    s.MaxMessageSize = 65536;
    RemoteSession session(s);
    session.OnReconnect = [](bool& go, bool&) { go = false; };
    RemoteDatabase db(session);
    session.Connect();
    try {
      db.ListDatabases();
      ADD_FAILURE() << "accepted";
    } catch (const EngineError& e) {
      EXPECT_EQ(err::kConnectionLost, e.Code());
    }
    EXPECT_FALSE(session.Connected());
  }
}

TEST(ClientTimeoutTest, TimeOutEventDecidesWhetherToWaitOn) {
  // A server that never answers the request after login.
  FakeServer silent({});
  RemoteSettings s;
  s.RemotePort = silent.Port();
  s.RemoteUser = "u";
  s.RemotePassword = "p";
  s.RemoteTimeout = 1;
  RemoteSession session(s);
  RemoteDatabase db(session);
  session.Connect();
  int asked = 0;
  session.OnTimeout = [&](bool& stay) { stay = ++asked < 2; };
  EXPECT_THROW(db.ListDatabases(), SilentAbort);
  EXPECT_EQ(2, asked);  // waited once more, then gave up
  EXPECT_FALSE(session.Connected());

  // Without an event the wait ends as a lost connection; an event that
  // fails gives the same.
  FakeServer silent2({});
  s.RemotePort = silent2.Port();
  RemoteSession plain(s);
  RemoteDatabase plainDb(plain);
  plain.Connect();
  plain.OnReconnect = [](bool& go, bool&) { go = false; };
  try {
    plainDb.ListDatabases();
    ADD_FAILURE() << "no time-out";
  } catch (const EngineError& e) {
    EXPECT_EQ(err::kConnectionLost, e.Code());
  }
}

// Connects from `source` (a loopback address) and logs in; the result code
// of the connect or of the login.
uint32_t LoginFrom(const std::string& source, uint16_t port, const std::string& password) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind " + source);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect");
  }
  SocketStream s(fd);
  s.SendAll(EncodeMessage(rq::kConnect, ConnectBody(), {}));
  std::vector<uint8_t> reply = s.ReadFrame(kDefaultMaxMessageSize, 10000);
  Message m = DecodeMessage(reply, {});
  if (m.code != 0) return m.code;
  PackWriter w;
  PackLogin(w, "Karvelin", password, TablePassword("quorblentix"));
  s.SendAll(EncodeMessage(rq::kLogin, w.Body(), {}));
  reply = s.ReadFrame(kDefaultMaxMessageSize, 10000);
  return DecodeMessage(reply, {}).code;
}

TEST_F(FrameLimitsTest, RefusedLoginsAreSlowedThenTheAddressIsBlocked) {
  kvtest::ServerProcess server(
      dir_.Path(), kvtest::ServerConfigText(folder_, {"Karvelin MirqoTal demo: read"},
                                            "login_delay_ms = 60\nlogin_delay_max_ms = 1000\n"
                                            "max_failed_logins = 3\nblock_seconds = 600"));
  using Clock = std::chrono::steady_clock;
  auto timed = [&](const std::string& source, const std::string& password, int64_t& ms) {
    auto started = Clock::now();
    uint32_t code = LoginFrom(source, server.Port(), password);
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    return code;
  };
  int64_t first = 0, second = 0, third = 0, ms = 0;
  EXPECT_EQ(err::kInvalidLogin, timed("127.0.0.1", "wrong", first));
  EXPECT_EQ(err::kInvalidLogin, timed("127.0.0.1", "wrong", second));
  // The third refusal in a row blocks the address.
  EXPECT_EQ(err::kAddressBlocked, timed("127.0.0.1", "wrong", third));
  // Each refusal waits longer than the one before: 60, 120, 240 ms at least.
  EXPECT_GE(first, 60);
  EXPECT_GE(second, 120);
  EXPECT_GE(third, 240);
  // Blocked now, even with the right password, at the connect already.
  EXPECT_EQ(err::kAddressBlocked, timed("127.0.0.1", "MirqoTal", ms));
  // Another address still logs in.
  EXPECT_EQ(0u, timed("127.0.0.2", "MirqoTal", ms));
  EXPECT_NE(std::string::npos, server.Log().find("address blocked for 600 s"));
}

}  // namespace
}  // namespace kv::remote
