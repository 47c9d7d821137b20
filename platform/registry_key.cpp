/*
 * Implements lookups and edits on one key's value list and sub key list. Each lookup scans in
 * stored order and compares names with SameName, so the first match wins. Find walks a path one
 * FindSubKey at a time, and FindOrCreate walks it with SubKey, which creates missing keys.
 */
#include "platform/registry_key.h"

#include <algorithm>
#include <utility>

#include "platform/name_case.h"

namespace kv::platform {

const RegistryKey* RegistryKey::FindSubKey(std::string_view name) const {
  for (const RegistryKey& key : subKeys_) {
    if (SameName(key.name_, name)) return &key;
  }
  return nullptr;
}

RegistryKey* RegistryKey::FindSubKey(std::string_view name) {
  // The non-const form reuses the const search and casts the result back, which is sound because
  // this object is not const.
  return const_cast<RegistryKey*>(std::as_const(*this).FindSubKey(name));
}

RegistryKey& RegistryKey::SubKey(std::string_view name) {
  if (RegistryKey* key = FindSubKey(name)) return *key;
  // emplace_back returns the new element; the reference lasts until subKeys_ next grows or
  // shrinks.
  return subKeys_.emplace_back(std::string(name));
}

bool RegistryKey::RemoveSubKey(std::string_view name) {
  auto it = std::find_if(subKeys_.begin(), subKeys_.end(),
                         [&](const RegistryKey& key) { return SameName(key.name_, name); });
  if (it == subKeys_.end()) return false;
  subKeys_.erase(it);
  return true;
}

const RegistryValue* RegistryKey::FindValue(std::string_view name) const {
  for (const RegistryValue& value : values_) {
    if (SameName(value.name, name)) return &value;
  }
  return nullptr;
}

void RegistryKey::SetValue(RegistryValue value) {
  for (RegistryValue& old : values_) {
    if (SameName(old.name, value.name)) {
      // Keeps the stored spelling: writing "TOP" over "Top" leaves the name "Top" with the new
      // data.
      value.name = old.name;
      old = std::move(value);
      return;
    }
  }
  values_.push_back(std::move(value));
}

bool RegistryKey::RemoveValue(std::string_view name) {
  auto it = std::find_if(values_.begin(), values_.end(),
                         [&](const RegistryValue& value) { return SameName(value.name, name); });
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

const RegistryKey* RegistryKey::Find(const std::vector<std::string>& path) const {
  const RegistryKey* key = this;
  for (const std::string& name : path) {
    key = key->FindSubKey(name);
    if (!key) return nullptr;
  }
  return key;
}

RegistryKey* RegistryKey::Find(const std::vector<std::string>& path) {
  return const_cast<RegistryKey*>(std::as_const(*this).Find(path));
}

RegistryKey& RegistryKey::FindOrCreate(const std::vector<std::string>& path) {
  RegistryKey* key = this;
  for (const std::string& name : path) key = &key->SubKey(name);
  // An empty path gives this key itself.
  return *key;
}

}  // namespace kv::platform
