/*
 * Creates a unique temporary folder under TMPDIR, or /tmp, and removes it with everything in it on
 * destruction.
 */
#include "test_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kvtest {

TestDir::TestDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/kvtest-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TestDir::~TestDir() {
  // The error_code overload reports failure in ec instead of throwing, so the destructor cannot
  // throw.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kvtest
