// An in-memory Env that fails on purpose: the n-th write, sync or rename
// from the moment it is armed fails once (a write may first put down half of
// its bytes, as a short write does), or, for a full disk, every write that
// would grow a file fails from the n-th write on, until disarmed. Counting
// tells a test how many chances to fail an operation has, so it can try
// each one in turn.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "storage/engine/engine_error.h"
#include "storage/engine/memory_env.h"

namespace kvtest {

enum class Fault {
  kFailWrite,   // the n-th write (or truncate) fails, nothing written
  kShortWrite,  // the n-th write puts down the first half of its bytes, then fails
  kFailSync,    // the n-th sync fails
  kFailRename,  // the n-th rename fails, nothing renamed
  kDiskFull,    // from the n-th write on, no file may grow
};

inline const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kFailWrite:
      return "failed write";
    case Fault::kShortWrite:
      return "short write";
    case Fault::kFailSync:
      return "failed sync";
    case Fault::kFailRename:
      return "failed rename";
    case Fault::kDiskFull:
      return "full disk";
  }
  return "?";
}

class FaultEnv : public kv::MemoryEnv {
 public:
  // Fails the n-th (1-based) matching step from now on.
  void Arm(Fault kind, int nth) {
    kind_ = kind;
    remaining_ = nth;
    armed_ = true;
    fired_ = false;
    full_ = false;
  }
  void Disarm() { armed_ = full_ = false; }
  bool Fired() const { return fired_; }

  std::unique_ptr<kv::File> Open(const std::string& path, kv::OpenMode mode) override {
    return std::make_unique<FaultFile>(*this, MemoryEnv::Open(path, mode));
  }
  void Rename(const std::string& from, const std::string& to) override {
    if (Trip(Fault::kFailRename)) throw kv::EngineError(kv::err::kAccessDenied, {from});
    MemoryEnv::Rename(from, to);
  }

 private:
  // Counts one step of `kind`; true when this step must fail.
  bool Trip(Fault kind) {
    if (!armed_ || kind != kind_ || --remaining_ > 0) return false;
    armed_ = false;
    fired_ = true;
    return true;
  }
  // A write of n bytes at offset into a file of `size` bytes: how many
  // bytes may go down, or -1 for all of them.
  long long WriteLimit(uint64_t offset, size_t n, uint64_t size) {
    bool grows = offset + n > size;
    if (full_) return grows ? 0 : -1;
    switch (kind_) {
      case Fault::kFailWrite:
        return Trip(kind_) ? 0 : -1;
      case Fault::kShortWrite:
        return Trip(kind_) ? (long long)(n / 2) : -1;
      case Fault::kDiskFull:
        if (!Trip(kind_)) return -1;
        full_ = true;
        return grows ? 0 : -1;
      default:
        return -1;
    }
  }

  class FaultFile : public kv::File {
   public:
    FaultFile(FaultEnv& env, std::unique_ptr<kv::File> inner)
        : File(inner->Path()), env_(env), inner_(std::move(inner)) {}
    size_t ReadSome(uint64_t offset, void* buf, size_t n) override {
      return inner_->ReadSome(offset, buf, n);
    }
    uint64_t Size() override { return inner_->Size(); }
    void Sync() override {
      if (env_.Trip(Fault::kFailSync)) throw kv::EngineError(kv::err::kWriteError, {Path()});
      inner_->Sync();
    }
    bool ReadOnly() const override { return inner_->ReadOnly(); }
    bool Lock(uint64_t offset, uint64_t length, bool exclusive, bool wait) override {
      return inner_->Lock(offset, length, exclusive, wait);
    }
    void Unlock(uint64_t offset, uint64_t length) override { inner_->Unlock(offset, length); }

   protected:
    bool DoWrite(uint64_t offset, const void* buf, size_t n) override {
      long long limit = env_.WriteLimit(offset, n, inner_->Size());
      size_t take = limit < 0 ? n : std::min(n, size_t(limit));
      try {
        if (take > 0) inner_->WriteAt(offset, buf, take);
      } catch (const kv::EngineError&) {
        return false;
      }
      return take == n;
    }
    bool DoTruncate(uint64_t size) override {
      // Cutting a file never needs room; only a failed or short write trips here.
      if ((env_.kind_ == Fault::kFailWrite || env_.kind_ == Fault::kShortWrite) &&
          env_.Trip(env_.kind_))
        return false;
      try {
        inner_->Truncate(size);
      } catch (const kv::EngineError&) {
        return false;
      }
      return true;
    }

   private:
    FaultEnv& env_;
    std::unique_ptr<kv::File> inner_;
  };

  Fault kind_ = Fault::kFailWrite;
  int remaining_ = 0;
  bool armed_ = false;
  bool fired_ = false;
  bool full_ = false;
};

}  // namespace kvtest
