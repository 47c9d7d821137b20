// kvsql and kvtable as a person or a script runs them: real processes,
// their output and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "test_dir.h"

namespace {

struct ProcessResult {
  std::string out;
  int status;
};

// Runs a command line (arguments already quoted) and captures standard output.
ProcessResult Capture(const std::string& command) {
  ProcessResult r;
  FILE* p = popen(command.c_str(), "r");
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

const std::string kBin = KV_BIN_DIR;

TEST(KvsqlTest, RunsStatementsAndPrintsRowsInTheDumpForm) {
  kvtest::TestDir dir;
  std::string kvsql = kBin + "/kvsql " + dir.Path();
  ProcessResult create = Capture(
      kvsql +
      " -e \"create table t (id autoinc, place varchar(20), price integer, primary key (id) "
      "encrypted with 'geheim'); insert into t (place, price) values ('Delft', 10); "
      "insert into t (place, price) values (NULL, 5)\" --password geheim");
  EXPECT_EQ(create.status, 0);
  EXPECT_EQ(create.out, "0 rows affected\n1 rows affected\n1 rows affected\n");

  ProcessResult rows =
      Capture(kvsql + " --password geheim -e \"select place, price from t order by price\"");
  EXPECT_EQ(rows.status, 0);
  EXPECT_EQ(rows.out, "place\tprice\n\\N\t5\nDelft\t10\n");
  // kvtable prints the same rows the same way.
  ProcessResult dump = Capture(kBin + "/kvtable dump " + dir.Path() + " t --password geheim");
  EXPECT_EQ(dump.out, "id\tplace\tprice\n1\tDelft\t10\n2\t\\N\t5\n");

  ProcessResult bad = Capture(kvsql + " --password geheim -e \"select * from t where\" 2>&1");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out.rfind("Engine Error # 11949 SQL parsing error - Missing ", 0), 0u) << bad.out;
  ProcessResult locked = Capture(kvsql + " -e \"select * from t\" 2>&1");
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.out,
            "Engine Error # 10498 Insufficient rights to the table 't', a password is required\n");

  // The password can stay out of the process list: from the environment or
  // from a file.
  ProcessResult fromEnvironment =
      Capture("KV_PASSWORD=geheim " + kvsql + " -e \"select count(*) from t\"");
  EXPECT_EQ(fromEnvironment.status, 0);
  EXPECT_EQ(fromEnvironment.out, "Expr1\n2\n");
  std::string file = dir.Path() + "/password.txt";
  FILE* f = std::fopen(file.c_str(), "w");
  std::fputs("geheim\n", f);
  std::fclose(f);
  ProcessResult fromFile =
      Capture(kBin + "/kvtable dump " + dir.Path() + " t --password-file " + file);
  EXPECT_EQ(fromFile.out, dump.out);
  EXPECT_EQ(Capture(kvsql + " --password-file " + dir.Path() + "/none.txt 2>&1").status, 2);
}

// A statement asking for huge texts ends the run with an error and status
// 1: the size check refuses what no memory could hold, and memory that runs
// out anyway is reported, not an abort.
TEST(KvsqlTest, HugeResultsAreErrorsNotCrashes) {
  kvtest::TestDir dir;
  std::string kvsql = kBin + "/kvsql " + dir.Path();
  ASSERT_EQ(Capture(kvsql + " -e \"create table t (a integer); insert into t values (1)\"").status,
            0);
  ProcessResult huge =
      Capture(kvsql + " -e \"select repeat('abcd', 4611686018427387904) from t\" 2>&1");
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.out,
            "Engine Error # 11950 SQL execution error - REPEAT result longer than 67108864 "
            "bytes\n");
  ProcessResult empty =
      Capture(kvsql + " -e \"select length(repeat('', 9223372036854775807)) from t\"");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "Expr1\n0\n");
#if !defined(__SANITIZE_ADDRESS__)
  // 60 MB of text within a 60 MB address space (the sanitizer needs far
  // more address space than that to run at all).
  ProcessResult starved = Capture("ulimit -v 60000; " + kvsql +
                                  " -e \"select length(repeat('x', 60000000)) from t\" 2>&1");
  EXPECT_EQ(starved.status, 1);
  EXPECT_EQ(starved.out, "kvsql: std::bad_alloc\n");
#endif
}

// Every tool answers --help on standard output with status 0 and names its
// options there; --version prints the program's version; a wrong option is
// a usage error with status 2 and the usage on standard error only.
TEST(ToolsTest, HelpVersionAndUsageErrors) {
  struct Tool {
    std::string name;
    std::vector<std::string> options;  // each must appear in the help
  };
  std::vector<Tool> tools = {
      {"kvsql", {"-e SQL", "-f FILE", "--password-file", "--create", "--server", "--plan"}},
      {"kvtable", {"info", "dump", "verify", "repair", "--index", "--password-file"}},
      {"kvdemo", {"--objects", "--seed", "--damage", "--no-password"}},
      {"kvserver", {"--config", "--listen", "--database", "--hash-password"}},
  };
#ifdef KV_HAVE_VIEWER
  tools.push_back({"karvelin-viewer", {"FOLDER", "-l"}});
#endif
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.name);
    std::string bin = kBin + "/" + tool.name;
    ProcessResult help = Capture(bin + " --help 2>/dev/null");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: " + tool.name, 0), 0u) << help.out;
    for (const std::string& option : tool.options)
      EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_NE(help.out.find("--version"), std::string::npos);

    ProcessResult version = Capture(bin + " --version 2>/dev/null");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, tool.name + " " + KV_VERSION_TEXT + "\n");

    if (tool.name == "karvelin-viewer") continue;  // takes Qt's options as well
    ProcessResult wrong = Capture(bin + " --no-such-option 2>&1 >/dev/null");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.out.find("usage: " + tool.name), std::string::npos) << wrong.out;
    EXPECT_EQ(Capture(bin + " --no-such-option 2>/dev/null").out, "");
  }
}

// A mistyped folder is named as such instead of as a missing table, and
// --create makes it.
TEST(KvsqlTest, MissingFolderIsAnErrorUnlessCreated) {
  kvtest::TestDir dir;
  std::string folder = dir.Path() + "/new/db";
  ProcessResult missing =
      Capture(kBin + "/kvsql " + folder + " -e \"create table t (a integer)\" 2>&1");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "kvsql: folder " + folder + " does not exist (use --create to make it)\n");
  ProcessResult created = Capture(kBin + "/kvsql --create " + folder +
                                  " -e \"create table t (a integer); insert into t values (7)\"");
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(Capture(kBin + "/kvsql " + folder + " -e \"select a from t\"").out, "a\n7\n");
  EXPECT_EQ(Capture(kBin + "/kvtable dump " + dir.Path() + "/none t 2>&1").out,
            "kvtable: folder " + dir.Path() + "/none does not exist\n");
}

}  // namespace
