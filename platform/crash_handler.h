// What a program leaves behind when it dies: a report file in the user's
// state folder with the time, the program's version, the signal or the
// uncaught exception, the crashing thread's stack and the database folder's
// name. Installed first thing in main(); the next start finds the report
// (crash_reports.h) and tells the person.
//
// The handler runs inside a signal handler on a state that may be broken,
// so it only uses async-signal-safe calls (open, write, close, time,
// backtrace_symbols_fd) on memory prepared at installation: no allocation,
// no stdio, no locks. Afterwards the signal's default action proceeds, so a
// core dump is made where the system allows one.
//
// The report never holds a password or table content: only the texts given
// here and the stack.
#pragma once

#include <string>
#include <vector>

namespace kv::platform {

struct CrashHandlerSetup {
  // The program's name as it appears in its folder and the report.
  std::string program;
  // Lines written under the heading, e.g. "Qt: 6.4.2".
  std::vector<std::string> details;
  // Where reports go; empty for the program's folder under the user's
  // state folder (CrashReportFolder).
  std::string folder;
};

class CrashHandler {
 public:
  // Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT and
  // for exceptions nobody catches. Creates the report folder (0700). Call
  // once, early; a later call replaces the setup.
  static void Install(const CrashHandlerSetup& setup);

  // The database the program has open, named in a report. Kept in a fixed
  // buffer (longer names are cut), so the handler reads it without locks.
  static void SetDatabaseName(const std::string& name);

  // Where the reports of `program` go: $XDG_STATE_HOME, else
  // ~/.local/state, then the program's name, with a trailing '/'.
  static std::string CrashReportFolder(const std::string& program);
};

// Dies on purpose with SIGSEGV, for tests of the handler. Not inlined, so it
// shows on the stack by its name.
[[noreturn]] void CrashOnPurpose();

}  // namespace kv::platform
