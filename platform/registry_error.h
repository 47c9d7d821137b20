// The failures of the registry store. Window code guards each value read on
// its own and falls back to a fixed value when the read fails, so a missing
// value and a value of another type are errors here, not defaults.
#pragma once

#include <stdexcept>
#include <string>

namespace kv::platform {

class RegistryError : public std::runtime_error {
 public:
  enum class Kind {
    kMissingValue,  // no value of that name in the open key
    kWrongType,     // the value exists with another type
    kNoKeyOpen,     // read or write without an open key
    kBadName,       // a key name that cannot be stored (empty, line breaks)
    kBadFile,       // the store's file is not a registry export
    kIo,            // the store's file cannot be read or written
  };

  RegistryError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind GetKind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace kv::platform
