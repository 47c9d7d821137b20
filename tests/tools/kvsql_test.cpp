// kvsql and kvtable as a person or a script runs them: real processes,
// their output and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "storage/dataset/table.h"
#include "storage/engine/session.h"
#include "test_dir.h"
#include "tools/result_printer.h"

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

void WriteFile(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// UTF-8 of one code point.
std::string Utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

// Every Windows-1252 character goes in as UTF-8 and comes out as the same
// UTF-8, stored as its one Windows-1252 byte; cp1252 passes the bytes as
// they are. The C locale counts as UTF-8.
TEST(KvsqlTest, TextIsUtf8BothWaysForEveryWindows1252Character) {
  // The code points of bytes 0x80-0x9F; the five the code page leaves
  // undefined are the C1 controls of the same number.
  const char32_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                             0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string utf8, raw, literal;
  for (int b = 0x20; b <= 0xFF; ++b) {
    char32_t cp = b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char32_t(b);
    utf8 += Utf8(cp);
    raw += char(b);
    literal += b == '\'' ? "''" : Utf8(cp);
  }
  auto escaped = [](std::string s) {  // the dump form's one escape in this range
    std::string out;
    for (char c : s) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  };
  kvtest::TestDir dir;
  std::string kvsql = "LC_ALL=C " + kBin + "/kvsql " + dir.Path();
  WriteFile(dir.File("insert.sql"),
            "create table t (s varchar(250)); insert into t values ('" + literal + "');");
  ASSERT_EQ(Capture(kvsql + " -f " + dir.File("insert.sql")).status, 0);
  EXPECT_EQ(Capture(kvsql + " -e \"select s from t\"").out, "s\n" + escaped(utf8) + "\n");
  EXPECT_EQ(Capture(kvsql + " --encoding cp1252 -e \"select s from t\"").out,
            "s\n" + escaped(raw) + "\n");
  // Standard input too, and a WHERE on the converted text finds the row.
  WriteFile(dir.File("count.sql"), "select count(*) as n from t where s = '" + literal + "'");
  EXPECT_EQ(Capture(kvsql + " < " + dir.File("count.sql")).out, "n\n1\n");
  EXPECT_EQ(Capture(kBin + "/kvtable dump " + dir.Path() + " t").out, "s\n" + escaped(utf8) + "\n");
}

// A character the tables cannot hold, or bytes that are not UTF-8, stop the
// statement with an error naming it instead of storing a '?'.
TEST(KvsqlTest, TextTheTablesCannotHoldIsAnError) {
  kvtest::TestDir dir;
  std::string kvsql = "LC_ALL=C " + kBin + "/kvsql " + dir.Path();
  ASSERT_EQ(Capture(kvsql + " -e \"create table t (s varchar(20))\"").status, 0);
  struct Case {
    std::string text, message;
  } cases[] = {
      {Utf8(0x20B9), "the character U+20B9 cannot be stored: the tables hold Windows-1252 text"},
      {"a" + Utf8(0x0411),
       "the character U+0411 cannot be stored: the tables hold Windows-1252 text"},
      {"\xFF", "the input is not UTF-8 (byte 0xFF); use --encoding cp1252 for Windows-1252 text"},
      {"\xC0\xA7",
       "the input is not UTF-8 (byte 0xC0); use --encoding cp1252 for Windows-1252 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    WriteFile(dir.File("in.sql"), "insert into t values ('" + c.text + "')");
    ProcessResult r = Capture(kvsql + " -f " + dir.File("in.sql") + " 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "kvsql: " + c.message + "\n");
  }
  EXPECT_EQ(Capture(kvsql + " -e \"select count(*) as n from t\"").out, "n\n0\n");
  // Raw bytes are taken as they are.
  WriteFile(dir.File("in.sql"), "insert into t values ('\xFF')");
  EXPECT_EQ(Capture(kvsql + " --encoding cp1252 -f " + dir.File("in.sql")).status, 0);
  EXPECT_EQ(Capture(kvsql + " -e \"select s from t\"").out, "s\n" + Utf8(0xFF) + "\n");
}

// One small table with a NULL, a quote, a line break, a tab, a comma and a
// euro sign, a BLOB and a BYTES value, printed in every output mode.
class OutputModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvsql_ = "LC_ALL=C " + kBin + "/kvsql " + dir_.Path();
    ASSERT_EQ(
        Capture(kvsql_ +
                " -e \"create table t (id integer, name varchar(30), price float, note memo, "
                "pic blob, k bytes(2), ok boolean); insert into t values (1, 'say \\\"hi\\\"', "
                "10.5, 'a'+#10+'b'+#9+'c', 'abcd', 'AZ', true); insert into t (id, note, ok) "
                "values (2, '" +
                Utf8(0x20AC) + " 5,00', false)\"")
            .status,
        0);
  }
  ProcessResult Select(const std::string& options, const std::string& input = "") {
    std::string command = kvsql_ + " " + options;
    if (input.empty()) return Capture(command + " -e \"select * from t order by id\"");
    WriteFile(dir_.File("in.txt"), input);
    return Capture(command + " < " + dir_.File("in.txt"));
  }
  kvtest::TestDir dir_;
  std::string kvsql_;
};

TEST_F(OutputModesTest, EachModePrintsTheTable) {
  const std::string euro = Utf8(0x20AC);
  struct Case {
    std::string mode, expected;
  } cases[] = {
      {"dump",
       "id\tname\tprice\tnote\tpic\tk\tok\n"
       "1\tsay \"hi\"\t10.5\ta\\nb\\tc\tmd5:e2fc714c4727ee9395f324cd2e7f331f\tAZ\ttrue\n"
       "2\t\\N\t\\N\t" +
           euro + " 5,00\t\\N\t\\N\tfalse\n"},
      {"tsv",
       "id\tname\tprice\tnote\tpic\tk\tok\n"
       "1\tsay \"hi\"\t10.5\ta\\nb\\tc\t<BLOB 4 bytes>\t415a\ttrue\n"
       "2\t\t\t" +
           euro + " 5,00\t\t\tfalse\n"},
      {"csv",
       "id,name,price,note,pic,k,ok\n"
       "1,\"say \"\"hi\"\"\",10.5,\"a\nb\tc\",<BLOB 4 bytes>,415a,true\n"
       "2,,,\"" +
           euro + " 5,00\",,,false\n"},
      {"table",
       "+----+----------+-------+---------+----------------+------+-------+\n"
       "| id | name     | price | note    | pic            | k    | ok    |\n"
       "+----+----------+-------+---------+----------------+------+-------+\n"
       "|  1 | say \"hi\" |  10.5 | a\\nb\\tc | <BLOB 4 bytes> | 415a | true  |\n"
       "|  2 |          |       | " +
           euro +
           " 5,00  |                |      | false |\n"
           "+----+----------+-------+---------+----------------+------+-------+\n"},
      {"line",
       "   id = 1\n name = say \"hi\"\nprice = 10.5\n note = a\nb\tc\n  pic = <BLOB 4 bytes>\n"
       "    k = 415a\n   ok = true\n\n"
       "   id = 2\n name = \nprice = \n note = " +
           euro + " 5,00\n  pic = \n    k = \n   ok = false\n"},
      {"json",
       "[{\"id\":1,\"name\":\"say \\\"hi\\\"\",\"price\":10.5,\"note\":\"a\\nb\\tc\","
       "\"pic\":\"<BLOB 4 bytes>\",\"k\":\"415a\",\"ok\":true},\n"
       "{\"id\":2,\"name\":null,\"price\":null,\"note\":\"" +
           euro +
           " 5,00\",\"pic\":null,"
           "\"k\":null,\"ok\":false}]\n"},
      {"markdown",
       "| id  | name     | price | note        | pic            | k    | ok    |\n"
       "| --: | -------- | ----: | ----------- | -------------- | ---- | ----- |\n"
       "|   1 | say \"hi\" |  10.5 | a<br>b    c | <BLOB 4 bytes> | 415a | true  |\n"
       "|   2 |          |       | " +
           euro + " 5,00      |                |      | false |\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ProcessResult r = Select("--mode " + c.mode);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected);
  }
  // The box is the table's layout in box-drawing lines.
  std::string box = Select("--mode box").out;
  EXPECT_EQ(box.rfind("\u250c\u2500\u2500\u2500\u2500\u252c", 0), 0u) << box;
  EXPECT_NE(box.find("\u2502  2 \u2502          \u2502"), std::string::npos) << box;
  // The dump mode is kvtable dump's form; kvtable prints the other modes too.
  EXPECT_EQ(Capture(kvsql_ + " -e \"select * from t\"").out,
            Capture("LC_ALL=C " + kBin + "/kvtable dump " + dir_.Path() + " t").out);
  EXPECT_EQ(Capture("LC_ALL=C " + kBin + "/kvtable dump " + dir_.Path() + " t --csv").out,
            cases[2].expected);
}

// CSV and JSON as a standard reader and a JSON parser see them.
TEST_F(OutputModesTest, CsvAndJsonParseBack) {
  const std::string euro = Utf8(0x20AC);
  const std::string rows =
      "[[\"1\", \"say \\\"hi\\\"\", \"10.5\", \"a\\nb\\tc\", "
      "\"<BLOB 4 bytes>\", \"415a\", \"true\"], [\"2\", \"\", \"\", \"\\u20ac 5,00\", "
      "\"\", \"\", \"false\"]]\n";
  WriteFile(dir_.File("out.csv"), Select("--csv").out);
  EXPECT_EQ(Capture("python3 -c 'import csv, json, sys; r = list(csv.reader(open(sys.argv[1], "
                    "newline=\"\", encoding=\"utf-8\"))); print(json.dumps(r[1:]))' " +
                    dir_.File("out.csv"))
                .out,
            rows);
  // NULL is null, numbers and booleans keep their type; also with raw
  // Windows-1252 output, whose JSON escapes what is not ASCII.
  for (std::string options : {"--json", "--json --encoding cp1252"}) {
    SCOPED_TRACE(options);
    WriteFile(dir_.File("out.json"), Select(options).out);
    EXPECT_EQ(
        Capture("python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1], "
                "encoding=\"utf-8\")), sort_keys=True))' " +
                dir_.File("out.json"))
            .out,
        "[{\"id\": 1, \"k\": \"415a\", \"name\": \"say \\\"hi\\\"\", \"note\": \"a\\nb\\tc\", "
        "\"ok\": true, \"pic\": \"<BLOB 4 bytes>\", \"price\": 10.5}, {\"id\": 2, \"k\": null, "
        "\"name\": null, \"note\": \"\\u20ac 5,00\", \"ok\": false, \"pic\": null, \"price\": "
        "null}]\n");
  }
}

// The dot commands that set the output, from a script on standard input.
TEST_F(OutputModesTest, DotCommandsSetTheOutput) {
  std::string once = dir_.File("once.txt"), output = dir_.File("output.txt");
  ProcessResult r = Select("",
                           ".mode csv\n.headers off\n.nullvalue NULL\n.blob hex\n"
                           "select id, name, pic from t order by id;\n"
                           ".once " +
                               once +
                               "\nselect id from t where id = 1;\n"
                               "select id from t where id = 2;\n"
                               ".output " +
                               output +
                               "\n.mode line\nselect id from t where id = 1;\n"
                               ".output\n.mode nosuchmode\nselect 3 as n from t where id = 1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1,\"say \"\"hi\"\"\",61626364\n2,NULL,NULL\n2\nn = 3\n");
  EXPECT_EQ(Capture("cat " + once).out, "1\n");
  EXPECT_EQ(Capture("cat " + output).out, "id = 1\n");
  // In a script, the first failing statement ends the run.
  ProcessResult failed = Select("", "select nothere from t;\nselect 1 as n from t;\n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
}

// .dump writes SQL that recreates a table with every field type, its
// indexes and its rows, odd bytes included; fed into a new folder it gives
// the same records. .import reads CSV back; .passwords tells which tables
// are encrypted without a password.
TEST(KvsqlTest, DumpReadAndImportRecreateTables) {
  kvtest::TestDir dir;
  std::string from = "LC_ALL=C " + kBin + "/kvsql " + dir.Path() + "/a";
  std::string to = "LC_ALL=C " + kBin + "/kvsql " + dir.Path() + "/b";
  WriteFile(
      dir.File("make.sql"),
      "create table every (id autoinc, s varchar(20), c char(3), w widechar(5), "
      "si smallint, wo word, i integer, li largeint, f float, m money, d decimal(20,4), "
      "b boolean, dt date, tm time, ts timestamp, byt bytes(3), vb varbytes(5), g guid, "
      "me memo, bl blob, gr graphic, primary key (id));\n"
      "create unique nocase index bys on every (s, i desc);\n"
      "insert into every (s, c, w, si, wo, i, li, f, m, d, b, dt, tm, ts, byt, vb, g, me, bl, gr) "
      "values ('it''s " +
          Utf8(0x20AC) + "', 'abc', 'w" + Utf8(0xE9) +
          "', -7, 65535, "
          "-2147483648, 9007199254740993, 0.1, 12.5, '1234567890123456.0001', true, "
          "'2024-02-29', '23:59:58.999', '1999-12-31 00:00:00.001', 'A'+#0+'B', #1+#2, "
          "'{12345678-1234-1234-1234-123456789ABC}', 'one'+#13+#10+'two'+#9+'\\', "
          "#0+#255+'x', #137+'PNG');\n"
          "insert into every (s) values (' lead');\n"
          "insert into every (i) values (1);\n"
          // Thousands of line breaks: a picture's worth of parts in one literal.
          "insert into every (bl, me) values (repeat('a'+#10, 3000), repeat(#13+'b', 3000));\n");
  ASSERT_EQ(Capture(from + " --create -f " + dir.File("make.sql")).status, 0);
  ProcessResult dumped = Capture("printf '.dump\\n' | " + from);
  ASSERT_EQ(dumped.status, 0);
  WriteFile(dir.File("dump.sql"), dumped.out);
  ProcessResult read =
      Capture("printf '.read " + dir.File("dump.sql") + "\\n' | " + to + " --create 2>&1");
  EXPECT_EQ(read.status, 0) << read.out;
  std::string kvtable = "LC_ALL=C " + kBin + "/kvtable dump " + dir.Path();
  ProcessResult original = Capture(kvtable + "/a every");
  EXPECT_EQ(Capture(kvtable + "/b every").out, original.out) << dumped.out;
  EXPECT_NE(original.out.find("md5:"), std::string::npos);
  EXPECT_EQ(Capture("printf '.indexes every\\n' | " + to).out,
            "<Primary> (id) unique\nbys (s, i DESC) unique nocase\n");

  // CSV out and in again: the same rows but for the types CSV cannot carry.
  ASSERT_EQ(Capture(to + " -e \"create table plain (n integer, t varchar(20), x float)\"").status,
            0);
  WriteFile(dir.File("rows.csv"), "n,t,x\n1,\"a,\"\"b\"\"\",2.5\n2,,\n3," + Utf8(0x20AC) + ",-1\n");
  ProcessResult imported =
      Capture("printf '.import " + dir.File("rows.csv") + " plain\\n' | " + to);
  EXPECT_EQ(imported.out, "3 rows imported\n");
  EXPECT_EQ(Capture(to + " --csv -e \"select * from plain\"").out,
            "n,t,x\n1,\"a,\"\"b\"\"\",2.5\n2,,\n3," + Utf8(0x20AC) + ",-1\n");
  // A bad line leaves the table as it was.
  WriteFile(dir.File("bad.csv"), "n,t\n4,x\nfive,y\n");
  ProcessResult bad =
      Capture("printf '.import " + dir.File("bad.csv") + " plain\\n' | " + to + " 2>&1");
  EXPECT_EQ(bad.out.rfind("kvsql: line 3: ", 0), 0u) << bad.out;
  EXPECT_EQ(Capture(to + " -e \"select count(*) as n from plain\"").out, "n\n3\n");

  ASSERT_EQ(Capture(to + " --password geheim -e \"create table secret (a integer, primary key (a) "
                         "encrypted with 'geheim')\"")
                .status,
            0);
  EXPECT_EQ(Capture("printf '.passwords\\n' | " + to).out,
            "every\tnot encrypted\nplain\tnot encrypted\nsecret\tencrypted\n");
}

// The demo database copied into SQLite holds in every table the same rows
// with the same values as the tools show: compared by Python's sqlite3
// module against kvtable's JSON of each table (blobs in hex). Copied back
// into a folder, it gives the same records again.
TEST(KvsqlTest, ToSqliteCopiesEveryTableWithItsValues) {
  kvtest::TestDir dir;
  std::string demo = dir.Path() + "/demo";
  ASSERT_EQ(Capture(kBin + "/kvdemo " + demo +
                    " --objects 12 --pictures-per-advert 1 --damage --no-password >/dev/null 2>&1")
                .status,
            0);
  std::string kvsql = "LC_ALL=C " + kBin + "/kvsql " + demo;
  ProcessResult copy = Capture(kvsql + " --to-sqlite " + dir.File("demo.db"));
  ASSERT_EQ(copy.status, 0);
  EXPECT_NE(copy.out.find(" tables copied to "), std::string::npos) << copy.out;
  EXPECT_EQ(Capture(kvsql + " --to-sqlite " + dir.File("demo.db") + " 2>&1").status, 1);

  // kvtable dump reads a table in the order the copy does.
  std::string tables = Capture("printf '.tables\\n' | " + kvsql).out;
  std::istringstream names(tables);
  std::string name;
  int count = 0;
  while (std::getline(names, name)) {
    ASSERT_EQ(Capture("LC_ALL=C " + kBin + "/kvtable dump " + demo + " " + name +
                      " --json --blob hex >> " + dir.File("all.json"))
                  .status,
              0);
    ++count;
  }
  ASSERT_GT(count, 10);
  WriteFile(dir.File("tables.txt"), tables);
  WriteFile(dir.File("compare.py"), R"(import json, sqlite3, sys
names = open(sys.argv[1], encoding='utf-8').read().split()
text = open(sys.argv[2], encoding='utf-8').read()
decoder, at, results = json.JSONDecoder(), 0, []
while at < len(text):
    value, at = decoder.raw_decode(text, at)
    results.append(value)
    while at < len(text) and text[at].isspace(): at += 1
db = sqlite3.connect(sys.argv[3])
def same(j, s):
    if j is None or s is None: return j is None and s is None
    if isinstance(s, bytes): return s.hex() == j
    if isinstance(j, bool): return s == int(j)
    if isinstance(j, (int, float)) and not isinstance(j, bool): return float(s) == float(j)
    return s == j
rows = 0
for name, expected in zip(names, results):
    got = db.execute('select * from "%s" order by rowid' % name).fetchall()
    if len(got) != len(expected): print(name, 'count', len(got), len(expected)); continue
    for e, g in zip(expected, got):
        for (column, j), s in zip(e.items(), g):
            if not same(j, s): print(name, column, repr(j), repr(s))
    rows += len(got)
print(len(names), len(results), 'tables', rows > 100)
)");
  EXPECT_EQ(Capture("python3 " + dir.File("compare.py") + " " + dir.File("tables.txt") + " " +
                    dir.File("all.json") + " " + dir.File("demo.db"))
                .out,
            std::to_string(count) + " " + std::to_string(count) + " tables True\n");

  // And back: the same records in every table.
  ProcessResult back = Capture("LC_ALL=C " + kBin + "/kvsql --create " + dir.Path() +
                               "/back --from-sqlite " + dir.File("demo.db"));
  EXPECT_EQ(back.status, 0);
  names = std::istringstream(tables);
  while (std::getline(names, name)) {
    SCOPED_TRACE(name);
    std::string kvtable = "LC_ALL=C " + kBin + "/kvtable dump ";
    EXPECT_EQ(Capture(kvtable + dir.Path() + "/back " + name).out,
              Capture(kvtable + demo + " " + name).out);
  }
  EXPECT_EQ(Capture("printf '.indexes ioz_addinfo\\n' | " + kvsql).out,
            Capture("printf '.indexes ioz_addinfo\\n' | LC_ALL=C " + kBin + "/kvsql " + dir.Path() +
                    "/back")
                .out);
}

// kvtable info answers what a person asks about a table, in aligned
// columns: records and deleted slots, encryption, fields, indexes and their
// keys. --header keeps the full header listing.
TEST(KvtableTest, InfoShowsTheTableInColumns) {
  kvtest::TestDir dir;
  ASSERT_EQ(
      Capture(kBin + "/kvsql " + dir.Path() +
              " --password pw -e \"create table t (id autoinc, place varchar(40) not null, "
              "price integer, primary key (id) encrypted with 'pw'); create nocase index byplace "
              "on t (place, price desc); insert into t (place, price) values ('Delft', 1); "
              "insert into t (place) values ('Ede'); insert into t (place) values ('Zeist'); "
              "delete from t where place = 'Ede'\"")
          .status,
      0);
  std::string info = Capture(kBin + "/kvtable info " + dir.Path() + " t --password pw").out;
  EXPECT_NE(info.find("Table           t\nRecords         2 (1 deleted slots)\n"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("\nEncrypted       yes\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nFields:\n"
                      "  #  Name   Type         Not null  Default  Description\n"
                      "  1  id     AUTOINC\n"
                      "  2  place  VARCHAR(40)  yes\n"
                      "  3  price  INTEGER\n"
                      "\nIndexes:\n"
                      "  Name       Fields             Unique  NoCase  Keys\n"
                      "  <Primary>  id                 yes                2\n"
                      "  byplace    place, price DESC          yes        2\n"),
            std::string::npos)
      << info;
  EXPECT_EQ(Capture(kBin + "/kvtable info " + dir.Path() + " t --password pw --header")
                .out.rfind("UpdateStamp: ", 0),
            0u);
}

// Table and box narrow their widest columns to the terminal's width and
// mark what they cut.
TEST(ResultPrinterTest, TableAndBoxFitTheWidth) {
  kvtest::TestDir dir;
  ASSERT_EQ(
      Capture(kBin + "/kvsql " + dir.Path() +
              " -e \"create table t (id integer, a varchar(60), b varchar(60)); insert into t "
              "values (1, repeat('x', 50), repeat('y', 20))\"")
          .status,
      0);
  kv::Session session("printer");
  kv::TTable table(session.OpenDatabase("printer", dir.Path()), "t");
  table.SetReadOnly(true);
  table.Open();
  for (auto mode : {kv::tools::OutputMode::kTable, kv::tools::OutputMode::kBox}) {
    kv::tools::PrintSettings settings;
    settings.mode = mode;
    settings.encoding = kv::tools::TextEncoding::kUtf8;
    settings.width = 60;
    std::ostringstream out;
    kv::tools::PrintResult(table, out, settings);
    std::istringstream lines(out.str());
    std::string line;
    while (std::getline(lines, line)) {
      size_t columns = 0;
      for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
      EXPECT_EQ(columns, 60u) << line;
    }
    std::string cut = mode == kv::tools::OutputMode::kBox ? "\u2026" : "...";
    EXPECT_NE(out.str().find("xxx" + cut + " "), std::string::npos) << out.str();
    // The narrower column keeps its whole value while the widest gives way.
    EXPECT_NE(out.str().find(" " + std::string(20, 'y') + " "), std::string::npos) << out.str();
  }
}

}  // namespace
