// The current user's registry, as the program's windows use it: open a key
// by its path, read and write typed values in it. The tree lives in one
// file per user (SpecialFolders::RegistryFile()) in the text form of a
// registry export (registry_export.h).
//
// Paths are backslash-separated as on Windows
// ("\Software\Tovmar\KarvelinViewer\IOZ\cxObj"); a leading backslash
// starts at the root, any other path is relative to the open key. Key and
// value names are compared without regard to case and keep the case they
// were created with.
//
// Reads are strict, because the windows implement their fallbacks by
// catching a failed read value by value: ReadInteger/ReadBool/ReadBinary
// raise RegistryError when the value is missing or has another type;
// ReadString raises when the value has another type and returns "" when it
// does not exist. Booleans are stored as dword 0/1, and any non-zero dword
// reads as true.
//
// Writes collect in memory and reach the file at Flush() (also at CloseKey
// and, best effort, at destruction). A flush re-reads the file under a
// folder lock and replays this object's changes on it, so several stores
// open at once (each window owns one, and a second program may run) never
// undo each other's values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry_error.h"
#include "platform/registry_key.h"

namespace kv::platform {

class RegistryStore {
 public:
  // The store of the given file; nothing is read until a key is opened.
  explicit RegistryStore(std::string filePath);
  // The current user's store.
  RegistryStore();
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  const std::string& FilePath() const { return filePath_; }

  // Opens a key, creating it and its parents when allowed. False when the
  // key is missing and may not be created, when the path is not valid, or
  // when the file cannot be read (LastError() says why); the previously open
  // key then stays open.
  bool OpenKey(const std::string& path, bool createIfMissing);
  // Writes pending changes (raising RegistryError when that fails) and
  // leaves no key open.
  void CloseKey();
  bool HasOpenKey() const { return open_.has_value(); }
  // "\Software\..." with the case of the path as given; "\" for the root.
  std::string CurrentPath() const;
  const std::string& LastError() const { return lastError_; }

  bool KeyExists(const std::string& path);
  bool ValueExists(const std::string& name) const;

  int32_t ReadInteger(const std::string& name) const;
  bool ReadBool(const std::string& name) const;
  std::string ReadString(const std::string& name) const;
  std::vector<uint8_t> ReadBinary(const std::string& name) const;

  void WriteInteger(const std::string& name, int32_t value);
  void WriteBool(const std::string& name, bool value);
  void WriteString(const std::string& name, const std::string& value);
  void WriteBinary(const std::string& name, const std::vector<uint8_t>& value);

  // False when there was nothing to delete.
  bool DeleteValue(const std::string& name);
  // Deletes the key with everything under it. Deleting the open key or one
  // above it leaves no key open.
  bool DeleteKey(const std::string& path);

  std::vector<std::string> GetValueNames() const;
  std::vector<std::string> GetKeyNames() const;

  // Writes the pending changes to the file. Raises RegistryError (kIo, or
  // kBadFile when the file was replaced by something that is not an export,
  // which is never overwritten); the changes then stay pending.
  void Flush();

 private:
  struct Change {
    enum class Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue } kind;
    std::vector<std::string> path;
    RegistryValue value;  // kSetValue; kDeleteValue uses value.name
  };

  // Reads the file into tree_ and replays the pending changes; on failure
  // sets lastError_ and raises RegistryError.
  void Reload();
  void Apply(const Change& change, RegistryKey& tree) const;
  void Record(Change change);
  // The absolute path of `path`, nothing when it is not valid.
  std::optional<std::vector<std::string>> Resolve(const std::string& path) const;
  const RegistryKey& OpenKeyRef() const;
  const RegistryValue& ValueOfType(const std::string& name, uint32_t type) const;
  void SetValue(RegistryValue value);

  std::string filePath_;
  bool loaded_ = false;
  RegistryKey tree_;
  std::optional<std::vector<std::string>> open_;
  std::vector<Change> pending_;
  std::string lastError_;
};

}  // namespace kv::platform
