// kvsql: run SQL against a database folder, or a database on a server.
//
//   kvsql DIR [OPTION]...
//   kvsql --server HOST:PORT --database NAME --user NAME --user-password-file F [OPTION]...
//
// (kOptions below describes every option; --help prints it.) A folder that
// does not exist is an error unless --create asks to make it: a mistyped
// path would otherwise only show up as a missing table.
// Statements run in order. A SELECT prints its rows in the text form of
// `kvtable dump`; other statements print "<n> rows affected". An error
// prints "Engine Error # <code> <message>" on standard error and ends the
// run with status 1. Without -e or -f on a terminal it is an interactive
// shell with line editing and history, and the dot commands .tables,
// .schema TABLE, .plan on|off, .timer on|off and .quit. The environment
// variable KV_PASSWORD adds a password without showing it in the process list.
#include <editline/readline.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/program_version.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/engine/shared_table.h"
#include "storage/format/data_header.h"
#include "storage/maintenance/database_backup.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_result_set.h"
#include "storage/remote/remote_session.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/parser.h"
#include "tools/dataset_dump.h"
#include "tools/password_options.h"
#include "tools/result_printer.h"
#include "tools/sql_dump.h"
#include "tools/sqlite_copy.h"
#include "tools/text_encoding.h"

namespace {

using namespace kv;

// The settings that change as the shell runs: whether plans and timings print, how results print,
// and where they go. The command line fills them first and dot commands change them later.
// RunScript, RunRemoteScript and the dot commands read them for every result.
struct Options {
  // Set by --plan or .plan. Only RunScript reads it, so on a server no plan ever prints.
  bool plan = false;
  // Set by .timer and read only by RunScript, so it has no effect on a server.
  bool timer = false;
  tools::PrintSettings print;
  // Where results go: standard output, or the file of .output or .once
  // (only for the next statement with .once).
  std::unique_ptr<std::ofstream> file;
  // True while the file came from .once. EndOnce then drops the file after the next run, and
  // output goes back to standard output.
  bool once = false;

