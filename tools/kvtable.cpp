// kvtable: inspect a table from the command line.
//
//   kvtable info DIR TABLE [--password P | --password-file F] [--header]
//   kvtable dump DIR TABLE [--password P | --password-file F] [--index NAME] [--mode MODE]
//   kvtable verify DIR TABLE [--password P | --password-file F]
//   kvtable repair DIR TABLE [--password P | --password-file F] [--force-index-rebuild]
//   kvtable optimize DIR TABLE [--password P | --password-file F]
//   kvtable upgrade DIR TABLE [--password P | --password-file F]
//
// (kOptions below describes them all; --help prints it.) Two outputs are a
// contract other tools compare against: `info --header` prints every data
// header field as "Name: value", then the field and index definitions;
// `dump` in its default mode prints the active records as tab-separated
// text. `info` alone is for a person: aligned columns.
// `verify` and `repair` print each progress step ("step: percent%") and
// each log line, and exit 0 when the table is (now) sound, 1 otherwise.
// `optimize` rewrites the table without its deleted slots, printing
// "percent% ge-update" as it goes; `upgrade` says whether the table was
// converted or already current. The password may also come from the
// environment variable KV_PASSWORD, which keeps it out of the process list.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/program_version.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/format/date_time.h"
#include "storage/format/md5_digest.h"
#include "storage/format/record_codec.h"
#include "tools/dataset_dump.h"
#include "tools/password_options.h"
#include "tools/result_printer.h"
#include "tools/text_encoding.h"

