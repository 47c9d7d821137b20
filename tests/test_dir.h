// A fresh temporary folder per test, removed afterwards.
#pragma once

#include <string>

namespace kvtest {

class TestDir {
 public:
  TestDir();
  ~TestDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace kvtest
