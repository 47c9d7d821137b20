/*
 * Reads a table password from KV_PASSWORD or a file's first line, returning nothing when there is
 * none.
 */
#include "tools/password_options.h"

#include <cstdlib>
#include <fstream>

namespace kv::tools {

std::optional<std::string> PasswordFromEnvironment() {
  const char* value = std::getenv("KV_PASSWORD");
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> PasswordFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // A CRLF line end leaves '\r' behind; dropping it keeps it out of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace kv::tools