namespace {

using namespace kv;

// The synopsis goes to stderr on a usage error, and to stdout followed by kOptions for --help.
const char kSynopsis[] =
    "usage: kvtable info DIR TABLE [--password P | --password-file F] [--header]\n"
    "       kvtable dump DIR TABLE [--password P | --password-file F] [--index NAME] [--mode "
    "MODE]\n"
    "       kvtable verify DIR TABLE [--password P | --password-file F]\n"
    "       kvtable repair DIR TABLE [--password P | --password-file F] [--force-index-rebuild]\n"
    "       kvtable optimize DIR TABLE [--password P | --password-file F]\n"
    "       kvtable upgrade DIR TABLE [--password P | --password-file F]\n";

// The one description of the commands and options; --help prints it.
const char kOptions[] =
    "\n"
    "Inspects and maintains one table of the database folder DIR.\n"
    "\n"
    "Commands:\n"
    "  info       the table's records, sizes, encryption, fields and indexes with\n"
    "             their key counts (--header: every field of the file header and\n"
    "             the full field and index definitions)\n"
    "  dump       the active records as tab-separated text, in index order with --index\n"
    "  verify     checks the table's files; exit 0 when the table is sound\n"
    "  repair     repairs the table (keeping copies .dbk, .ibk, .bbk first); exit 0 when\n"
    "             it is now sound\n"
    "  optimize   rewrites the table without its deleted records\n"
    "  upgrade    converts the table to the current version of the format\n"
    "\n"
    "Options:\n"
    "  --password P            the table's password; visible to every user in the\n"
    "                          process list, prefer --password-file or KV_PASSWORD\n"
    "  --password-file F       the table's password: the first line of F\n"
    "  --index NAME            dump: the index whose order the records come in\n"
    "  --mode MODE             dump: how the records print: dump (the default:\n"
    "                          tab-separated, NULL as \\N), tsv, csv, table, box,\n"
    "                          line, json or markdown (BYTES in hex, BLOBs as sizes)\n"
    "  --csv, --json, --table  dump: the same as --mode csv, json, table\n"
    "  --blob size|hex         dump: BLOBs as their size (the default) or in hex\n"
    "  --force-index-rebuild   repair: rebuild the indexes even when they look sound\n"
    "  --encoding utf8|cp1252  the encoding of names and output: UTF-8 (unless the\n"
    "                          locale's codeset is CP1252), or the tables' own\n"
    "                          Windows-1252 bytes as they are\n"
    "  --help                  print this help and exit\n"
    "  --version               print the version and exit\n"
    "\n"
    "Environment: KV_PASSWORD is the table's password when no option gives one.\n"
    "Exit status: 0 on success, 1 after an error (or a table that is not sound),\n"
    "2 for a usage error.\n";

// Prints the synopsis and a hint on stderr and returns 2, the usage-error status that Run passes
// straight back to main.
int Usage() {
  std::fputs(kSynopsis, stderr);
  std::fputs("Try 'kvtable --help' for more information.\n", stderr);
  return 2;
}

// An index's key fields by name, "DESC" after a descending one.
std::string KeyFieldsText(SharedTable& t, const TIndexDefinition& d, const char* separator) {
  std::string fields;
  for (int i = 0; i < d.KeyFieldCount; ++i) {
    uint16_t num = d.KeyFields[size_t(i)];
    // The separator goes only between names, never before the first; with ";" keys over fields 2
    // and RecordID, the second descending, on fields A and B read "B;RecordID DESC".
    if (!fields.empty()) fields += separator;
    // Field numbers index Fields() from 1, and the record-id number is tested first; a number
    // outside the table's fields shows as "?N" instead of reading past the vector.
    fields += num == kRecordIdFieldNum                      ? std::string("RecordID")
              : num >= 1 && num <= t.Data().Fields().size() ? t.Data().Fields()[num - 1u].FieldName
                                                            : "?" + std::to_string(num);
    if (d.KeyDescendingFields[size_t(i)]) fields += " DESC";
  }
  return fields;
}

// Names, descriptions and defaults go out as stored, with no conversion to the output encoding,
// whatever --encoding says; PrintInfo is the listing that converts.
void PrintHeader(SharedTable& t) {
  const TDataHeader& h = t.Data().Header();
  std::printf("UpdateStamp: %d\n", h.UpdateStamp);
  std::printf("VersionNum: %u\n", h.VersionNum);
  std::printf("FileSignature: %s\n", HexText(h.FileSignature.data(), 16).c_str());
  std::printf("NextFreeRecord: %d\n", h.NextFreeRecord);
  std::printf("NextEndingRecord: %d\n", h.NextEndingRecord);
  std::printf("LastRecordID: %d\n", h.LastRecordID);
  std::printf("LastAutoIncID: %d\n", h.LastAutoIncID);
  std::printf("RecordCount: %d\n", h.RecordCount);
  std::printf("RecordLength: %u\n", h.RecordLength);
  std::printf("FieldCount: %u\n", h.FieldCount);
  std::printf("BlobFieldCount: %u\n", h.BlobFieldCount);
  std::printf("BlobBlockSize: %d\n", h.BlobBlockSize);
  std::printf("LastBlobSignature: %d\n", h.LastBlobSignature);
  std::printf("IndexPageSize: %d\n", h.IndexPageSize);
  // Stored minus 693594 days; the date-time counts from 1899-12-30, which is
  // day 693594 of our day numbers.
  double dateTime = h.LastUpdated + kDelphiEpochDay;
  std::printf("LastUpdated: %s\n",
              FormatTimestamp((dateTime + kDelphiEpochDay) * double(kMsPerDay)).c_str());
  std::printf("Description: %s\n", h.Description.c_str());
  std::printf("Encrypted: %u\n", h.Encrypted);
  std::printf("Digest: %s\n", HexText(h.Digest.data(), 16).c_str());
  std::printf("LocaleID: %d\n", h.LocaleID);
  std::printf("UserMajorVersion: %u\n", h.UserMajorVersion);
  std::printf("UserMinorVersion: %u\n", h.UserMinorVersion);
  std::printf("IsDirty: %u\n", h.IsDirty);
  std::printf("\nFields:\n");
  for (auto& f : t.Data().Fields()) {
    std::printf(
        "%u\t%s\t%s\tSubType=%u\tLength=%u\tDecimals=%u\tDataSize=%u\tOffset=%u\tRequired=%"
        "u\tCharCase=%u",
        f.FieldNum, f.FieldName.c_str(), SqlTypeName(f).c_str(), f.SubType, f.Length, f.Decimals,
        f.DataSize, f.Offset, f.Required, f.CharCase);
    // The optional attributes follow only when set, so field lines can differ in how many
    // tab-separated columns they have and are told apart by their Name= prefix.
    if (!f.Minimum.empty()) std::printf("\tMinimum=%s", f.Minimum.c_str());
    if (!f.Maximum.empty()) std::printf("\tMaximum=%s", f.Maximum.c_str());
    if (!f.Default.empty()) std::printf("\tDefault=%s", f.Default.c_str());
    if (f.Compression) std::printf("\tCompression=%u", f.Compression);
    if (!f.Description.empty()) std::printf("\tDescription=%s", f.Description.c_str());
    std::printf("\n");
  }
  std::printf("\nIndexes:\n");
  IndexFile& ix = t.Index();
  // Slot 0 is the primary index, printed as <Primary> in place of a name; the loop includes
  // IndexCount() itself.
  for (int slot = 0; slot <= ix.IndexCount(); ++slot) {
    const auto& d = ix.Definition(slot);
    std::string fields = KeyFieldsText(t, d, ";");
    std::printf(
        "%d\t%s\t%s\tKeySize=%u\tUnique=%u\tNoCase=%u\tDescending=%u\tCompression=%u\tNoKeyStats=%"
        "u\tKeys=%llu\n",
        slot, slot == 0 ? "<Primary>" : d.IndexName.c_str(), fields.c_str(), d.KeySize, d.KeyUnique,
        d.KeyCaseInsensitive, d.KeyDescending, d.KeyCompressionType, d.NoKeyStatistics,
        (unsigned long long)ix.KeyCount(slot));
  }
}

// Rows of cells in columns as wide as their widest cell, two spaces apart;
// whole numbers below the first row to the right.
void PrintColumns(const std::vector<std::vector<std::string>>& rows, tools::TextEncoding enc,
                  const std::string& indent) {
  // Two passes: every cell is converted and measured first, so each column's width is known before
  // any line is printed.
  std::vector<size_t> widths;
  std::vector<std::vector<std::string>> shown;
  for (auto& row : rows) {
    shown.emplace_back();
    for (size_t i = 0; i < row.size(); ++i) {
      shown.back().push_back(tools::TextOut(row[i], enc));
      size_t n = 0;
      // Width in characters, not bytes: with UTF-8 output continuation bytes (10xxxxxx) are not
      // counted, so a 6-byte cell holding one two-byte character counts 5; with Windows-1252 every
      // byte counts.
      for (unsigned char c : shown.back().back())
        n += enc == tools::TextEncoding::kCp1252 || (c & 0xC0) != 0x80;
      // Rows may differ in length; widths grows to the longest row.
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], n);
    }
  }
  for (size_t r = 0; r < shown.size(); ++r) {
    std::string line = indent;
    for (size_t i = 0; i < shown[r].size(); ++i) {
      const std::string& cell = shown[r][i];
      size_t n = 0;
      for (unsigned char c : cell) n += enc == tools::TextEncoding::kCp1252 || (c & 0xC0) != 0x80;
      // widths[i] was taken as a maximum over this same count, so it is at least n and the
      // subtraction cannot wrap.
      std::string pad(widths[i] - n, ' ');
      // Only all-digit cells below the header row are right-aligned; "12 bytes" or "-5" stay
      // left-aligned, and header cells always do.
      bool number =
          r > 0 && !cell.empty() && cell.find_first_not_of("0123456789") == std::string::npos;
      if (i) line += "  ";
      // The last cell is not padded, and any blanks left at the end, such as the separator before
      // an empty last cell, are trimmed next.
      line += number ? pad + cell : (i + 1 == shown[r].size() ? cell : cell + pad);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
}

// One decimal above the byte range: below 10 KiB in bytes, below 10 MiB in KiB, else MiB; 10239
// gives "10239 bytes", 20480 gives "20.0 KiB".
std::string Size(uint64_t bytes) {
  char buf[32];
  if (bytes < 10 * 1024)
    std::snprintf(buf, sizeof buf, "%llu bytes", (unsigned long long)bytes);
  else if (bytes < 10ull * 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024.0);
  else
    std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / 1048576.0);
  return buf;
}

