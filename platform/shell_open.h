// Opening a web address or a file with the desktop's own handler (the
// browser for the web site, the help viewer for the help pages). The Qt
// program implements it with QDesktopServices; the rest of the program and
// its tests only see this interface.
#pragma once

#include <string>
#include <vector>

namespace kv::platform {

class ShellOpen {
 public:
  virtual ~ShellOpen() = default;
  // Hands the address or file to its handler without waiting for it. False
  // when the handler could not be started.
  virtual bool Open(const std::string& target) = 0;
};

// Without Qt: runs xdg-open with the target as its one argument. No shell is
// involved, so the target's characters cannot become a command. A target
// that starts with '-' would be taken as an option and is refused; so are
// empty targets.
class XdgShellOpen : public ShellOpen {
 public:
  explicit XdgShellOpen(std::string program = "xdg-open") : program_(std::move(program)) {}
  bool Open(const std::string& target) override;

 private:
  std::string program_;
};

// For tests: records what would have been opened.
class RecordingShellOpen : public ShellOpen {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return result;
  }

  std::vector<std::string> opened;
  bool result = true;  // what Open reports
};

}  // namespace kv::platform
