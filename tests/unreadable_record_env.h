// An Env over the operating system's files in which one record of one data
// file cannot be read: every read that starts within the given range comes
// back short (9217), as a read of that record alone does on a bad disk
// block. Reads that start elsewhere (a copy of the whole file, a run of
// records before it) and all writes go to the files as they are.
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/file_system.h"

namespace kvtest {

class UnreadableRecordFile : public kv::File {
 public:
  UnreadableRecordFile(std::unique_ptr<kv::File> file, uint64_t from, uint64_t to)
      : kv::File(file->Path()), file_(std::move(file)), from_(from), to_(to) {}
  size_t ReadSome(uint64_t offset, void* buf, size_t n) override {
    if (offset >= from_ && offset < to_ && n > 0) return 0;
    return file_->ReadSome(offset, buf, n);
  }
  uint64_t Size() override { return file_->Size(); }
  void Sync() override { file_->Sync(); }
  bool ReadOnly() const override { return file_->ReadOnly(); }
  bool Lock(uint64_t offset, uint64_t length, bool exclusive, bool wait) override {
    return file_->Lock(offset, length, exclusive, wait);
  }
  void Unlock(uint64_t offset, uint64_t length) override { file_->Unlock(offset, length); }

 protected:
  bool DoWrite(uint64_t offset, const void* buf, size_t n) override {
    file_->WriteAt(offset, buf, n);
    return true;
  }
  bool DoTruncate(uint64_t size) override {
    file_->Truncate(size);
    return true;
  }

 private:
  std::unique_ptr<kv::File> file_;
  uint64_t from_, to_;
};

class UnreadableRecordEnv : public kv::Env {
 public:
  // `fileName` without folder, compared without regard to case as the
  // engine finds table files.
  UnreadableRecordEnv(std::string fileName, uint64_t from, uint64_t to)
      : fileName_(Lower(std::move(fileName))), from_(from), to_(to) {}
  std::unique_ptr<kv::File> Open(const std::string& path, kv::OpenMode mode) override {
    auto file = kv::Env::Default()->Open(path, mode);
    if (Lower(std::filesystem::path(path).filename().string()) == fileName_)
      return std::make_unique<UnreadableRecordFile>(std::move(file), from_, to_);
    return file;
  }
  bool Exists(const std::string& path) override { return kv::Env::Default()->Exists(path); }
  bool Writable(const std::string& path) override { return kv::Env::Default()->Writable(path); }
  void Remove(const std::string& path) override { kv::Env::Default()->Remove(path); }
  void Rename(const std::string& from, const std::string& to) override {
    kv::Env::Default()->Rename(from, to);
  }
  void CreateDir(const std::string& path) override { kv::Env::Default()->CreateDir(path); }
  std::vector<std::string> ListDir(const std::string& path) override {
    return kv::Env::Default()->ListDir(path);
  }

 private:
  static std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::string fileName_;
  uint64_t from_, to_;
};

}  // namespace kvtest