// What a person asks about a table: its size and state, its fields and its
// indexes with their key counts.
void PrintInfo(Database& db, const std::string& name, SharedTable& t, tools::TextEncoding enc) {
  const TDataHeader& h = t.Data().Header();
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"Table", name});
  // Slots used are NextEndingRecord - 1 (0 when it is not positive); deleted slots are those minus
  // RecordCount, never below 0. Example: NextEndingRecord 11 and RecordCount 7 give "7 (3 deleted
  // slots)".
  uint64_t slots = h.NextEndingRecord > 0 ? uint64_t(h.NextEndingRecord - 1) : 0;
  rows.push_back(
      {"Records", std::to_string(h.RecordCount) + " (" +
                      std::to_string(slots > uint64_t(h.RecordCount) ? slots - h.RecordCount : 0) +
                      " deleted slots)"});
  rows.push_back({"Record length", std::to_string(h.RecordLength) + " bytes"});
  std::string files;
  // Sizes come from the files on disk, not the header; a file whose size cannot be read, for
  // example one that does not exist, is left out without an error.
  for (const std::string& path : {db.DataPath(name), db.IndexPath(name), db.BlobPath(name)}) {
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) continue;
    files += (files.empty() ? "" : ", ") + std::filesystem::path(path).filename().string() + " " +
             Size(size);
  }
  rows.push_back({"Files", files});
  rows.push_back({"Encrypted", h.Encrypted ? "yes" : "no"});
  double dateTime = h.LastUpdated + kDelphiEpochDay;
  rows.push_back(
      {"Last updated", FormatTimestamp((dateTime + kDelphiEpochDay) * double(kMsPerDay))});
  rows.push_back({"Format version", std::to_string(h.VersionNum) + ", user version " +
                                        std::to_string(h.UserMajorVersion) + "." +
                                        std::to_string(h.UserMinorVersion)});
  if (!h.Description.empty()) rows.push_back({"Description", h.Description});
  // PrintColumns converts every cell with enc, so here names and descriptions follow --encoding.
  PrintColumns(rows, enc, "");

  std::printf("\nFields:\n");
  // The first row is the header; field numbers and key counts below it are all digits and so come
  // out right-aligned.
  rows = {{"#", "Name", "Type", "Not null", "Default", "Description"}};
  for (auto& f : t.Data().Fields()) {
    // Hidden fields are left out of this view; PrintHeader lists them.
    if (f.Hidden) continue;
    rows.push_back({std::to_string(f.FieldNum), f.FieldName, SqlTypeName(f),
                    f.Required ? "yes" : "", f.Default, f.Description});
  }
  PrintColumns(rows, enc, "  ");

  std::printf("\nIndexes:\n");
  rows = {{"Name", "Fields", "Unique", "NoCase", "Keys"}};
  IndexFile& ix = t.Index();
  for (int slot = 0; slot <= ix.IndexCount(); ++slot) {
    const auto& d = ix.Definition(slot);
    std::string fields = KeyFieldsText(t, d, ", ");
    // The primary index is shown as unique whatever its KeyUnique flag holds.
    rows.push_back({slot == 0 ? "<Primary>" : d.IndexName, fields,
                    slot == 0 || d.KeyUnique ? "yes" : "", d.KeyCaseInsensitive ? "yes" : "",
                    std::to_string(ix.KeyCount(slot))});
  }
  PrintColumns(rows, enc, "  ");
}

}  // namespace