  // Every result, row count and dot command listing goes through here. Setting or resetting the
  // one unique_ptr switches all of them between standard output and a file.
  std::ostream& Out() const { return file ? *file : std::cout; }
  // The settings of one result: table and box fit the terminal's width.
  tools::PrintSettings ForResult() const {
    tools::PrintSettings s = print;
    // A file gets width 0 instead of the terminal's width, so output sent to a file does not
    // depend on the terminal the shell runs in.
    s.width = file ? 0 : tools::TerminalWidth();
    return s;
  }
};

const char kSynopsis[] =
    "usage: kvsql DIR [OPTION]...\n"
    "       kvsql --server HOST:PORT --database NAME --user NAME --user-password-file F "
    "[OPTION]...\n";

// The one description of the options; --help prints it.
const char kOptions[] =
    "\n"
    "Runs SQL statements on the tables in the folder DIR, or on a database of a kvserver.\n"
    "Without -e or -f it reads the statements from standard input; on a terminal it is\n"
    "a shell with line editing and history (.help lists its commands).\n"
    "\n"
    "Options:\n"
    "  -e SQL                  run the statements SQL (may be repeated; run in order)\n"
    "  -f FILE                 run the statements in FILE\n"
    "  --password P            a table password (may be repeated); visible to every\n"
    "                          user in the process list, prefer the two below\n"
    "  --password-file F       a table password: the first line of F\n"
    "  --create                make the folder DIR when it does not exist\n"
    "  --plan                  print each statement's plan on standard error\n"
    "  --to-sqlite OUT.db      copy every table with its rows and indexes into the new\n"
    "                          SQLite database OUT.db (texts as UTF-8, DECIMAL as text)\n"
    "  --from-sqlite IN.db     copy every table of the SQLite database IN.db, with its\n"
    "                          rows and indexes, into the folder (types by SQLite's\n"
    "                          affinity; texts must fit Windows-1252)\n"
    "  --mode MODE             how results print: dump (the default: tab-separated,\n"
    "                          NULL as \\N, the form of kvtable dump), tsv, csv,\n"
    "                          table, box, line, json or markdown\n"
    "  --csv, --json, --table  the same as --mode csv, json, table\n"
    "  --encoding utf8|cp1252  the encoding of statements and output: UTF-8 (unless\n"
    "                          the locale's codeset is CP1252), or the tables' own\n"
    "                          Windows-1252 bytes as they are\n"
    "  --server HOST:PORT      run on a database of a kvserver instead of a folder,\n"
    "  --database NAME           with this database name,\n"
    "  --user NAME               this login\n"
    "  --user-password-file F    and its password, the first line of F\n"
    "  --help                  print this help and exit\n"
    "  --version               print the version and exit\n"
    "\n"
    "Environment: KV_PASSWORD adds a table password without showing it in the\n"
    "process list.\n"
    "Exit status: 0 when every statement ran, 1 after an error, 2 for a usage error.\n";

// Prints the short synopsis on standard error. Callers return its 2, the exit status for a usage
// error.
int Usage() {
  std::fputs(kSynopsis, stderr);
  std::fputs("Try 'kvsql --help' for more information.\n", stderr);
  return 2;
}

// The same on a server: the rows of each SELECT come back in blocks.
bool RunRemoteScript(remote::RemoteDatabase& db, const std::string& text, const Options& options) {
  // ExecSql gives one result per statement. A result with rows is wrapped in a TRemoteResultSet,
  // opened and printed; one without rows prints its affected count. No plan or run time is printed
  // on this path.
  try {
    for (auto& r : db.ExecSql(tools::TextIn(text, options.print.encoding))) {
      if (r.rows) {
        remote::TRemoteResultSet rows(std::move(r.rows));
        rows.Open();
        tools::PrintResult(rows, options.Out(), options.ForResult());
      } else {
        options.Out() << r.rowsAffected << " rows affected\n";
      }
    }
    options.Out().flush();
    return true;
  } catch (const EngineError& e) {
    // Flushing first puts the rows of earlier statements ahead of the error message when both
    // streams go to the same place.
    options.Out().flush();
    std::cerr << tools::TextOut(e.Display(), options.print.encoding) << "\n";
    return false;
  } catch (const remote::SilentAbort&) {
    // A SilentAbort prints nothing here, but the run still counts as failed.
    return false;
  } catch (const tools::TextInputError& e) {
    std::cerr << "kvsql: " << e.what() << "\n";
    return false;
  }
}

// Runs every statement of `text`; false after the first error.
bool RunScript(Database& db, const std::string& text, const Options& options) {
  try {
    // TextIn converts the text from the chosen encoding. The whole text is parsed before any
    // statement executes, so anything ParseScript throws comes before the first statement runs.
    sql::Parser parser(tools::TextIn(text, options.print.encoding));
    auto statements = parser.ParseScript();
    for (auto& statement : statements) {
      // The clock starts before execution and is read after printing, so the time that .timer
      // shows includes writing the rows.
      auto started = std::chrono::steady_clock::now();
      sql::StatementResult r = sql::Executor(db).ExecuteStatement(*statement, {}, {});
      // The plan goes to standard error so the rows stay in the dump form.
      if (options.plan && !r.plan.empty())
        std::cerr << tools::TextOut(r.plan, options.print.encoding)
                  << (r.plan.back() == '\n' ? "" : "\n");
      if (r.result) {
        // The result is a table of a database. Its files are closed here, and the table is
        // reopened by name, read-only, and printed through the same TTable path as any other
        // table.
        r.result->CloseFiles();
        TTable rows(r.result->GetDatabase(), r.result->Name());
        rows.SetReadOnly(true);
        rows.Open();
        tools::PrintResult(rows, options.Out(), options.ForResult());
      } else {
        options.Out() << r.rowsAffected << " rows affected\n";
      }
      if (options.timer) {
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        std::cerr << "Run Time: " << ms << " ms\n";
      }
    }
    options.Out().flush();
    return true;
  } catch (const EngineError& e) {
    options.Out().flush();
    std::cerr << tools::TextOut(e.Display(), options.print.encoding) << "\n";
    return false;
  } catch (const std::exception& e) {
    // Out of memory and the like: an error of this run, not a crash.
    options.Out().flush();
    std::cerr << "kvsql: " << e.what() << "\n";
    return false;
  }
}

// Runs `print` on the table, which it opens read-only; an error goes to
// standard error. False after an error.
bool WithTable(Database& db, const std::string& name, tools::TextEncoding encoding,
               const std::function<void(TTable&)>& print) {
  // Each call opens its own read-only TTable. A table that fails to open prints its error, and a
  // loop over several tables goes on with the next one.
  try {
    TTable t(db, name);
    t.SetReadOnly(true);
    t.Open();
    print(t);
    return true;
  } catch (const EngineError& e) {
    std::cerr << tools::TextOut(e.Display(), encoding) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "kvsql: " << e.what() << "\n";
  }
  return false;
}

// The tables a dot command names: the one given, or every table.
std::vector<std::string> TablesOf(Database& db, const std::string& arg) {
  // An empty argument means the command named no table, so every table of the database is used. A
  // given name is not checked here; WithTable reports one that does not open.
  if (!arg.empty()) return {arg};
  return db.TableNames();
}

// The records of a CSV file (RFC 4180, UTF-8 unless the encoding says
// otherwise) whose first line names the columns; false at its end.
bool ReadCsvRecord(std::istream& in, std::vector<std::string>& fields) {
  // Reads character by character. Inside quotes a doubled quote adds one quote, and a newline
  // stays in the field. Outside quotes a comma ends a field and a newline ends the record.
  // Example: the line "x ""y""",2 gives the two fields x "y" and 2.
  fields.clear();
  std::string field;
  bool quoted = false, any = false;
  char c;
  while (in.get(c)) {
    any = true;
    if (quoted) {
      if (c == '"') {
        if (in.peek() == '"')
          field += char(in.get());
        else
          quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      // A CRLF file leaves '\r' at the end of the last field, and it is dropped here. This also
      // works after a closing quote, because the characters after that quote are appended to the
      // same field.
      if (!field.empty() && field.back() == '\r') field.pop_back();
      break;
    } else {
      field += c;
    }
  }
  // False only when not one character was read. A last line without a newline is still a record,
  // and a blank line yields one empty field.
  if (!any) return false;
  fields.push_back(std::move(field));
  return true;
}

// .import: one INSERT per line, in one transaction, so that a bad line
// leaves the table as it was.
void ImportCsv(Database& db, const std::string& file, const std::string& table, Options& options) {
  const tools::TextEncoding enc = options.print.encoding;
  // Binary mode keeps the bytes as they are: the '\r' of CRLF lines reaches ReadCsvRecord, and
  // only TextIn converts the encoding.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "kvsql: cannot read " << tools::TextOut(file, enc) << "\n";
    return;
  }
  std::vector<std::string> names, values;
  // The first record gives the column names. A file with no characters at all is reported as
  // empty, and nothing is inserted.
  if (!ReadCsvRecord(in, names)) {
    std::cerr << "kvsql: " << tools::TextOut(file, enc) << " is empty\n";
    return;
  }
  // line counts the records read, with the header as 1, and is the number shown with an error.
  // count counts the rows inserted.
  uint64_t line = 1, count = 0;
  try {
    // The fixed start of every INSERT is built once, from the table name and the header's names,
    // each quoted by QuoteName. For the columns a and b it ends in (a, b) VALUES ( with the names
    // quoted.
    std::string head = "INSERT INTO " + sql::QuoteName(table) + " (";
    for (size_t i = 0; i < names.size(); ++i)
      head += (i ? ", " : "") + sql::QuoteName(tools::TextIn(names[i], enc));
    head += ") VALUES (";
    // Every INSERT runs inside this transaction. Any exception, from a wrong field count to an
    // engine error, rolls it back and is rethrown to the handlers below, which report the line.
    db.StartTransaction();
    try {
      while (ReadCsvRecord(in, values)) {
        ++line;
        // A blank line reads as one empty field and is skipped instead of being reported as a
        // wrong field count.
        if (values.size() == 1 && values[0].empty()) continue;
        if (values.size() != names.size())
          throw std::runtime_error(std::to_string(values.size()) + " fields where the header has " +
                                   std::to_string(names.size()));
        std::string statement = head;
        for (size_t i = 0; i < values.size(); ++i)
          statement += (i ? ", " : "") +
                       (values[i].empty() ? std::string("NULL")
                                          : tools::SqlStringLiteral(tools::TextIn(values[i], enc)));
        statement += ")";
        sql::Parser parser(statement);
        // Each row goes through the parser and the executor like typed SQL.
        for (auto& st : parser.ParseScript()) sql::Executor(db).ExecuteStatement(*st, {}, {});
        ++count;
      }
      db.Commit();
    } catch (...) {
      db.Rollback();
      throw;
    }
    // Printed only after Commit has returned.
    options.Out() << count << " rows imported\n";
  } catch (const EngineError& e) {
    std::cerr << "kvsql: line " << line << ": " << tools::TextOut(e.Display(), enc) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "kvsql: line " << line << ": " << e.what() << "\n";
  }
}

const char kDotHelp[] =
    ".tables                 the tables of the database\n"
    ".schema [TABLE]         the CREATE statements of a table, or of every table\n"
    ".indexes TABLE          the indexes of a table: name, fields, unique, nocase\n"
    ".dump [TABLE]           SQL text that recreates a table, or every table, with\n"
    "                        its rows (without the table passwords)\n"
    ".read FILE              run the statements and dot commands in FILE\n"
    ".import FILE TABLE      insert the rows of a CSV file whose first line names\n"
    "                        the columns\n"
    ".verify TABLE           check a table's files\n"
    ".backup NAME            write every table into the backup NAME\n"
    ".passwords              which tables are encrypted (never a password)\n"
    ".mode MODE              how results print: dump, tsv, csv, table, box, line,\n"
    "                        json or markdown\n"
    ".headers on|off         the line of column names\n"
    ".nullvalue TEXT         what NULL shows as (not in dump or json)\n"
    ".blob size|hex          BLOB values as their size or in hex\n"
    ".output [FILE]          results into FILE, or back to standard output\n"
    ".once FILE              the next statement's results into FILE\n"
    ".plan on|off            each statement's plan on standard error (folders only)\n"
    ".timer on|off           each statement's run time (folders only)\n"
    ".help                   this list\n"
    ".quit                   end the shell\n";

// The dot commands that set how results print, on a folder and on a
// server alike; false when `command` is not one of them.
bool OutputDotCommand(const std::string& command, const std::string& arg, const std::string& rest,
                      Options& options) {
  // The file name comes from rest, so it may hold spaces, and the file is truncated. If it cannot
  // be opened the error prints, and the current destination and once flag stay as they were.
  auto openFile = [&](bool once) {
    auto file = std::make_unique<std::ofstream>(rest, std::ios::binary | std::ios::trunc);
    if (!*file) {
      std::cerr << "kvsql: cannot write " << tools::TextOut(rest, options.print.encoding) << "\n";
      return;
    }
    options.file = std::move(file);
    options.once = once;
  };
  // An unknown mode name still counts as handled: the error prints and the mode is unchanged.
  if (command == ".mode") {
    if (std::optional<tools::OutputMode> mode = tools::ParseOutputMode(arg))
      options.print.mode = *mode;
    else
      std::cerr << "kvsql: unknown output mode '" << arg << "' (" << tools::OutputModeNames()
                << ")\n";
  } else if (command == ".headers" && (arg == "on" || arg == "off")) {
    options.print.headers = arg == "on";
  } else if (command == ".nullvalue") {
    options.print.nullValue = rest;
  } else if (command == ".blob" && (arg == "hex" || arg == "size")) {
    options.print.blobHex = arg == "hex";
  } else if (command == ".output") {
    // Without a file name, .output only closes any open file, so results go back to standard
    // output. With a name, the new file replaces the destination and also ends a pending .once.
    options.file.reset();
    options.once = false;
    if (!rest.empty()) openFile(false);
  } else if (command == ".once" && !rest.empty()) {
    openFile(true);
  } else {
    // Reached by any other command, and also by .once without a file or .headers and .blob with
    // another word. The caller then treats the line as an unknown command or a wrong argument.
    return false;
  }
  return true;
}

// After a statement: .once applies to one only.
void EndOnce(Options& options) {
  // Both shells call this after each text they run, on a folder or a server. A .once file
  // therefore receives the output of one run and is closed here.
  if (options.once) {
    options.file.reset();
    options.once = false;
  }
}

// Splits a dot command line: the command, its first word, and everything
// after the command (a file name or a null text may hold spaces).
void SplitDot(const std::string& line, std::string& command, std::string& arg, std::string& rest) {
  // Example: ".import data.csv my table" gives command ".import", arg "data.csv" and rest
  // "data.csv my table". rest starts at the first non-blank after the command, with trailing
  // blanks and '\r' removed.
  std::istringstream in(line);
  in >> command >> arg;
  size_t start = line.find_first_not_of(" \t", command.size());
  rest = start == std::string::npos ? "" : line.substr(start);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
    rest.pop_back();
}

// A dot command of the shell; false when the shell should end. `read`
// runs the lines of a file as the shell would.
bool DotCommand(Database& db, const std::string& typed, Options& options,
                const std::function<bool(std::istream&)>& read) {
  const tools::TextEncoding enc = options.print.encoding;
  std::string line;
  try {
    // The line is converted from the chosen encoding before it is split, so table names and file
    // names are used in converted form. A conversion error prints and the shell goes on.
    line = tools::TextIn(typed, enc);
  } catch (const tools::TextInputError& e) {
    std::cerr << "kvsql: " << e.what() << "\n";
    return true;
  }
  std::string command, arg, rest;
  SplitDot(line, command, arg, rest);
  std::ostream& out = options.Out();
  // .exit ends the shell just as .quit does.
  if (command == ".quit" || command == ".exit") return false;
  // The output commands are tried first; the server shell uses the same ones.
  if (OutputDotCommand(command, arg, rest, options)) return true;
  if (command == ".tables") {
    for (auto& name : db.TableNames()) out << tools::TextOut(name, enc) << "\n";
  } else if (command == ".schema") {
    // With an argument, only that table is shown; without one, every table. A table that fails to
    // open reports its error, and the rest still print.
    for (auto& name : TablesOf(db, arg))
      WithTable(db, name, enc, [&](TTable& t) {
        out << tools::TextOut(tools::CreateTableSql(*t.Shared(), name), enc);
      });
  } else if (command == ".dump") {
    for (auto& name : TablesOf(db, arg))
      WithTable(db, name, enc, [&](TTable& t) {
        // The CREATE statement and the INSERTs are collected in one string, so they are converted
        // to the output encoding in one call.
        std::ostringstream text;
        text << tools::CreateTableSql(*t.Shared(), name);
        tools::InsertStatements(t, name, text);
        out << tools::TextOut(text.str(), enc);
      });
  } else if (command == ".indexes" && !arg.empty()) {
    WithTable(db, arg, enc, [&](TTable& t) {
      SharedTable& s = *t.Shared();
      IndexFile& ix = s.Index();
      // Slot 0 is printed as the primary index and is always marked unique. Slots 1 up to
      // IndexCount() are printed by their own names.
      for (int slot = 0; slot <= ix.IndexCount(); ++slot) {
        const auto& d = ix.Definition(slot);
        std::string fieldsText;
        for (int i = 0; i < d.KeyFieldCount; ++i) {
          uint16_t num = d.KeyFields[size_t(i)];
          fieldsText +=
              (i ? ", " : "") + (num == kRecordIdFieldNum ? std::string("RecordID")
                                                          : s.Data().Fields()[num - 1u].FieldName);
          if (d.KeyDescendingFields[size_t(i)]) fieldsText += " DESC";
        }
        out << tools::TextOut((slot == 0 ? std::string("<Primary>") : d.IndexName) + " (" +
                                  fieldsText + ")" + (d.KeyUnique || slot == 0 ? " unique" : "") +
                                  (d.KeyCaseInsensitive ? " nocase" : ""),
                              enc)
            << "\n";
      }
    });
  } else if (command == ".read" && !rest.empty()) {
    // The file name comes from rest, so spaces work. The lines run through `read`, which stops at
    // the file's first failing statement; its result does not end the shell.
    std::ifstream in(rest, std::ios::binary);
    if (!in)
      std::cerr << "kvsql: cannot read " << tools::TextOut(rest, enc) << "\n";
    else
      read(in);
  } else if (command == ".import" && !arg.empty()) {
    // The table name is what follows the file name in rest. Example: removing the 8 characters of
    // "data.csv" from "data.csv my table" leaves " my table", which is trimmed to "my table".
    std::string table = rest.substr(std::min(rest.size(), arg.size()));
    table.erase(0, table.find_first_not_of(" \t"));
    if (table.empty()) {
      std::cerr << "usage: .import FILE TABLE\n";
    } else {
      ImportCsv(db, arg, table, options);
    }
  } else if (command == ".verify" && !arg.empty()) {
    try {
      // Opened without SetReadOnly, unlike the commands that only print.
      TTable t(db, arg);
      // Each line the check logs goes to the output before the verdict line.
      t.OnVerifyLog = [&](const std::string& text) { out << tools::TextOut(text, enc) << "\n"; };
      out << (t.VerifyTable() ? "sound\n" : "damaged (kvtable repair mends it)\n");
    } catch (const EngineError& e) {
      std::cerr << tools::TextOut(e.Display(), enc) << "\n";
    }
  } else if (command == ".backup" && !arg.empty()) {
    try {
      // On success the path of the backup file is printed. An engine error prints, and the shell
      // goes on.
      BackupDatabase(db, arg, {}, "kvsql", 6);
      out << tools::TextOut(BackupFilePath(db, arg), enc) << "\n";
    } catch (const EngineError& e) {
      std::cerr << tools::TextOut(e.Display(), enc) << "\n";
    }
  } else if (command == ".passwords") {
    // The header is never encrypted, so this needs no password.
    for (auto& name : db.TableNames()) {
      // The first kDataHeaderSize bytes of each data file are read straight from disk, not through
      // TTable, so the session's passwords play no part. A file shorter than the header shows as
      // unreadable.
      std::ifstream in(db.DataPath(name), std::ios::binary);
      uint8_t header[kDataHeaderSize] = {};
      bool read = bool(in.read(reinterpret_cast<char*>(header), sizeof header));
      std::string state = !read                                       ? "unreadable"
                          : TDataHeader::DecodeFrom(header).Encrypted ? "encrypted"
                                                                      : "not encrypted";
      out << tools::TextOut(name, enc) << "\t" << state << "\n";
    }
  } else if (command == ".plan" && (arg == "on" || arg == "off")) {
    options.plan = arg == "on";
  } else if (command == ".timer" && (arg == "on" || arg == "off")) {
    options.timer = arg == "on";
  } else {
    // .help prints the list alone. Anything not matched above, including a known command with a
    // missing or wrong argument, gets the message and then the list, both on standard error.
    if (command != ".help")
      std::cerr << "kvsql: unknown command or wrong argument: " << typed << "\n";
    std::cerr << kDotHelp;
  }
  // The output is flushed after every command, so a file given by .output already holds the
  // listing.
  out.flush();
  return true;
}

// Whether the collected text ends a statement: a ';' outside quotes and
// comments at its end.
bool StatementComplete(const std::string& text) {
  // Makes one pass that tracks strings, bracketed names and comments, and remembers the last
  // character that lies outside all of them and is not a blank.
  char quote = 0;
  bool lineComment = false, blockComment = false;
  char lastCode = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    char next = i + 1 < text.size() ? text[i + 1] : 0;
    if (lineComment) {
      if (c == '\n') lineComment = false;
    } else if (blockComment) {
      if (c == '*' && next == '/') blockComment = false, ++i;
    } else if (quote) {
      // A doubled quote closes the string and opens it again at once, so strings stay balanced. In
      // SELECT 'it''s'; the scan ends outside quotes with ';' as lastCode.
      if (c == quote)
        quote = 0;
      else if (quote == '[' && c == ']')
        quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '[') {
      quote = '[';
    } else if (c == '-' && next == '-') {
      lineComment = true;
    } else if (c == '/' && next == '*') {
      blockComment = true, ++i;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      // Only characters of code update lastCode. So "SELECT 1; -- done" is complete, while "SELECT
      // ';'" is not, because its ';' is inside quotes and lastCode stays 'T'.
      lastCode = c;
    }
  }
  // An open string or block comment keeps the text incomplete, so the shell reads more lines into
  // it. An open line comment does not.
  return !quote && !blockComment && lastCode == ';';
}

