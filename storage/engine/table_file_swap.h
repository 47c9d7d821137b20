// Replacing a table's files by new ones written beside them (ALTER,
// OPTIMIZE, RESTORE), so that a process killed at any moment, or a failed
// rename, leaves either the old table or the new one, never the data file
// of one with the index file of the other.
//
// The swap, given files whose new contents are complete and synced:
//   1. A marker file "<table>.kvswap" beside the table names every file
//      with its new content and with the name its old content moves aside
//      to ("<file>.old"); it is written, synced and the folder synced, and
//      it stays write-locked by the swapping process until the end.
//   2. The side files (index, blob) move aside and their new contents take
//      their names; the folder is synced.
//   3. The data file's new content is renamed over it: the commit point.
//      Until then the old data file is in place, so other sessions see no
//      moment without a table.
//   4. The folder is synced, the old contents and the marker are removed.
// A failure in 2 or 3 puts the old side files back (undo) and raises.
//
// Whoever opens the table next and finds a marker whose lock is free (its
// process died) finishes the swap: when the new data file still waits
// under its own name the commit did not happen and the old files go back;
// otherwise the swap is completed by removing what was moved aside. A
// marker cut short while it was written made no change yet and is
// removed. The marker is outside input when read: its size is bounded,
// its checksum checked, and every name must be a plain name of the folder
// that belongs to the marker's table (no separators, no "..").
#pragma once

#include <string>
#include <vector>

namespace kv {

class Env;

struct SwapFile {
  // The table's file as it is named on disk (full path); it need not exist.
  std::string current;
  // Its new content, complete and synced, in the same folder; empty when
  // the new table has no such file (the current one is then removed).
  std::string fresh;
};

class TableFileSwap {
 public:
  // Swaps the files of table `base` (its name on disk) in `folder`: the
  // side files first, the data file last (its fresh content is required).
  // Raises 10259 while another process swaps the same table.
  static void Run(Env& env, const std::string& folder, const std::string& base,
                  const std::vector<SwapFile>& files);

  enum class LeftOver { kNone, kFinished, kBusy };
  // Finishes (completes or undoes) a swap of table `base` whose process
  // died; kBusy while a live process still holds its marker. A marker that
  // cannot have been written by this engine raises 8961.
  static LeftOver Finish(Env& env, const std::string& folder, const std::string& base);
  // Finish for every marker in the folder; busy ones are left to their
  // process.
  static void FinishAll(Env& env, const std::string& folder);

  static std::string MarkerName(const std::string& base);
};

}  // namespace kv