namespace {

int Run(int argc, char** argv) {
  // --help and --version are looked for anywhere before anything else is checked, so `kvtable dump
  // --help` prints help even without DIR and TABLE.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kSynopsis, stdout);
      std::fputs(kOptions, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("kvtable %s\n", platform::ProgramVersion::Current().Text().c_str());
      return 0;
    }
  }
  // Command, folder and table are positional and come first; options start at argv[4].
  if (argc < 4) return Usage();
  std::string command = argv[1], dir = argv[2], tableName = argv[3], password, indexName;
  bool haveIndex = false, forceIndexRebuild = false;
  // The locale's encoding unless --encoding says otherwise; it applies to the TABLE and --index
  // names read here and to the text printed.
  tools::TextEncoding encoding = tools::LocaleEncoding();
  tools::OutputMode mode = tools::OutputMode::kDump;
  bool blobHex = false, header = false;
  // An option taking a value matches only when one follows; a command-specific option given with
  // another command, or a last option missing its value, reaches the final else and is a usage
  // error. --index is not tied to a command.
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--password" && i + 1 < argc) {
      password = argv[++i];
    } else if (arg == "--password-file" && i + 1 < argc) {
      // An unreadable password file exits with 2 after its own message, without the synopsis.
      std::optional<std::string> p = tools::PasswordFromFile(argv[++i]);
      if (!p) {
        std::fprintf(stderr, "kvtable: cannot read %s\n", argv[i]);
        return 2;
      }
      password = *p;
    } else if (arg == "--encoding" && i + 1 < argc) {
      std::optional<tools::TextEncoding> e = tools::ParseEncoding(argv[++i]);
      if (!e) {
        std::fprintf(stderr, "kvtable: unknown encoding %s (utf8 or cp1252)\n", argv[i]);
        return Usage();
      }
      encoding = *e;
    } else if (arg == "--mode" && i + 1 < argc && command == "dump") {
      std::optional<tools::OutputMode> m = tools::ParseOutputMode(argv[++i]);
      if (!m) {
        std::fprintf(stderr, "kvtable: unknown output mode %s (%s)\n", argv[i],
                     tools::OutputModeNames());
        return Usage();
      }
      mode = *m;
    } else if (arg == "--blob" && i + 1 < argc && command == "dump" &&
               (std::string(argv[i + 1]) == "hex" || std::string(argv[i + 1]) == "size")) {
      blobHex = std::string(argv[++i]) == "hex";
    } else if ((arg == "--csv" || arg == "--json" || arg == "--table") && command == "dump") {
      // The option without its dashes is itself a mode name listed in ParseOutputMode, so the
      // dereference has a value; the later of --mode and these shortcuts wins.
      mode = *tools::ParseOutputMode(arg.substr(2));
    } else if (arg == "--header" && command == "info") {
      header = true;
    } else if (arg == "--index" && i + 1 < argc) {
      indexName = argv[++i];
      haveIndex = true;
    } else if (arg == "--force-index-rebuild" && command == "repair") {
      forceIndexRebuild = true;
    } else {
      return Usage();
    }
  }
  // KV_PASSWORD is read only when the options left the password empty, so --password and
  // --password-file take precedence; an empty result adds no password to the session.
  if (password.empty()) password = tools::PasswordFromEnvironment().value_or("");
  std::error_code ec;
  // A missing folder is reported with status 1 before any session exists, so the message names the
  // folder rather than the table.
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "kvtable: folder %s does not exist\n", dir.c_str());
    return 1;
  }
  try {
    Session session("kvtable");
    // The password has to be in the session before the database and table are opened through it.
    if (!password.empty()) session.AddPassword(password);
    Database& db = session.OpenDatabase("kvtable", dir);
    // The table name is converted from the command line's encoding to the engine's text; the table
    // is not opened yet.
    TTable table(db, tools::TextIn(tableName, encoding));
    if (command == "verify" || command == "repair") {
      // Both printers flush stdout so each step shows at once even when output goes to a pipe or
      // file read as it runs.
      auto progress = [](const std::string& step, int percent) {
        std::printf("%s: %d%%\n", step.c_str(), percent);
        std::fflush(stdout);
      };
      auto log = [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
      };
      // The same printers serve verify and repair, so both print their steps and log lines alike.
      table.OnVerifyProgress = table.OnRepairProgress = progress;
      table.OnVerifyLog = table.OnRepairLog = log;
      // The result is the exit status: 0 when sound, 1 otherwise; these commands return before
      // SetReadOnly and Open below.
      bool sound = command == "verify" ? table.VerifyTable() : table.RepairTable(forceIndexRebuild);
      return sound ? 0 : 1;
    }
    if (command == "optimize") {
      table.OnAlterProgress = [](int percent) {
        std::printf("%d%% ge-update\n", percent);
        std::fflush(stdout);
      };
      // Status 0 follows whenever OptimizeTable returns; only an exception, caught below, turns it
      // into 1.
      table.OptimizeTable();
      return 0;
    }
    if (command == "upgrade") {
      // Both outcomes exit 0; only the message differs.
      std::printf(table.UpgradeTable() ? "upgraded\n" : "current, nothing to do\n");
      return 0;
    }
    // info and dump only read, so the table is set read-only before Open; an --index name is
    // applied at the same point, so it reaches info as well as dump.
    table.SetReadOnly(true);
    if (haveIndex) table.SetIndexName(tools::TextIn(indexName, encoding));
    table.Open();
    if (command == "info" && header)
      PrintHeader(*table.Shared());
    else if (command == "info")
      PrintInfo(db, table.TableName(), *table.Shared(), encoding);
    else if (command == "dump") {
      tools::PrintSettings print;
      print.mode = mode;
      print.blobHex = blobHex;
      print.encoding = encoding;
      // 0 when stdout is not a terminal, so table and box columns are then never cut.
      print.width = tools::TerminalWidth();
      tools::PrintResult(table, std::cout, print);
    } else
      return Usage();
  } catch (const EngineError& e) {
    // Engine errors print their own display text converted to the output encoding; any other
    // standard exception gets the program name as a prefix.
    std::fprintf(stderr, "%s\n", tools::TextOut(e.Display(), encoding).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvtable: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

// Whatever escapes a run (a file system error, memory running out) is an
// error of the run with a message, not an abort.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", "kvtable", e.what());
    return 1;
  }
}
