// Whole-file copies for the backup and upgrade copies the maintenance
// operations keep of a table's files.
#pragma once

#include <string>

namespace kv {

class Env;

// Copies `from` to `to` (replacing it) and syncs the copy; 9217 when the
// source ends early.
void CopyWholeFile(Env* env, const std::string& from, const std::string& to);

}  // namespace kv
