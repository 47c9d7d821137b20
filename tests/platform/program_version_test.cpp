#include "platform/program_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kv::platform {
namespace {

TEST(ProgramVersionTest, TextAndNumberLeaveTheBuildOutOfTheNumber) {
  ProgramVersion a{2, 1, 4, 117};
  ProgramVersion b{2, 1, 4, 200};
  EXPECT_EQ("2.1.4.117", a.Text());
  EXPECT_EQ(2001004, a.Number());
  EXPECT_EQ(a.Number(), b.Number());
  EXPECT_LT(a.Number(), (ProgramVersion{2, 1, 5, 0}.Number()));
  // Parts near their 16-bit limit: no overflow, each part keeps its place.
  EXPECT_EQ(int64_t(65535) * 1000000 + 999 * 1000 + 999,
            (ProgramVersion{65535, 999, 999, 0}.Number()));
}

TEST(ProgramVersionTest, CurrentIsTheVersionTheBuildWasConfiguredWith) {
  // Each part in its place: major, minor, release (patch) and build (tweak).
  ProgramVersion v = ProgramVersion::Current();
  std::string configured = KV_CONFIGURED_VERSION;
  if (std::count(configured.begin(), configured.end(), '.') == 2) configured += ".0";
  EXPECT_EQ(configured, v.Text());
  EXPECT_EQ(v.major * 1000000 + v.minor * 1000 + v.release, v.Number());
}

}  // namespace
}  // namespace kv::platform
