// The program's version, set once in the build (the root project() line)
// and compiled in, in place of the version resource of a Windows program
// file. The number leaves the build out, so builds of one release compare
// equal in the version check.
#pragma once

#include <cstdint>
#include <string>

namespace kv::platform {

struct ProgramVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t release = 0;
  uint16_t build = 0;

  // The version this program was built as.
  static ProgramVersion Current();

  // "major.minor.release.build", e.g. "2.1.4.117".
  std::string Text() const;
  // major * 1000000 + minor * 1000 + release, e.g. 2001004. 64 bits, since
  // four 16-bit parts can exceed a 32-bit number.
  int64_t Number() const;
};

}  // namespace kv::platform
