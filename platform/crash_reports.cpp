/*
 * Reads back the report files that the crash handler leaves in one folder. Names lists the files
 * with one ending, sorted by the time at the start of their names. TakeNewest renames each new
 * report to the shown ending and reads only the newest, with its stack lines demangled one by one
 * through ReadableStackLine. Prune deletes the oldest files of both endings. Summary then cuts a
 * read report down to its time, cause and program lines and its first named frames.
 */
#include "platform/crash_reports.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/crash_report_names.h"

namespace kv::platform {

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Reports are small; a file far larger than one is not read whole.
constexpr std::streamsize kMostReportBytes = 256 * 1024;

std::string ReadReport(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads at most kMostReportBytes, and gcount trims the string to what was read, so a missing or
  // unreadable file gives an empty text.
  std::string bytes(static_cast<size_t>(kMostReportBytes), '\0');
  in.read(bytes.data(), kMostReportBytes);
  bytes.resize(static_cast<size_t>(in.gcount()));
  std::istringstream lines(bytes);
  std::string out, line;
  while (std::getline(lines, line)) out += ReadableStackLine(line) + "\n";
  return out;
}

}  // namespace

std::string ReadableStackLine(const std::string& line) {
  const size_t open = line.find('(');
  if (open == std::string::npos) return line;
  const size_t end = line.find_first_of("+)", open + 1);
  // A frame with no symbol, such as "file() [0x..]" or "file(+0x1f)", is left as it is.
  if (end == std::string::npos || end == open + 1) return line;
  const std::string mangled = line.substr(open + 1, end - open - 1);
  int status = 0;
  char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !name) {
    std::free(name);
    return line;
  }
  // Keeps everything up to the '(' and from the '+' or ')' on, so "a.out(_Z1fv+0x4)" becomes
  // "a.out(f()+0x4)".
  std::string out = line.substr(0, open + 1) + name + line.substr(end);
  std::free(name);
  return out;
}

std::string CrashReport::Summary() const {
  std::istringstream lines(text);
  std::string out, line;
  bool inStack = false;
  int frames = 0;
  while (std::getline(lines, line)) {
    // Every line after the stack label is a frame; before it, only the time, cause and program
    // lines are kept.
    if (line.rfind(kCrashStackLabel, 0) == 0) {
      inStack = true;
      out += line + "\n";
      continue;
    }
    if (!inStack) {
      if (line.rfind(kCrashTimeLabel, 0) == 0 || line.rfind(kCrashCauseLabel, 0) == 0 ||
          line.rfind(kCrashProgramLabel, 0) == 0)
        out += line + "\n";
      continue;
    }
    // Frames with a name only: the addresses alone say nothing to a reader.
    const size_t open = line.find('(');
    if (open == std::string::npos || line.compare(open, 2, "()") == 0 ||
        line.compare(open, 2, "(+") == 0)
      continue;
    // Keeps what lies between the '(' and the last ')', e.g. "f()+0x4" from "a.out(f()+0x4)
    // [0x401000]", and stops after 12 frames.
    out += "  " + line.substr(open + 1, line.rfind(')') - open - 1) + "\n";
    if (++frames == 12) break;
  }
  return out;
}

CrashReports::CrashReports(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

std::vector<std::string> CrashReports::Names(const char* suffix) const {
  std::vector<std::string> names;
  std::error_code ec;
  // Any error ends the listing quietly, so a missing or unreadable folder gives no names.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kCrashReportPrefix, 0) == 0 && EndsWith(name, suffix) && it->is_regular_file(ec))
      names.push_back(name);
  }
  // The names start with the time, so they sort oldest first.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<CrashReport> CrashReports::TakeNewest(int* skipped) {
  if (skipped) *skipped = 0;
  std::vector<std::string> fresh = Names(kNewCrashReportSuffix);
  if (fresh.empty()) return std::nullopt;
  std::optional<CrashReport> newest;
  for (size_t i = 0; i < fresh.size(); ++i) {
    const std::string from = folder_ + fresh[i];
    const std::string to =
        from.substr(0, from.size() - std::char_traits<char>::length(kNewCrashReportSuffix)) +
        kShownCrashReportSuffix;
    std::error_code ec;
    fs::rename(from, to, ec);
    // A report that cannot be marked is still told, but only this once
    // when the rename failed because it is gone already.
    if (ec && !fs::exists(from)) continue;
    // When the rename failed but the file is still there, it is read under its new-ending name.
    const std::string& path = ec ? from : to;
    // Only the last name, the newest after sorting, is read; each earlier one is marked and
    // counted in skipped.
    if (i + 1 == fresh.size()) {
      newest = CrashReport{path, ReadReport(path)};
    } else if (skipped) {
      ++*skipped;
    }
  }
  return newest;
}

void CrashReports::Prune(size_t keep) {
  std::vector<std::string> all = Names(kShownCrashReportSuffix);
  for (const std::string& name : Names(kNewCrashReportSuffix)) all.push_back(name);
  std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
    // By the time in the name, whatever the ending.
    return a.substr(0, a.rfind('.')) < b.substr(0, b.rfind('.'));
  });
  if (all.size() <= keep) return;
  std::error_code ec;
  // Removes from the oldest end until `keep` files remain, so a keep of zero removes every report.
  for (size_t i = 0; i + keep < all.size(); ++i) fs::remove(folder_ + all[i], ec);
}

}  // namespace kv::platform
