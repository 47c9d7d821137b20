// Whole-file copies for the backup and upgrade copies the maintenance
// operations keep of a table's files.
#pragma once

#include <string>

namespace kv {

class Env;

// Copies `from` to `to` (replacing it) and syncs the copy; 9217 when the
// source ends early. A copy that fails part-way is removed: a partial copy
// kept under a backup name would be taken for a whole one.
void CopyWholeFile(Env* env, const std::string& from, const std::string& to);

// Puts the content of `from` into the existing file `to` in place (same
// file, so locks held on it stay), cut to the same size, and syncs it.
void CopyContentInto(Env* env, const std::string& from, const std::string& to);

}  // namespace kv