// Runs a script and a dot command on whichever database the shell is on.
struct Shell {
  // run gets the collected statement text and returns false after an error. dot gets a whole line
  // that starts with '.' and returns false to end the shell.
  std::function<bool(const std::string&)> run;
  std::function<bool(const std::string&)> dot;
};

// Reads statements and dot commands line by line: from the terminal with
// line editing and history, or from a pipe or file, where the first error
// ends the run (a script should not go on after a failed step).
int RunLines(const Shell& shell, std::istream* input) {
  // A null input means the terminal, read through readline; any other stream is read with getline.
  const bool terminal = input == nullptr;
  std::string buffer;
  bool ok = true;
  for (;;) {
    std::string line;
    if (terminal) {
      // The continuation prompt shows while a statement is still being collected.
      char* raw = readline(buffer.empty() ? "kvsql> " : "   ...> ");
      // readline gives null at the end of input, for example Ctrl-D on a terminal, which ends the
      // loop like the end of a stream.
      if (!raw) break;
      line = raw;
      std::free(raw);
    } else if (!std::getline(*input, line)) {
      break;
    }
    // A line starting with '.' is a dot command only when no statement is being collected; inside
    // an unfinished statement it is part of the SQL. What a dot command returns never changes ok.
    if (buffer.empty() && line.rfind('.', 0) == 0) {
      if (terminal) add_history(line.c_str());
      if (!shell.dot(line)) break;
      continue;
    }
    buffer += line + "\n";
    if (!StatementComplete(buffer)) continue;
    // A statement of several lines goes into the history as one entry, without its last newline.
    if (terminal) add_history(buffer.substr(0, buffer.size() - 1).c_str());
    // Once a run fails, ok stays false. On a terminal the shell goes on and only the exit status
    // records the failure; from a stream the function returns 1 at once.
    ok = shell.run(buffer) && ok;
    buffer.clear();
    if (!ok && !terminal) return 1;
  }
  // A last statement without its ';'.
  if (buffer.find_first_not_of(" \t\r\n") != std::string::npos) ok = shell.run(buffer) && ok;
  return ok ? 0 : 1;
}

}  // namespace

