#include "platform/crash_handler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>
#include <typeinfo>

#include "platform/crash_report_names.h"

namespace kv::platform {

namespace {

constexpr size_t kPathSize = 4096;

// Everything the handler needs, prepared at installation, so that it reads
// fixed memory only.
struct HandlerState {
  char folder[kPathSize] = {};  // with a trailing '/'
  char heading[8192] = {};      // the report's first lines
  char database[kPathSize] = {};
  volatile sig_atomic_t databaseLength = 0;
  volatile sig_atomic_t reported = 0;  // a report of this death is written
};
HandlerState state;

// The signal handler's own stack, so a stack overflow can still be told.
alignas(16) char alternateStack[64 * 1024];

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void CopyText(char* to, size_t size, const std::string& from) {
  const size_t n = std::min(from.size(), size - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Text put together in a fixed buffer and written in pieces: only write(2).
class SignalSafeWriter {
 public:
  explicit SignalSafeWriter(int fd) : fd_(fd) {}
  ~SignalSafeWriter() { Flush(); }

  SignalSafeWriter& Put(const char* text) {
    for (; *text; ++text) PutChar(*text);
    return *this;
  }
  SignalSafeWriter& Put(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) PutChar(text[i]);
    return *this;
  }
  SignalSafeWriter& Number(uint64_t value, int width = 0) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    for (int i = n; i < width; ++i) PutChar('0');
    while (n) PutChar(digits[--n]);
    return *this;
  }
  SignalSafeWriter& Hex(uintptr_t value) {
    Put("0x");
    char digits[2 * sizeof value];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 15];
      value >>= 4;
    } while (value);
    while (n) PutChar(digits[--n]);
    return *this;
  }
  void Flush() {
    size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    used_ = 0;
  }

 private:
  void PutChar(char c) {
    if (used_ == sizeof buffer_) Flush();
    buffer_[used_++] = c;
  }

  int fd_;
  char buffer_[512];
  size_t used_ = 0;
};

// The calendar date of a day count since 1970-01-01 (proleptic Gregorian),
// without the C library's time functions, which are not safe here.
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

struct Stamp {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

Stamp StampOf(time_t now) {
  Stamp s{};
  const int64_t t = now;
  int64_t days = t / 86400;
  int64_t rest = t % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  CivilFromDays(days, s.year, s.month, s.day);
  s.hour = static_cast<unsigned>(rest / 3600);
  s.minute = static_cast<unsigned>(rest / 60 % 60);
  s.second = static_cast<unsigned>(rest % 60);
  return s;
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV (invalid memory access)";
    case SIGBUS:
      return "SIGBUS (bus error)";
    case SIGFPE:
      return "SIGFPE (arithmetic error)";
    case SIGILL:
      return "SIGILL (illegal instruction)";
    case SIGABRT:
      return "SIGABRT (aborted)";
    default:
      return "signal";
  }
}

// Writes one report; `what` is the signal's or the exception's line.
// Returns quietly when the file cannot be made: there is nobody to tell.
void WriteReport(const char* what, int sig, const siginfo_t* info) {
  if (state.folder[0] == '\0') return;
  const time_t now = ::time(nullptr);
  const Stamp s = StampOf(now);

  char path[kPathSize + 64];
  {
    // The name sorts by time; the process id keeps two deaths of one
    // second apart.
    struct PathWriter {
      char* p;
      char* end;
      void Put(const char* t) {
        while (*t && p < end) *p++ = *t++;
      }
      void Number(uint64_t v, int width) {
        char d[24];
        int n = 0;
        do {
          d[n++] = static_cast<char>('0' + v % 10);
          v /= 10;
        } while (v);
        for (int i = n; i < width && p < end; ++i) *p++ = '0';
        while (n && p < end) *p++ = d[--n];
      }
    } w{path, path + sizeof path - 1};
    w.Put(state.folder);
    w.Put(kCrashReportPrefix);
    w.Number(static_cast<uint64_t>(s.year), 4);
    w.Number(s.month, 2);
    w.Number(s.day, 2);
    w.Put("-");
    w.Number(s.hour, 2);
    w.Number(s.minute, 2);
    w.Number(s.second, 2);
    w.Put("-");
    w.Number(static_cast<uint64_t>(::getpid()), 0);
    w.Put(kNewCrashReportSuffix);
    *w.p = '\0';
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  {
    SignalSafeWriter out(fd);
    out.Put(state.heading);
    out.Put(kCrashTimeLabel);
    out.Number(static_cast<uint64_t>(s.year), 4).Put("-").Number(s.month, 2).Put("-");
    out.Number(s.day, 2).Put(" ").Number(s.hour, 2).Put(":").Number(s.minute, 2).Put(":");
    out.Number(s.second, 2).Put(" UTC\n");
    out.Put(kCrashCauseLabel).Put(what);
    if (info && (sig == SIGSEGV || sig == SIGBUS))
      out.Put(" at address ").Hex(reinterpret_cast<uintptr_t>(info->si_addr));
    out.Put("\n");
    out.Put(kCrashDatabaseLabel);
    const sig_atomic_t length = state.databaseLength;
    if (length > 0)
      out.Put(state.database, static_cast<size_t>(length));
    else
      out.Put("(none)");
    out.Put("\n");
    out.Put(kCrashStackLabel).Put("\n");
    out.Flush();
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, fd);
  }
  ::fsync(fd);
  ::close(fd);
}

