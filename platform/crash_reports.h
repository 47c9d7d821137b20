// The crash reports a program left in its report folder (crash_handler.h),
// as the next start reads them: the newest new one is shown once, and only
// the last ten are kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kv::platform {

struct CrashReport {
  std::string path;  // the file, once shown: "crash-....txt"
  std::string text;  // the whole report, its stack with readable names

  // The lines for a dialog: when, what, and the first frames of the stack.
  std::string Summary() const;
};

class CrashReports {
 public:
  explicit CrashReports(std::string folder);

  const std::string& Folder() const { return folder_; }

  // The newest report no start has shown yet, now marked shown; reports
  // older than it that were not shown either are marked too (`skipped`
  // counts them), so each death is told once. Empty when there is none.
  std::optional<CrashReport> TakeNewest(int* skipped = nullptr);

  // Removes all but the `keep` newest reports.
  void Prune(size_t keep = 10);

 private:
  std::vector<std::string> Names(const char* suffix) const;

  std::string folder_;
};

// A stack line as backtrace_symbols writes it ("file(symbol+0x1f) [0x...]")
// with the symbol's C++ name in place of its mangled one.
std::string ReadableStackLine(const std::string& line);

}  // namespace kv::platform
