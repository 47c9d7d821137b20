// The names and labels a crash report is written with and read back by.
#pragma once

namespace kv::platform {

// A report is "crash-YYYYMMDD-HHMMSS-PID" with one of two endings: new
// until the next start has shown it, then kept as a plain text file.
inline constexpr char kCrashReportPrefix[] = "crash-";
inline constexpr char kNewCrashReportSuffix[] = ".new";
inline constexpr char kShownCrashReportSuffix[] = ".txt";

inline constexpr char kCrashHeading[] = "Karvelin! crash report";
inline constexpr char kCrashProgramLabel[] = "Program: ";
inline constexpr char kCrashTimeLabel[] = "Time: ";
inline constexpr char kCrashCauseLabel[] = "Cause: ";
inline constexpr char kCrashDatabaseLabel[] = "Database: ";
inline constexpr char kCrashStackLabel[] = "Stack:";

}  // namespace kv::platform