namespace {

// Reads the arguments in one pass, then works on a server, copies to or from SQLite, or runs SQL
// on a folder. An option given last without its value falls to the final branch and is reported as
// unknown or missing a value.
int Run(int argc, char** argv) {
  std::string dir;
  std::vector<std::string> passwords, scripts;
  std::string server, database, user, userPasswordFile;
  bool create = false;
  std::string toSqlite, fromSqlite;
  Options options;
  // The locale sets the default encoding, and a later --encoding overrides it.
  options.print.encoding = tools::LocaleEncoding();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kSynopsis, stdout);
      std::fputs(kOptions, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("kvsql %s\n", platform::ProgramVersion::Current().Text().c_str());
      return 0;
    } else if (arg == "--server" && i + 1 < argc) {
      server = argv[++i];
    } else if (arg == "--database" && i + 1 < argc) {
      database = argv[++i];
    } else if (arg == "--user" && i + 1 < argc) {
      user = argv[++i];
    } else if (arg == "--user-password-file" && i + 1 < argc) {
      userPasswordFile = argv[++i];
    } else if (arg == "--password" && i + 1 < argc) {
      // Passwords are kept in the order given. The one from KV_PASSWORD is added after the loop,
      // so it comes last.
      passwords.push_back(argv[++i]);
    } else if (arg == "--password-file" && i + 1 < argc) {
      std::optional<std::string> p = tools::PasswordFromFile(argv[++i]);
      if (!p) {
        std::fprintf(stderr, "kvsql: cannot read %s\n", argv[i]);
        return 2;
      }
      passwords.push_back(*p);
    } else if (arg == "-e" && i + 1 < argc) {
      scripts.push_back(argv[++i]);
    } else if (arg == "-f" && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "kvsql: cannot read %s\n", argv[i]);
        return 2;
      }
      // The whole file is read as one script. -e and -f scripts run in the order they appear.
      scripts.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
    } else if (arg == "--plan") {
      options.plan = true;
    } else if (arg == "--encoding" && i + 1 < argc) {
      std::optional<tools::TextEncoding> encoding = tools::ParseEncoding(argv[++i]);
      if (!encoding) {
        std::fprintf(stderr, "kvsql: unknown encoding %s (utf8 or cp1252)\n", argv[i]);
        return Usage();
      }
      options.print.encoding = *encoding;
    } else if (arg == "--mode" && i + 1 < argc) {
      std::optional<tools::OutputMode> mode = tools::ParseOutputMode(argv[++i]);
      if (!mode) {
        std::fprintf(stderr, "kvsql: unknown output mode %s (%s)\n", argv[i],
                     tools::OutputModeNames());
        return Usage();
      }
      options.print.mode = *mode;
    } else if (arg == "--csv") {
      options.print.mode = tools::OutputMode::kCsv;
    } else if (arg == "--json") {
      options.print.mode = tools::OutputMode::kJson;
    } else if (arg == "--table") {
      options.print.mode = tools::OutputMode::kTable;
    } else if (arg == "--to-sqlite" && i + 1 < argc) {
      toSqlite = argv[++i];
    } else if (arg == "--from-sqlite" && i + 1 < argc) {
      fromSqlite = argv[++i];
    } else if (arg == "--create") {
      create = true;
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      if (arg.rfind("-", 0) == 0)
        std::fprintf(stderr, "kvsql: unknown option or missing value: %s\n", arg.c_str());
      else
        std::fprintf(stderr, "kvsql: unexpected argument: %s\n", arg.c_str());
      return Usage();
    }
  }
  if (auto p = tools::PasswordFromEnvironment()) passwords.push_back(*p);
  if (!server.empty()) {
    // All three server options are needed. If one is missing the run ends with usage status 2, and
    // the folder argument and the SQLite options play no part on a server.
    if (database.empty() || user.empty() || userPasswordFile.empty()) return Usage();
    std::optional<std::string> userPassword = tools::PasswordFromFile(userPasswordFile);
    if (!userPassword) {
      std::fprintf(stderr, "kvsql: cannot read %s\n", userPasswordFile.c_str());
      return 2;
    }
    remote::RemoteSettings settings;
    // The text is split at its last colon, so "::1:5000" gives host "::1" and service "5000".
    // Without a colon the whole text is the host, and RemoteService is not set.
    size_t colon = server.rfind(':');
    settings.RemoteHost = server.substr(0, colon);
    if (colon != std::string::npos) settings.RemoteService = server.substr(colon + 1);
    settings.RemoteUser = user;
    settings.RemotePassword = *userPassword;
    try {
      remote::RemoteSession session(settings);
      remote::RemoteDatabase db(session);
      // Table passwords are added before the database is opened.
      for (auto& p : passwords) db.AddPassword(p);
      db.Open(database);
      Shell shell{[&](const std::string& text) {
                    bool ok = RunRemoteScript(db, text, options);
                    EndOnce(options);
                    return ok;
                  },
                  [&](const std::string& typed) {
                    std::string line;
                    try {
                      line = tools::TextIn(typed, options.print.encoding);
                    } catch (const tools::TextInputError& e) {
                      std::cerr << "kvsql: " << e.what() << "\n";
                      return true;
                    }
                    std::string command, arg, rest;
                    SplitDot(line, command, arg, rest);
                    if (command == ".quit" || command == ".exit") return false;
                    if (OutputDotCommand(command, arg, rest, options)) return true;
                    if (command == ".tables") {
                      for (auto& name : db.TableNames())
                        options.Out() << tools::TextOut(name, options.print.encoding) << "\n";
                    } else {
                      if (command != ".help")
                        std::cerr << "kvsql: unknown command or wrong argument: " << typed << "\n";
                      std::cerr << kDotHelp
                                << "(on a server: .tables, .mode, .headers, .nullvalue, .blob, "
                                   ".output, .once, .quit)\n";
                    }
                    return true;
                  }};
      // With no -e or -f, a terminal gets the interactive shell. Any other standard input is read
      // as a script that stops at its first error.
      if (scripts.empty()) return RunLines(shell, isatty(STDIN_FILENO) ? nullptr : &std::cin);
      // A failing script ends the run with status 1, and later scripts do not run.
      for (auto& text : scripts)
        if (!RunRemoteScript(db, text, options)) return 1;
    } catch (const EngineError& e) {
      std::cerr << tools::TextOut(e.Display(), options.print.encoding) << "\n";
      return 1;
    }
    return 0;
  }
  // Only the folder mode needs DIR.
  if (dir.empty()) return Usage();
  // The engine would only say that the first table it looks for is missing.
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    // Something at the path that is not a folder is an error, even with --create.
    if (std::filesystem::exists(dir, ec)) {
      std::fprintf(stderr, "kvsql: %s is not a folder\n", dir.c_str());
      return 1;
    }
    if (!create) {
      std::fprintf(stderr, "kvsql: folder %s does not exist (use --create to make it)\n",
                   dir.c_str());
      return 1;
    }
    // create_directories may also return false when it made nothing, so only a set error code
    // counts as failure.
    if (!std::filesystem::create_directories(dir, ec) && ec) {
      std::fprintf(stderr, "kvsql: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
      return 1;
    }
  }
  try {
    Session session("kvsql");
    for (auto& p : passwords) session.AddPassword(p);
    Database& db = session.OpenDatabase("kvsql", dir);
    // When a copy option is given, only the copy runs and no -e or -f script does. If both options
    // are given, only --to-sqlite runs.
    if (!toSqlite.empty() || !fromSqlite.empty()) {
      // A progress line for a person watching; nothing when it is a log.
      bool terminal = isatty(STDERR_FILENO);
      tools::CopyProgress progress = [&](const std::string& table, uint64_t rows) {
        // "\r" returns to the start of the line and "\033[K" clears the rest of it, so each new
        // count overwrites the last one.
        if (terminal)
          std::cerr << "\r" << tools::TextOut(table, options.print.encoding) << ": " << rows
                    << " rows\033[K" << std::flush;
      };
      if (!toSqlite.empty()) {
        uint64_t rows = tools::CopyToSqlite(db, toSqlite, progress);
        if (terminal) std::cerr << "\r\033[K";
        std::cout << rows << " rows of " << db.TableNames().size() << " tables copied to "
                  << toSqlite << "\n";
      } else {
        uint64_t rows = tools::CopyFromSqlite(db, fromSqlite, progress);
        if (terminal) std::cerr << "\r\033[K";
        std::cout << rows << " rows copied from " << fromSqlite << "\n";
      }
      return 0;
    }
    if (scripts.empty()) {
      // read is declared before the shell and assigned after it. The dot lambda captures it by
      // reference, so .read sees that assignment, and read runs the same shell, so a file may use
      // .read itself.
      std::function<bool(std::istream&)> read;
      Shell shell{[&](const std::string& text) {
                    bool ok = RunScript(db, text, options);
                    EndOnce(options);
                    return ok;
                  },
                  [&](const std::string& line) { return DotCommand(db, line, options, read); }};
      read = [&](std::istream& in) { return RunLines(shell, &in) == 0; };
      return RunLines(shell, isatty(STDIN_FILENO) ? nullptr : &std::cin);
    }
    // -e and -f scripts run without dot commands or EndOnce. The first failing one ends the run
    // with status 1.
    for (auto& text : scripts)
      if (!RunScript(db, text, options)) return 1;
  } catch (const EngineError& e) {
    std::cerr << tools::TextOut(e.Display(), options.print.encoding) << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "kvsql: " << e.what() << "\n";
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
    // The message goes to standard error with the program name, and the status is 1, the same as
    // for a failed statement.
    std::fprintf(stderr, "%s: %s\n", "kvsql", e.what());
    return 1;
  }
}
