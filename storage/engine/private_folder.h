// Where a session's temporary result tables live on disk. The session's
// private folder is usually the shared temporary folder (/tmp), where every
// user may look and anyone may have made a name first. So results go into a
// folder of this user's own below it, which nobody else may enter, under
// names nobody can guess; a table carries the process id in its name, so
// the tables a crashed process left behind can be told from those of a
// process still running and removed at the next start.
#pragma once

#include <string>

namespace kv {

class Env;

// The per-user folder below `base` ("karvelin-<uid>"), made with mode 0700
// when missing. An existing one must be a real folder (not a symbolic link)
// owned by this user and writable by nobody else; read rights for others
// are taken away. Anything else raises 11013 naming the folder.
std::string PreparePrivateFolder(const std::string& base);

// A fresh name for a temporary result table: a fixed prefix, this process's
// id and 64 random bits.
std::string NewTemporaryTableName();

// Removes the files of temporary result tables in `folder` whose process
// has ended. Files of running processes and all other files stay; a file
// that cannot be removed is left for a later sweep.
void SweepStaleTemporaryTables(Env& env, const std::string& folder);

}  // namespace kv
