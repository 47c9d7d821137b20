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
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_result_set.h"
#include "storage/remote/remote_session.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/parser.h"
#include "tools/dataset_dump.h"
#include "tools/password_options.h"
#include "tools/result_printer.h"
#include "tools/text_encoding.h"

namespace {

using namespace kv;

struct Options {
  bool plan = false;
  bool timer = false;
  tools::PrintSettings print;
  // Where results go: standard output, or the file of .output or .once
  // (only for the next statement with .once).
  std::unique_ptr<std::ofstream> file;
  bool once = false;

  std::ostream& Out() const { return file ? *file : std::cout; }
  // The settings of one result: table and box fit the terminal's width.
  tools::PrintSettings ForResult() const {
    tools::PrintSettings s = print;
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

int Usage() {
  std::fputs(kSynopsis, stderr);
  std::fputs("Try 'kvsql --help' for more information.\n", stderr);
  return 2;
}

// The same on a server: the rows of each SELECT come back in blocks.
bool RunRemoteScript(remote::RemoteDatabase& db, const std::string& text, const Options& options) {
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
    options.Out().flush();
    std::cerr << tools::TextOut(e.Display(), options.print.encoding) << "\n";
    return false;
  } catch (const remote::SilentAbort&) {
    return false;
  } catch (const tools::TextInputError& e) {
    std::cerr << "kvsql: " << e.what() << "\n";
    return false;
  }
}

// Runs every statement of `text`; false after the first error.
bool RunScript(Database& db, const std::string& text, const Options& options) {
  try {
    sql::Parser parser(tools::TextIn(text, options.print.encoding));
    auto statements = parser.ParseScript();
    for (auto& statement : statements) {
      auto started = std::chrono::steady_clock::now();
      sql::StatementResult r = sql::Executor(db).ExecuteStatement(*statement, {}, {});
      // The plan goes to standard error so the rows stay in the dump form.
      if (options.plan && !r.plan.empty())
        std::cerr << tools::TextOut(r.plan, options.print.encoding)
                  << (r.plan.back() == '\n' ? "" : "\n");
      if (r.result) {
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

void PrintSchema(Database& db, const std::string& name, tools::TextEncoding encoding) {
  std::ostringstream out;
  try {
    TTable t(db, name);
    t.SetReadOnly(true);
    t.Open();
    SharedTable& s = *t.Shared();
    out << "CREATE TABLE " << sql::QuoteName(name) << " (\n";
    for (auto& f : s.Data().Fields()) {
      out << "  " << sql::QuoteName(f.FieldName) << " " << SqlTypeName(f);
      if (f.Required) out << " NOT NULL";
      out << ",\n";
    }
    IndexFile& ix = s.Index();
    auto fieldList = [&](int slot) {
      const auto& d = ix.Definition(slot);
      std::string out;
      for (int i = 0; i < d.KeyFieldCount; ++i) {
        uint16_t num = d.KeyFields[size_t(i)];
        if (i) out += ", ";
        out += num == kRecordIdFieldNum ? std::string("RecordID")
                                        : sql::QuoteName(s.Data().Fields()[num - 1u].FieldName);
        if (d.KeyDescendingFields[size_t(i)]) out += " DESC";
      }
      return out;
    };
    out << "  " << (ix.Definition(0).KeyCaseInsensitive ? "NOCASE " : "") << "PRIMARY KEY ("
        << fieldList(0) << ")\n);\n";
    for (int slot = 1; slot <= ix.IndexCount(); ++slot) {
      const auto& d = ix.Definition(slot);
      out << "CREATE " << (d.KeyUnique ? "UNIQUE " : "") << (d.KeyCaseInsensitive ? "NOCASE " : "")
          << "INDEX " << sql::QuoteName(d.IndexName) << " ON " << sql::QuoteName(name) << " ("
          << fieldList(slot) << ");\n";
    }
  } catch (const EngineError& e) {
    std::cerr << tools::TextOut(e.Display(), encoding) << "\n";
    return;
  } catch (const std::exception& e) {
    std::cerr << "kvsql: " << e.what() << "\n";
    return;
  }
  std::cout << tools::TextOut(out.str(), encoding);
  std::cout.flush();
}

const char kDotHelp[] =
    ".tables                 the tables of the database\n"
    ".schema TABLE           the CREATE statements of a table (folders only)\n"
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
  auto openFile = [&](bool once) {
    auto file = std::make_unique<std::ofstream>(rest, std::ios::binary | std::ios::trunc);
    if (!*file) {
      std::cerr << "kvsql: cannot write " << tools::TextOut(rest, options.print.encoding) << "\n";
      return;
    }
    options.file = std::move(file);
    options.once = once;
  };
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
    options.file.reset();
    options.once = false;
    if (!rest.empty()) openFile(false);
  } else if (command == ".once" && !rest.empty()) {
    openFile(true);
  } else {
    return false;
  }
  return true;
}

// After a statement: .once applies to one only.
void EndOnce(Options& options) {
  if (options.once) {
    options.file.reset();
    options.once = false;
  }
}

// Splits a dot command line: the command, its first word, and everything
// after the command (a file name or a null text may hold spaces).
void SplitDot(const std::string& line, std::string& command, std::string& arg, std::string& rest) {
  std::istringstream in(line);
  in >> command >> arg;
  size_t start = line.find_first_not_of(" \t", command.size());
  rest = start == std::string::npos ? "" : line.substr(start);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
    rest.pop_back();
}

// A dot command of the shell; false when the shell should end.
bool DotCommand(Database& db, const std::string& typed, Options& options) {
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
  } else if (command == ".schema" && !arg.empty()) {
    PrintSchema(db, arg, options.print.encoding);
  } else if (command == ".plan" && (arg == "on" || arg == "off")) {
    options.plan = arg == "on";
  } else if (command == ".timer" && (arg == "on" || arg == "off")) {
    options.timer = arg == "on";
  } else {
    if (command != ".help")
      std::cerr << "kvsql: unknown command or wrong argument: " << typed << "\n";
    std::cerr << kDotHelp;
  }
  return true;
}

// Whether the collected text ends a statement: a ';' outside quotes and
// comments at its end.
bool StatementComplete(const std::string& text) {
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
      lastCode = c;
    }
  }
  return !quote && !blockComment && lastCode == ';';
}

// Runs a script and a dot command on whichever database the shell is on.
struct Shell {
  std::function<bool(const std::string&)> run;
  std::function<bool(const std::string&)> dot;
};

// Reads statements and dot commands line by line: from the terminal with
// line editing and history, or from a pipe or file, where the first error
// ends the run (a script should not go on after a failed step).
int Interactive(const Shell& shell, bool terminal) {
  std::string buffer;
  bool ok = true;
  for (;;) {
    std::string line;
    if (terminal) {
      char* raw = readline(buffer.empty() ? "kvsql> " : "   ...> ");
      if (!raw) break;
      line = raw;
      std::free(raw);
    } else if (!std::getline(std::cin, line)) {
      break;
    }
    if (buffer.empty() && line.rfind('.', 0) == 0) {
      if (terminal) add_history(line.c_str());
      if (!shell.dot(line)) break;
      continue;
    }
    buffer += line + "\n";
    if (!StatementComplete(buffer)) continue;
    if (terminal) add_history(buffer.substr(0, buffer.size() - 1).c_str());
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

int Run(int argc, char** argv) {
  std::string dir;
  std::vector<std::string> passwords, scripts;
  std::string server, database, user, userPasswordFile;
  bool create = false;
  Options options;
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
    if (database.empty() || user.empty() || userPasswordFile.empty()) return Usage();
    std::optional<std::string> userPassword = tools::PasswordFromFile(userPasswordFile);
    if (!userPassword) {
      std::fprintf(stderr, "kvsql: cannot read %s\n", userPasswordFile.c_str());
      return 2;
    }
    remote::RemoteSettings settings;
    size_t colon = server.rfind(':');
    settings.RemoteHost = server.substr(0, colon);
    if (colon != std::string::npos) settings.RemoteService = server.substr(colon + 1);
    settings.RemoteUser = user;
    settings.RemotePassword = *userPassword;
    try {
      remote::RemoteSession session(settings);
      remote::RemoteDatabase db(session);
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
                      std::cerr << kDotHelp << "(on a server: no .schema, .plan or .timer)\n";
                    }
                    return true;
                  }};
      if (scripts.empty()) return Interactive(shell, isatty(STDIN_FILENO));
      for (auto& text : scripts)
        if (!RunRemoteScript(db, text, options)) return 1;
    } catch (const EngineError& e) {
      std::cerr << tools::TextOut(e.Display(), options.print.encoding) << "\n";
      return 1;
    }
    return 0;
  }
  if (dir.empty()) return Usage();
  // The engine would only say that the first table it looks for is missing.
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    if (std::filesystem::exists(dir, ec)) {
      std::fprintf(stderr, "kvsql: %s is not a folder\n", dir.c_str());
      return 1;
    }
    if (!create) {
      std::fprintf(stderr, "kvsql: folder %s does not exist (use --create to make it)\n",
                   dir.c_str());
      return 1;
    }
    if (!std::filesystem::create_directories(dir, ec) && ec) {
      std::fprintf(stderr, "kvsql: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
      return 1;
    }
  }
  try {
    Session session("kvsql");
    for (auto& p : passwords) session.AddPassword(p);
    Database& db = session.OpenDatabase("kvsql", dir);
    if (scripts.empty()) {
      Shell shell{[&](const std::string& text) {
                    bool ok = RunScript(db, text, options);
                    EndOnce(options);
                    return ok;
                  },
                  [&](const std::string& line) { return DotCommand(db, line, options); }};
      return Interactive(shell, isatty(STDIN_FILENO));
    }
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
    std::fprintf(stderr, "%s: %s\n", "kvsql", e.what());
    return 1;
  }
}
