// The replies of the last requests that changed data, per client session
// (user and session token), so a request the client sends again after
// losing its connection gets the reply of its first run instead of running
// twice. A resend that arrives while the first run still goes on waits for
// it to end.
//
// It also remembers whether the session's last request left a transaction
// open, and on which connection: when the session comes back on another
// connection, the old one rolls that transaction back as it ends, so what
// the client sends next must not run as if it were still inside it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "storage/remote/wire_format.h"

namespace kv::server {

class ReplyCache {
 public:
  explicit ReplyCache(int keepSeconds) : keep_(keepSeconds) {}

  // The stored reply of this request, or nothing when it has not run yet
  // (it is then marked as running, and the caller must call Finish).
  std::optional<remote::Message> Begin(const std::string& user, int64_t token, int64_t number);
  void Finish(const std::string& user, int64_t token, int64_t number, const remote::Message& reply);

  // Called before a changing request of the session runs on `connection`.
  // False once when the session had a transaction open on another
  // connection: that transaction is lost, and the request must not run.
  bool Claim(const std::string& user, int64_t token, uint64_t connection);
  // Called after such a request: whether it left a transaction open.
  void NoteTransaction(const std::string& user, int64_t token, uint64_t connection, bool open);

 private:
  using Key = std::pair<std::string, int64_t>;
  struct Entry {
    std::map<int64_t, std::optional<remote::Message>> replies;  // nothing while running
    std::chrono::steady_clock::time_point used;
    uint64_t connection = 0;       // where the session's last change ran
    bool transactionOpen = false;  // and whether it left a transaction open
  };
  void Expire(std::chrono::steady_clock::time_point now);

  static constexpr size_t kKeptPerSession = 32;
  int keep_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::map<Key, Entry> entries_;
};

}  // namespace kv::server
