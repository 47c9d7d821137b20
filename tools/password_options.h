// Table passwords for the command-line tools. A password given as
// `--password P` is visible to every user of the machine in the process
// list, so the tools also take it from the environment variable KV_PASSWORD
// or from the first line of a file (`--password-file F`), which only their
// owner can read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kv::tools {

// KV_PASSWORD, when set and not empty.
std::optional<std::string> PasswordFromEnvironment();
// The first line of `path` (without its line end); nothing when the file
// cannot be read.
std::optional<std::string> PasswordFromFile(const std::string& path);

}  // namespace kv::tools
