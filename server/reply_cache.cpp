/*
 * Keeps, per user and session token, the replies to numbered changing requests and the connection
 * that last ran a change, all under one mutex. Begin either marks a new number as running with an
 * empty slot, or returns its stored reply, waiting on done_ while that slot is still empty. Finish
 * fills the slot and wakes every waiter. Claim and NoteTransaction track the connection and open
 * transaction, and each Begin first drops idle entries through Expire.
 */
#include "server/reply_cache.h"

namespace kv::server {

std::optional<remote::Message> ReplyCache::Begin(const std::string& user, int64_t token,
                                                 int64_t number) {
  auto now = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> g(mutex_);
  Expire(now);
  Entry& e = entries_[Key(user, token)];
  e.used = now;
  auto it = e.replies.find(number);
  if (it == e.replies.end()) {
    // An empty slot marks the request as running. The map is ordered, so trimming erases the
    // lowest numbers: with 1 to 32 held, Begin for 33 drops 1.
    e.replies[number];
    while (e.replies.size() > kKeptPerSession) e.replies.erase(e.replies.begin());
    return std::nullopt;
  }
  // The first run may still be going on in the connection the client lost.
  done_.wait_for(g, std::chrono::seconds(60), [&] {
    // Looked up afresh on each wake, since the mutex is released while waiting and another Begin
    // may have evicted this number; a missing number also ends the wait.
    auto& r = entries_[Key(user, token)].replies;
    auto i = r.find(number);
    return i == r.end() || i->second.has_value();
  });
  auto& r = entries_[Key(user, token)].replies;
  auto i = r.find(number);
  if (i != r.end() && i->second) return i->second;
  return std::nullopt;
}

void ReplyCache::Finish(const std::string& user, int64_t token, int64_t number,
                        const remote::Message& reply) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = entries_.find(Key(user, token));
    if (it != entries_.end()) {
      auto i = it->second.replies.find(number);
      // A session or number no longer held stores nothing; notify_all still wakes all waiters, who
      // recheck their own number.
      if (i != it->second.replies.end()) i->second = reply;
    }
  }
  done_.notify_all();
}

bool ReplyCache::Claim(const std::string& user, int64_t token, uint64_t connection) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> g(mutex_);
  Entry& e = entries_[Key(user, token)];
  e.used = now;
  // A new entry has connection 0, so the first Claim of a session also returns true here.
  if (e.connection == connection) return true;
  // Lost only when an earlier, different connection left a transaction open; resetting the flag
  // and the connection makes the next Claim return true.
  const bool lost = e.connection != 0 && e.transactionOpen;
  e.connection = connection;
  e.transactionOpen = false;
  return !lost;
}

void ReplyCache::NoteTransaction(const std::string& user, int64_t token, uint64_t connection,
                                 bool open) {
  std::lock_guard<std::mutex> g(mutex_);
  Entry& e = entries_[Key(user, token)];
  e.connection = connection;
  e.transactionOpen = open;
}

void ReplyCache::Expire(std::chrono::steady_clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    bool running = false;
    // Any slot still empty counts as running and keeps the whole entry.
    for (auto& [n, r] : it->second.replies) running = running || !r;
    // A session lost inside a transaction is kept until it comes back, so
    // it is told of the loss however long it took to reconnect.
    if (!running && !it->second.transactionOpen &&
        now - it->second.used > std::chrono::seconds(keep_))
      it = entries_.erase(it);
    else
      ++it;
  }
}

}  // namespace kv::server
