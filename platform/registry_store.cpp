/*
 * Keeps the per-user registry tree from an export file together with a queue of pending changes.
 * Each write is applied to the in-memory tree at once (Record) and queued. Reload rereads the file
 * and replays the queue on top of it, and Flush does that under a folder lock, writes the file and
 * clears the queue, so changes other stores made in between are kept. A key path is resolved
 * against the open key unless it starts with a backslash, and the value calls act on the open key.
 */
#include "platform/registry_store.h"

#include "platform/atomic_file.h"
#include "platform/name_case.h"
#include "platform/registry_export.h"
#include "platform/special_folders.h"

namespace kv::platform {
namespace {

using Kind = RegistryError::Kind;

// True when path is prefix itself or lies under it, with names compared without regard to case;
// e.g. {"A"} is a prefix of {"a", "B"}.
bool IsPrefix(const std::vector<std::string>& prefix, const std::vector<std::string>& path) {
  if (prefix.size() > path.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!SameName(prefix[i], path[i])) return false;
  }
  return true;
}

}  // namespace

RegistryStore::RegistryStore(std::string filePath) : filePath_(std::move(filePath)) {}

RegistryStore::RegistryStore() : RegistryStore(SpecialFolders::RegistryFile()) {}

RegistryStore::~RegistryStore() {
  // Callers that must know whether their settings were stored call CloseKey
  // or Flush; a destructor can only try.
  try {
    Flush();
  } catch (const std::exception&) {
  }
}

void RegistryStore::Reload() {
  try {
    std::optional<std::string> text = AtomicFile::Read(filePath_);
    // When AtomicFile::Read gives no text, the tree starts out empty.
    tree_ = text ? RegistryExport::Decode(*text) : RegistryKey();
  } catch (const AtomicFileError& e) {
    lastError_ = e.what();
    throw RegistryError(Kind::kIo, lastError_);
  } catch (const RegistryError& e) {
    // Adds the file path to the message and keeps the error's kind.
    lastError_ = filePath_ + ": " + e.what();
    throw RegistryError(e.GetKind(), lastError_);
  }
  // Replays the changes not yet written. A deletion of a key or value that is no longer there does
  // nothing, so the replay never fails.
  for (const Change& change : pending_) Apply(change, tree_);
  loaded_ = true;
}

void RegistryStore::Apply(const Change& change, RegistryKey& tree) const {
  switch (change.kind) {
    case Change::Kind::kCreateKey:
      tree.FindOrCreate(change.path);
      break;
    case Change::Kind::kDeleteKey: {
      // change.path is not empty here, because DeleteKey refuses the empty path; so end() - 1 is
      // valid.
      std::vector<std::string> parent(change.path.begin(), change.path.end() - 1);
      if (RegistryKey* key = tree.Find(parent)) key->RemoveSubKey(change.path.back());
      break;
    }
    case Change::Kind::kSetValue:
      // Setting a value recreates its key if another store has deleted it in the meantime.
      tree.FindOrCreate(change.path).SetValue(change.value);
      break;
    case Change::Kind::kDeleteValue:
      if (RegistryKey* key = tree.Find(change.path)) key->RemoveValue(change.value.name);
      break;
  }
}

void RegistryStore::Record(Change change) {
  // Applied first, so reads see the change before it is written.
  Apply(change, tree_);
  pending_.push_back(std::move(change));
}

// With "\Software\X" open, "Sub" gives {"Software", "X", "Sub"}, "\Other" gives {"Other"}, and "\"
// alone gives the empty path, which is the root.
std::optional<std::vector<std::string>> RegistryStore::Resolve(const std::string& path) const {
  std::vector<std::string> names;
  size_t pos = 0;
  if (!path.empty() && path[0] == '\\') {
    pos = 1;
  } else if (open_) {
    names = *open_;
  }
  while (pos < path.size()) {
    size_t sep = path.find('\\', pos);
    std::string name = path.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos);
    pos = sep == std::string::npos ? path.size() : sep + 1;
    // A trailing backslash is harmless; an empty name inside is not a key.
    if (name.empty() && pos == path.size() && sep != std::string::npos) break;
    // A line break would split the section line of the export.
    if (name.empty() || name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      return std::nullopt;
    }
    names.push_back(std::move(name));
  }
  return names;
}

bool RegistryStore::OpenKey(const std::string& path, bool createIfMissing) {
  auto names = Resolve(path);
  if (!names) {
    lastError_ = "Invalid key path '" + path + "'";
    return false;
  }
  try {
    // Rereads the file, so the check below sees keys that other stores have written since.
    Reload();
  } catch (const RegistryError&) {
    return false;
  }
  if (!tree_.Find(*names)) {
    if (!createIfMissing) {
      lastError_ = "Key '" + path + "' does not exist";
      return false;
    }
    // Creating the key is a queued change like any write and reaches the file at the next Flush.
    Record({Change::Kind::kCreateKey, *names, {}});
  }
  // open_ holds the resolved absolute path, so later relative paths build on it.
  open_ = std::move(*names);
  return true;
}

void RegistryStore::CloseKey() {
  open_.reset();
  // open_ is already cleared when Flush raises RegistryError.
  Flush();
}

