/*
 * Checks that XdgShellOpen hands a target to its opener program as one literal argument, and that
 * it refuses targets it cannot pass on. MakeRecorder writes a shell script that stands in for the
 * opener and saves its argument count and arguments to a file. WaitForFile polls for that file,
 * since Open can return before the recorder has written it. Each test builds its own TestDir, so
 * recorders and their output files never mix between tests.
 */
#include "platform/shell_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_dir.h"

namespace kv::platform {
namespace {

// A stand-in for xdg-open that records its arguments, one per line.
std::string MakeRecorder(const kvtest::TestDir& dir) {
  // The script writes to a temporary name and then moves it into place, so WaitForFile only ever
  // sees a complete file, never a half-written one.
  std::string script = dir.File("fake-open");
  std::ofstream(script) << "#!/bin/sh\n"
                           "out=\""
                        << dir.File("args")
                        << "\"\n"
                           "printf '%s\\n' \"$#\" \"$@\" > \"$out.tmp\"\n"
                           "mv \"$out.tmp\" \"$out\"\n";
  // The script must be executable to be run as a program; 0755 lets the owner write it and anyone
  // run it.
  chmod(script.c_str(), 0755);
  return script;
}

std::string WaitForFile(const std::string& path) {
  // Polls every 10 ms for at most 500 rounds, about five seconds. If the file never appears, the
  // read below yields an empty string and the comparison fails.
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ShellOpenTest, TheTargetIsOneArgumentAndNeverACommand) {
  kvtest::TestDir dir;
  XdgShellOpen shell(MakeRecorder(dir));
  std::string marker = dir.File("pwned");
  // The target mixes &, ;, $(...), backticks and unbalanced quotes. If any shell parsed it, one of
  // the touch commands would create the marker file.
  std::string target = "https://example.nl/?a=1&b=2;touch " + marker + " $(touch " + marker +
                       ") `touch " + marker + "` 'q\" x";
  ASSERT_TRUE(shell.Open(target));
  // The recorder prints $# first, so "1" on the first line proves the whole target arrived as a
  // single argument, and the second line shows it arrived byte for byte.
  EXPECT_EQ("1\n" + target + "\n", WaitForFile(dir.File("args")));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ShellOpenTest, RefusesWhatCannotBeHandedOver) {
  kvtest::TestDir dir;
  XdgShellOpen shell(MakeRecorder(dir));
  // An empty target has nothing to open and is refused.
  EXPECT_FALSE(shell.Open(""));
  EXPECT_FALSE(shell.Open("--help"));  // would be read as an option
  // A program that does not exist makes Open return false.
  EXPECT_FALSE(XdgShellOpen(dir.File("no-such-program")).Open("https://example.nl"));
  // Gives a wrongly started recorder time to write its file before checking that none of the three
  // calls ran it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(dir.File("args")));
}

}  // namespace
}  // namespace kv::platform
