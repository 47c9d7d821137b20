/*
 * Checks IniFile against files written byte for byte and against its own writes. Reading ignores
 * case in section and key names, trims blanks and strips one pair of matching quotes; the first
 * section and the first key of a name win. Numbers give the default unless the whole value is a
 * 32-bit integer in decimal or hex, and booleans are read as numbers. A write changes only its own
 * line and keeps comments and CRLF line ends; text that would add a line or key is refused. Each
 * test works in its own kvtest::TestDir, writing raw bytes with Spit and comparing the whole file
 * with Slurp.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_dir.h"

namespace kv::platform {
namespace {

// Reads in binary mode so that CR bytes and a byte order mark reach the comparison unchanged.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Binary mode writes "\r\n" exactly as given, with no line-end translation.
void Spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(IniFileTest, ReadsAsTheProfileFunctionsDo) {
  kvtest::TestDir dir;
  std::string file = dir.File("kv_viewer.ini");
  // The file opens with a UTF-8 byte order mark, uses CRLF ends, and holds a comment, a repeated
  // key, a line with no '=' and a second section whose name differs only in case.
  Spit(file,
       "\xEF\xBB\xBF[Database]\r\n"
       "; Local=/commented/out\r\n"
       "  ByServer = 1  \r\n"
       "Database=\"  padded  \"\r\n"
       "DBServer='server01'\r\n"
       "DB_IP=\"half\r\n"
       "Local=/data/Karvelin!\r\n"
       "noequals\r\n"
       "Local=/second/wins/not\r\n"
       "[Other]\r\n"
       "Local=/other\r\n"
       "[DATABASE]\r\n"
       "Extra=from the second section\r\n");
  IniFile ini(file);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"database", "byserver", "1"},           // case-insensitive, blanks trimmed
      {"Database", "Database", "  padded  "},  // quotes removed, inside kept
      {"Database", "DBServer", "server01"},
      {"Database", "DB_IP", "\"half"},           // unmatched quote stays
      {"Database", "Local", "/data/Karvelin!"},  // first key wins over the later one
      {"Database", "Extra", "default"},          // a second section of the name is not read
      {"Other", "Local", "/other"},
      {"Missing", "Local", "default"},
      {"Database", "noequals", "default"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ini.ReadString(c.section, c.key, "default")) << c.section << "/" << c.key;
  }
  EXPECT_TRUE(ini.ReadBool("Database", "ByServer", false));
  // Sections are listed once each, so the later [DATABASE] adds no entry.
  EXPECT_EQ((std::vector<std::string>{"Database", "Other"}), ini.ReadSections());
  // Keys of the first section in file order: the commented Local, the line without '=' and the
  // repeated Local give no names.
  EXPECT_EQ((std::vector<std::string>{"ByServer", "Database", "DBServer", "DB_IP", "Local"}),
            ini.ReadSection("DATABASE"));
  // A file that does not exist reads as empty, so every lookup gives its default.
  EXPECT_EQ("x", IniFile(dir.File("none.ini")).ReadString("Database", "Local", "x"));
}

TEST(IniFileTest, NumbersAndBooleans) {
  kvtest::TestDir dir;
  std::string file = dir.File("n.ini");
  Spit(file,
       "[N]\ndec=30\nneg=-5\ndollar=$1F\nhex=0x1f\nallbits=$FFFFFFFF\nword=abc\nempty=\n"
       "big=99999999999\nzero=0\ntrue=true\nspace=1 2\n");
  IniFile ini(file);
  struct Case {
    const char* key;
    int32_t expected;  // read with default 7
  };
  // Worked cases: "$1F" and "0x1f" are both hex 31; "$FFFFFFFF" is the 32-bit pattern read as
  // signed, -1; "99999999999" does not fit in 32 bits and "1 2" has a blank, so both give the
  // default 7.
  const Case cases[] = {{"dec", 30},     {"neg", -5},    {"dollar", 31}, {"hex", 31},
                        {"allbits", -1}, {"word", 7},    {"empty", 7},   {"big", 7},
                        {"zero", 0},     {"missing", 7}, {"true", 7},    {"space", 7}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, ini.ReadInteger("N", c.key, 7)) << c.key;
  // ReadBool goes through the integer reading: 0 is false and 30 is true.
  EXPECT_FALSE(ini.ReadBool("N", "zero", true));
  EXPECT_TRUE(ini.ReadBool("N", "dec", false));
  // Not a number: the default, as on Windows, even for the word "true".
  EXPECT_FALSE(ini.ReadBool("N", "true", false));
}

TEST(IniFileTest, WritesChangeOnlyTheirLineAndCreateTheFile) {
  kvtest::TestDir dir;
  // Neither folder exists yet; the first write has to create both.
  std::string file = dir.File("Tovmar/Karvelin!/kv_viewer.ini");
  IniFile ini(file);
  EXPECT_FALSE(ini.FileExists());
  ini.WriteBool("Database", "ByServer", false);  // creates folder and file
  ini.WriteString("Database", "Local", "/data/a");
  ini.WriteString("Other", "x", "1");
  // A file IniFile creates uses LF ends and puts a blank line before each section after the first.
  EXPECT_EQ("[Database]\nByServer=0\nLocal=/data/a\n\n[Other]\nx=1\n", Slurp(file));

  // Replaced behind the open IniFile; the following writes work on this new text, so each write
  // rereads the file.
  Spit(file, "; kept comment\r\n[database]\r\nbyserver=0\r\n\r\n[Other]\r\nx=1\r\n");
  ini.WriteBool("Database", "ByServer", true);
  ini.WriteString("Database", "DB_IP", "10.0.0.1");
  ini.WriteInteger("Other", "x", -3);
  // The lower-case names as written stay, the new key goes at the end of its section before the
  // blank line, and the comment and CRLF ends survive.
  EXPECT_EQ(
      "; kept comment\r\n[database]\r\nbyserver=1\r\nDB_IP=10.0.0.1\r\n\r\n[Other]\r\nx=-3\r\n",
      Slurp(file));
  // Both names match without case; the section goes with its keys, leaving the blank line that
  // followed the other section.
  ini.DeleteKey("DATABASE", "db_ip");
  ini.EraseSection("other");
  EXPECT_EQ("; kept comment\r\n[database]\r\nbyserver=1\r\n\r\n", Slurp(file));
}

TEST(IniFileTest, ValuesReadBackAsWrittenAndCannotAddLines) {
  kvtest::TestDir dir;
  std::string file = dir.File("kv_viewer.ini");
  IniFile ini(file);
  // Leading and trailing blanks, quotes, '=', ';', a section-like value, UTF-8 and the empty text
  // all read back unchanged.
  const std::string values[] = {
      " /folder with blanks/ ", "\"quoted\"", "'single'", "a=b;c", "[Database]", "caf\xC3\xA9", ""};
  for (const std::string& v : values) {
    ini.WriteString("Database", "Local", v);
    EXPECT_EQ(v, ini.ReadString("Database", "Local", "default")) << v;
  }
  // A folder name may hold a line break; written plainly it would add a line
  // of its own choosing to the settings.
  ini.WriteString("Database", "ByServer", "0");
  std::string before = Slurp(file);
  // Each refused write throws IniError before touching the file, so the file keeps the bytes
  // captured above.
  EXPECT_THROW(ini.WriteString("Database", "Local", "/x\nByServer=1"), IniError);
  EXPECT_THROW(ini.WriteString("Database", "Lo=cal", "x"), IniError);
  EXPECT_THROW(ini.WriteString("Data]base", "Local", "x"), IniError);
  EXPECT_EQ(before, Slurp(file));
  EXPECT_FALSE(ini.ReadBool("Database", "ByServer", true));
}

TEST(IniFileTest, TheDatabaseSettingsRoundTrip) {
  kvtest::TestDir dir;
  std::string file = dir.File("kv_viewer.ini");
  {
    IniFile ini(file);
    ini.WriteBool("Database", "ByServer", true);
    ini.WriteString("Database", "Database", "karvelin");
    ini.WriteString("Database", "DBServer", "server01");
    ini.WriteString("Database", "DB_IP", "192.168.1.10");
    ini.WriteString("Database", "Local", "/home/jan/Karvelin!/");
  }
  // A fresh IniFile reads what the destroyed one wrote, so the values were in the file and not
  // only in memory.
  IniFile ini(file);
  EXPECT_TRUE(ini.FileExists());
  EXPECT_TRUE(ini.ReadBool("Database", "ByServer", false));
  EXPECT_EQ("karvelin", ini.ReadString("Database", "Database", ""));
  EXPECT_EQ("server01", ini.ReadString("Database", "DBServer", ""));
  EXPECT_EQ("192.168.1.10", ini.ReadString("Database", "DB_IP", ""));
  EXPECT_EQ("/home/jan/Karvelin!/", ini.ReadString("Database", "Local", ""));
}

}  // namespace
}  // namespace kv::platform