std::string RegistryStore::CurrentPath() const {
  // The root is shown as a single backslash.
  if (!open_ || open_->empty()) return "\\";
  std::string path;
  for (const std::string& name : *open_) path += "\\" + name;
  return path;
}

bool RegistryStore::KeyExists(const std::string& path) {
  auto names = Resolve(path);
  if (!names) return false;
  // The file is read only the first time. After that the answer comes from the tree as last
  // loaded, plus this store's changes.
  if (!loaded_) {
    try {
      Reload();
    } catch (const RegistryError&) {
      return false;
    }
  }
  return tree_.Find(*names) != nullptr;
}

const RegistryKey& RegistryStore::OpenKeyRef() const {
  const RegistryKey* key = open_ ? tree_.Find(*open_) : nullptr;
  if (!key) throw RegistryError(Kind::kNoKeyOpen, "No registry key is open");
  return *key;
}

bool RegistryStore::ValueExists(const std::string& name) const {
  const RegistryKey* key = open_ ? tree_.Find(*open_) : nullptr;
  return key && key->FindValue(name) != nullptr;
}

const RegistryValue& RegistryStore::ValueOfType(const std::string& name, uint32_t type) const {
  const RegistryValue* value = OpenKeyRef().FindValue(name);
  if (!value) throw RegistryError(Kind::kMissingValue, "Failed to get data for '" + name + "'");
  if (value->type != type) {
    throw RegistryError(Kind::kWrongType, "Invalid data type for '" + name + "'");
  }
  return *value;
}

int32_t RegistryStore::ReadInteger(const std::string& name) const {
  return int32_t(ValueOfType(name, kRegDword).dword);
}

bool RegistryStore::ReadBool(const std::string& name) const {
  return ReadInteger(name) != 0;
}

std::string RegistryStore::ReadString(const std::string& name) const {
  // A text that was never written reads as empty, as on Windows: the
  // windows rely on that (a filter edit stays empty rather than taking the
  // fallback of a failed read).
  if (!OpenKeyRef().FindValue(name)) return {};
  return ValueOfType(name, kRegString).text;
}

std::vector<uint8_t> RegistryStore::ReadBinary(const std::string& name) const {
  return ValueOfType(name, kRegBinary).bytes;
}

void RegistryStore::SetValue(RegistryValue value) {
  // Called only for its check.
  OpenKeyRef();  // raises when no key is open
  Record({Change::Kind::kSetValue, *open_, std::move(value)});
}

void RegistryStore::WriteInteger(const std::string& name, int32_t value) {
  RegistryValue v;
  v.name = name;
  v.type = kRegDword;
  // Stored as its bit pattern: -1 becomes 0xFFFFFFFF and reads back as -1 through ReadInteger.
  v.dword = uint32_t(value);
  SetValue(std::move(v));
}

void RegistryStore::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

void RegistryStore::WriteString(const std::string& name, const std::string& value) {
  RegistryValue v;
  v.name = name;
  v.type = kRegString;
  v.text = value;
  SetValue(std::move(v));
}

void RegistryStore::WriteBinary(const std::string& name, const std::vector<uint8_t>& value) {
  RegistryValue v;
  v.name = name;
  v.type = kRegBinary;
  v.bytes = value;
  SetValue(std::move(v));
}

bool RegistryStore::DeleteValue(const std::string& name) {
  if (!ValueExists(name)) return false;
  RegistryValue v;
  v.name = name;
  // open_ is set here, because ValueExists is false when no key is open.
  Record({Change::Kind::kDeleteValue, *open_, std::move(v)});
  return true;
}

bool RegistryStore::DeleteKey(const std::string& path) {
  auto names = Resolve(path);
  // The root (the empty path) cannot be deleted.
  if (!names || names->empty() || !KeyExists(path)) return false;
  Record({Change::Kind::kDeleteKey, *names, {}});
  // Closes the open key when it is the deleted key or lies under it.
  if (open_ && IsPrefix(*names, *open_)) open_.reset();
  return true;
}

std::vector<std::string> RegistryStore::GetValueNames() const {
  std::vector<std::string> names;
  if (!HasOpenKey()) return names;
  for (const RegistryValue& v : OpenKeyRef().Values()) names.push_back(v.name);
  return names;
}

std::vector<std::string> RegistryStore::GetKeyNames() const {
  std::vector<std::string> names;
  if (!HasOpenKey()) return names;
  for (const RegistryKey& k : OpenKeyRef().SubKeys()) names.push_back(k.Name());
  return names;
}

void RegistryStore::Flush() {
  if (pending_.empty()) return;
  // The reread and the write both happen while the lock is held.
  FolderLock lock(filePath_);
  Reload();  // the file as other stores left it, with our changes replayed
  try {
    AtomicFile::Write(filePath_, RegistryExport::Encode(tree_));
  } catch (const AtomicFileError& e) {
    lastError_ = e.what();
    throw RegistryError(Kind::kIo, lastError_);
  }
  // Cleared only after a successful write. If Reload or Write raises, the changes stay queued for
  // the next Flush.
  pending_.clear();
  // Another store may have deleted the key we had open.
  if (open_ && !tree_.Find(*open_)) open_.reset();
}

}  // namespace kv::platform
