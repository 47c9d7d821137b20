// One key of the per-user registry tree: its named values and its sub keys,
// in the order they were created. Names keep the case they were created
// with and are looked up without regard to case (name_case.h). The empty
// value name is the key's default value ("@" in an export).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

// Windows value type codes, as they appear in "hex(n):" of an export.
constexpr uint32_t kRegString = 1;  // REG_SZ
constexpr uint32_t kRegExpandString = 2;
constexpr uint32_t kRegBinary = 3;  // REG_BINARY
constexpr uint32_t kRegDword = 4;   // REG_DWORD
constexpr uint32_t kRegMultiString = 7;
constexpr uint32_t kRegQword = 11;

struct RegistryValue {
  std::string name;
  // kRegString keeps `text`, kRegDword keeps `dword`; every other type
  // (binary, and types we only carry through from a foreign export) keeps
  // its raw bytes in `bytes`.
  uint32_t type = kRegString;
  std::string text;
  uint32_t dword = 0;
  std::vector<uint8_t> bytes;

  bool operator==(const RegistryValue&) const = default;
};

class RegistryKey {
 public:
  RegistryKey() = default;
  explicit RegistryKey(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  const std::vector<RegistryValue>& Values() const { return values_; }
  const std::vector<RegistryKey>& SubKeys() const { return subKeys_; }

  const RegistryKey* FindSubKey(std::string_view name) const;
  RegistryKey* FindSubKey(std::string_view name);
  // The sub key, created (with this spelling) when missing.
  RegistryKey& SubKey(std::string_view name);
  bool RemoveSubKey(std::string_view name);

  const RegistryValue* FindValue(std::string_view name) const;
  // Replaces a value of the same name in place (keeping its position and the
  // case it was first written with) or appends it.
  void SetValue(RegistryValue value);
  bool RemoveValue(std::string_view name);

  // Walks a path of key names from this key; null when a key is missing.
  const RegistryKey* Find(const std::vector<std::string>& path) const;
  RegistryKey* Find(const std::vector<std::string>& path);
  RegistryKey& FindOrCreate(const std::vector<std::string>& path);

  bool operator==(const RegistryKey&) const = default;

 private:
  std::string name_;
  std::vector<RegistryValue> values_;
  std::vector<RegistryKey> subKeys_;
};

}  // namespace kv::platform
