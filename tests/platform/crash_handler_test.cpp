// The crash handler in a child process that dies: the report it leaves, and
// how the next start reads, marks and prunes the reports.
#include "platform/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash_reports.h"
#include "test_dir.h"

using namespace kv::platform;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs `die` in a child with the handler installed; the signal it ended by.
int DieInChild(const std::string& folder, const std::function<void()>& die) {
  const pid_t child = ::fork();
  if (child == 0) {
    CrashHandlerSetup setup;
    setup.program = "crash-test";
    setup.details = {"Version: 9.8.7.6"};
    setup.folder = folder;
    CrashHandler::Install(setup);
    CrashHandler::SetDatabaseName("Lokaal: /data/woz/");
    die();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

// Each way of dying leaves one new report naming its cause, the program,
// the database and a stack with the function that died.
TEST(CrashHandler, EachWayOfDyingLeavesOneReport) {
  struct Case {
    const char* name;
    std::function<void()> die;
    int signal;
    std::string cause;
    std::string onStack;
  } cases[] = {
      {"invalid access", [] { CrashOnPurpose(); }, SIGSEGV, "Cause: SIGSEGV", "CrashOnPurpose"},
      {"abort", [] { std::abort(); }, SIGABRT, "Cause: SIGABRT", ""},
      // In a thread of its own: nothing there catches it, as nothing would in
      // the program's threads.
      {"uncaught exception",
       [] { std::thread([] { throw std::runtime_error("kapot\nna twee regels"); }).join(); },
       SIGABRT, "Cause: uncaught exception std::runtime_error: kapot na twee regels", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::TestDir dir;
    const std::string folder = dir.File("reports/");
    EXPECT_EQ(DieInChild(folder, c.die), c.signal);
    const std::vector<std::string> files = Files(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("crash-", 0), 0u) << files[0];
    EXPECT_TRUE(files[0].size() > 4 && files[0].substr(files[0].size() - 4) == ".new") << files[0];
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    const std::string text = ReadFile(folder + files[0]);
    for (const std::string& line :
         {std::string("Program: crash-test\n"), std::string("Version: 9.8.7.6\n"),
          std::string("Time: 20"), c.cause, std::string("Database: Lokaal: /data/woz/\n"),
          std::string("Stack:\n")})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    if (!c.onStack.empty()) {
      const std::string stack = text.substr(text.find("Stack:"));
      EXPECT_NE(stack.find(c.onStack), std::string::npos) << text;
    }
  }
}

// The next start takes the newest new report once (marking the older new
// ones too), reads its stack with C++ names, and keeps the ten newest.
TEST(CrashHandler, ReportsAreToldOnceAndOnlyTheNewestTenKept) {
  kvtest::TestDir dir;
  const std::string folder = dir.File("reports/");
  fs::create_directories(folder);
  for (int i = 0; i < 11; ++i) {
    std::ofstream(folder + "crash-202611" + std::to_string(10 + i) + "-120000-1.txt") << "old\n";
  }
  std::ofstream(folder + "crash-20261201-080000-7.new") << "Cause: SIGBUS\n";
  std::ofstream(folder + "unrelated.txt") << "stays\n";
  EXPECT_EQ(DieInChild(folder, [] { CrashOnPurpose(); }), SIGSEGV);

  CrashReports reports(folder);
  int skipped = -1;
  std::optional<CrashReport> report = reports.TakeNewest(&skipped);
  ASSERT_TRUE(report);
  EXPECT_EQ(skipped, 1);
  EXPECT_NE(report->text.find("Cause: SIGSEGV"), std::string::npos);
  // The stack reads as C++ names, in the whole text and in the summary.
  EXPECT_NE(report->text.find("kv::platform::CrashOnPurpose()"), std::string::npos) << report->text;
  const std::string summary = report->Summary();
  EXPECT_NE(summary.find("Cause: SIGSEGV"), std::string::npos) << summary;
  EXPECT_NE(summary.find("kv::platform::CrashOnPurpose()"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("Database:"), std::string::npos) << summary;
  EXPECT_FALSE(reports.TakeNewest());  // told once

  reports.Prune(10);
  const std::vector<std::string> left = Files(folder);
  EXPECT_EQ(left.size(), 11u);  // the ten newest of 13 reports and the other file
  EXPECT_EQ(std::count(left.begin(), left.end(), "unrelated.txt"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), "crash-20261112-120000-1.txt"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "crash-20261201-080000-7.txt"), 1);
}

TEST(CrashHandler, StackLinesReadAsCppNames) {
  struct Case {
    const char* line;
    const char* readable;
  } cases[] = {
      {"/bin/p(_ZN2kv8platform14CrashOnPurposeEv+0x1f) [0x5555]",
       "/bin/p(kv::platform::CrashOnPurpose()+0x1f) [0x5555]"},
      {"/lib/libc.so.6(+0x3c510) [0x7f00]", "/lib/libc.so.6(+0x3c510) [0x7f00]"},
      {"/bin/p(main+0x10) [0x1]", "/bin/p(main+0x10) [0x1]"},
      {"no parenthesis", "no parenthesis"},
      {"/bin/p(_Zbroken+0x1) [0x1]", "/bin/p(_Zbroken+0x1) [0x1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadableStackLine(c.line), c.readable);
}

TEST(CrashHandler, ReportFolderFollowsTheStateFolderRules) {
  const char* saved = std::getenv("XDG_STATE_HOME");
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_STATE_HOME", "/s/state", 1);
  EXPECT_EQ(CrashHandler::CrashReportFolder("karvelin-viewer"), "/s/state/karvelin-viewer/");
  ::setenv("XDG_STATE_HOME", "relative/state", 1);  // ignored, as the XDG rules ask
  ::setenv("HOME", ::getenv("HOME") ? ::getenv("HOME") : "/root", 1);
  EXPECT_EQ(CrashHandler::CrashReportFolder("p"),
            std::string(::getenv("HOME")) + "/.local/state/p/");
  if (saved)
    ::setenv("XDG_STATE_HOME", keep.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
}
