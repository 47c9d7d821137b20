/*
 * Fills the version from the KV_VERSION_* build macros, checked at compile time to fit the 16-bit
 * fields, and renders it as dotted text or as one number.
 */
#include "platform/program_version.h"

namespace kv::platform {

static_assert(KV_VERSION_MAJOR <= 0xFFFF && KV_VERSION_MINOR <= 0xFFFF &&
                  KV_VERSION_RELEASE <= 0xFFFF && KV_VERSION_BUILD <= 0xFFFF,
              "each part of the program version is a 16-bit number");

ProgramVersion ProgramVersion::Current() {
  return {KV_VERSION_MAJOR, KV_VERSION_MINOR, KV_VERSION_RELEASE, KV_VERSION_BUILD};
}

std::string ProgramVersion::Text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) + "." +
         std::to_string(build);
}

int64_t ProgramVersion::Number() const {
  return int64_t(major) * 1000000 + int64_t(minor) * 1000 + release;
}

}  // namespace kv::platform