void OnSignal(int sig, siginfo_t* info, void*) {
  // SA_RESETHAND has put the default action back: a fault inside this
  // handler ends the process at once instead of looping.
  if (!state.reported) {
    state.reported = 1;
    WriteReport(SignalName(sig), sig, info);
  }
  // Delivered with its default action (a core dump where allowed) as soon
  // as the handler returns; a fault's instruction also repeats then.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// An exception nobody caught: its type and text, then abort() as usual
// (whose signal finds the report written).
[[noreturn]] void OnTerminate() {
  if (!state.reported) {
    std::string what = "uncaught exception";
    if (std::exception_ptr error = std::current_exception()) {
      const std::type_info* type = abi::__cxa_current_exception_type();
      if (type) {
        int status = 0;
        char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        what += " ";
        what += status == 0 && name ? name : type->name();
        std::free(name);
      }
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        what += ": ";
        what += e.what();
      } catch (...) {
      }
    } else {
      what = "std::terminate called without an exception";
    }
    // One line: a message that spans lines would read as further fields.
    for (char& c : what)
      if (c == '\n' || c == '\r') c = ' ';
    state.reported = 1;
    WriteReport(what.c_str(), 0, nullptr);
  }
  std::abort();
}

void MakeFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
}

}  // namespace

std::string CrashHandler::CrashReportFolder(const std::string& program) {
  std::string base;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] == '/' ? home : "";
    if (h.empty())
      if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
    base = (h.empty() ? std::string("/tmp") : h) + "/.local/state";
  }
  if (base.back() != '/') base += '/';
  return base + program + "/";
}

void CrashHandler::Install(const CrashHandlerSetup& setup) {
  std::string folder = setup.folder.empty() ? CrashReportFolder(setup.program) : setup.folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  MakeFolder(folder);
  CopyText(state.folder, sizeof state.folder, folder);

  std::string heading = std::string(kCrashHeading) + "\n";
  heading += std::string(kCrashProgramLabel) + setup.program + "\n";
  for (const std::string& line : setup.details) heading += line + "\n";
  CopyText(state.heading, sizeof state.heading, heading);
  state.reported = 0;

  // backtrace() loads its unwinder on first use, which allocates: do that
  // now rather than inside the handler.
  void* warmUp[2];
  ::backtrace(warmUp, 2);

  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
  std::set_terminate(OnTerminate);
}

void CrashHandler::SetDatabaseName(const std::string& name) {
  state.databaseLength = 0;
  const size_t n = std::min(name.size(), sizeof state.database);
  std::memcpy(state.database, name.data(), n);
  state.databaseLength = static_cast<sig_atomic_t>(n);
}

// Not instrumented by the sanitizers: their checks would end the process
// their own way before the fault this is for.
__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashOnPurpose() {
  // An address the compiler cannot see is null, so the write stays a
  // real invalid access rather than a trap it puts in its place.
  static volatile uintptr_t address = 0;
  *reinterpret_cast<volatile int*>(address) = 1;
  // Should the write not fault (it always does on Linux), still die.
  std::abort();
}

}  // namespace kv::platform
