/*
 * Tests RegistryStore, a registry kept as one file in the registry editor's export form, and
 * RegistryExport, which turns that text into a RegistryKey tree and back. Covered: odd names and
 * values surviving a save, exports read from hand-written CRLF text and from UTF-16LE, the exact
 * form Encode writes, typed reads failing with a RegistryError kind, names matched without case,
 * relative opening and deletion of keys, two stores on one file, a write cut short by a size
 * limit, a file of another format, and randomly damaged exports. KindOf turns a thrown
 * RegistryError into its Kind so cases can be compared in a table.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "platform/registry_export.h"
#include "test_dir.h"

namespace kv::platform {
namespace {

using Kind = RegistryError::Kind;

// A leading backslash makes the path start at the root, which the file shows under
// HKEY_CURRENT_USER.
const char kSettingsKey[] = "\\Software\\Tovmar\\KarvelinViewer\\IOZ";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs f and returns the kind of the RegistryError it throws; any other exception propagates and
// fails the test.
template <typename F>
Kind KindOf(F&& f) {
  try {
    f();
  } catch (const RegistryError& e) {
    return e.GetKind();
  }
  // Nothing was thrown: the failure is recorded here, and the kind returned after it only lets the
  // function return.
  ADD_FAILURE() << "no RegistryError";
  return Kind::kIo;
}

TEST(RegistryStoreTest, OddNamesAndValuesSurviveTheFile) {
  kvtest::TestDir dir;
  std::string file = dir.File("user.reg");
  std::vector<uint8_t> layout;
  // i * 7 wraps at 256, giving 300 varied bytes, enough to need several continued hex lines.
  for (int i = 0; i < 300; ++i) layout.push_back(uint8_t(i * 7));  // several wrapped hex lines
  // Backslashes, embedded quotes, a doubled backslash and a trailing backslash, each of which must
  // be escaped in a quoted value.
  const std::string odd = "C:\\dir\\\"quoted\" \\\\server\\ end\\";
  const std::string bytes = "caf\xC3\xA9 \xFF\x80 raw";  // UTF-8 and bytes that are no UTF-8
  {
    RegistryStore reg(file);
    // A key name with brackets, which also open section headers, and a non-ASCII letter.
    ASSERT_TRUE(reg.OpenKey(std::string(kSettingsKey) + "\\we]ird [key] \xC3\xA9", true));
    reg.WriteString("", "default value");
    reg.WriteString("path", odd);
    reg.WriteString("na\"me\\with=", bytes);
    reg.WriteString("lines", "one\ntwo\r\nthree\\n");
    reg.WriteString("empty", "");
    reg.WriteInteger("Top", -1);
    reg.WriteInteger("Left", 30);
    reg.WriteBinary("Grid", layout);
    // A binary value of no bytes, which must still exist and read back empty.
    reg.WriteBinary("NoBytes", {});
    reg.CloseKey();
  }
  RegistryStore reg(file);
  // Opened with upper-case letters, including É for é, so matching without case reaches beyond
  // ASCII.
  ASSERT_TRUE(reg.OpenKey(std::string(kSettingsKey) + "\\WE]IRD [KEY] \xC3\x89", false));
  EXPECT_EQ("default value", reg.ReadString(""));
  EXPECT_EQ(odd, reg.ReadString("path"));
  EXPECT_EQ(bytes, reg.ReadString("na\"me\\with="));
  EXPECT_EQ("one\ntwo\r\nthree\\n", reg.ReadString("lines"));
  EXPECT_TRUE(reg.ValueExists("empty"));
  EXPECT_EQ(-1, reg.ReadInteger("Top"));
  EXPECT_EQ(30, reg.ReadInteger("Left"));
  EXPECT_EQ(layout, reg.ReadBinary("Grid"));
  EXPECT_TRUE(reg.ReadBinary("NoBytes").empty());

  // Writing what was read gives the same text: nothing drifts from save to save.
  std::string text = Slurp(file);
  // Decoding the saved text and encoding it again must reproduce it byte for byte.
  EXPECT_EQ(text, RegistryExport::Encode(RegistryExport::Decode(text)));
  // Every line of the file is a line of the format: the line breaks in a text
  // did not split it.
  EXPECT_EQ(std::string::npos, text.find("\ntwo"));
}

TEST(RegistryStoreTest, ReadsAnExportAsRegeditWritesIt) {
  kvtest::TestDir dir;
  std::string file = dir.File("user.reg");
  // Laid out by hand from the export format, with Windows line ends.
  Spit(file,
       "Windows Registry Editor Version 5.00\r\n"
       "\r\n"
       "[HKEY_CURRENT_USER\\Software\\Tovmar\\KarvelinViewer\\IOZ]\r\n"
       "\"Top\"=dword:0000001e\r\n"
       "\"Layout\"=dword:00000001\r\n"
       "@=\"standard\"\r\n"
       "\"prttemplateObj\"=\"C:\\\\Rapporten\\\\Object.fr3\"\r\n"
       "; a comment\r\n"
       "\"Dock\"=hex:01,02,\\\r\n"
       "  03,ff\r\n"
       "\"Path\"=hex(2):25,00,54,00,00,00\r\n"
       "\"Name\"=hex(1):4b,00,e9,00,00,00\r\n"
       "\"Wide\"=hex(4):2c,01,00,00\r\n"
       "\"Broken\"=dword:xyz\r\n"
       "\"Deleted\"=-\r\n"
       "garbage line\r\n"
       "\r\n"
       "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
       "\"Top\"=dword:00000099\r\n"
       "\r\n"
       "[HKEY_CURRENT_USER\\Software\\Tovmar\\KarvelinViewer\\IOZ\\cxObj]\r\n");
  RegistryStore reg(file);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
  // Value names match without case: "top" finds "Top".
  EXPECT_EQ(30, reg.ReadInteger("top"));
  EXPECT_TRUE(reg.ReadBool("Layout"));
  EXPECT_EQ("standard", reg.ReadString(""));
  EXPECT_EQ("C:\\Rapporten\\Object.fr3", reg.ReadString("prtTemplateObj"));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 0xff}), reg.ReadBinary("Dock"));
  // The bytes 4b,00,e9,00 are UTF-16LE for "Ké", read back as UTF-8 with é as C3 A9.
  EXPECT_EQ("K\xC3\xA9", reg.ReadString("Name"));  // REG_SZ in hex form, UTF-16LE
  // hex(4) is a little-endian dword: 2c,01,00,00 is 0x012c, which is 300.
  EXPECT_EQ(300, reg.ReadInteger("Wide"));
  EXPECT_EQ(Kind::kWrongType, KindOf([&] { reg.ReadString("Path"); }));  // carried, not text
  EXPECT_FALSE(reg.ValueExists("Broken"));
  EXPECT_FALSE(reg.ValueExists("Deleted"));
  EXPECT_EQ((std::vector<std::string>{"cxObj"}), reg.GetKeyNames());
  // The HKEY_LOCAL_MACHINE section is not loaded, so its path does not exist under the root.
  EXPECT_FALSE(reg.KeyExists("\\Software\\Other"));

  // The same export as regedit saves it, UTF-16LE with a byte order mark.
  std::string utf8 =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
      "\"Plaats\"=\"'s-Hertogenbosch \xE2\x82\xAC\"\r\n";
  // Builds UTF-16LE by hand after the FF FE mark: each ASCII byte gets a zero high byte, and the
  // three UTF-8 bytes of the euro sign become AC 20, with i moving past the two continuation
  // bytes.
  std::string utf16 = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\xE2') {  // the euro sign, U+20AC
      utf16 += std::string("\xAC\x20", 2);
      i += 2;
    } else {
      utf16 += utf8[i];
      utf16 += '\0';
    }
  }
  Spit(file, utf16);
  RegistryStore wide(file);
  ASSERT_TRUE(wide.OpenKey("\\A", false));
  EXPECT_EQ("'s-Hertogenbosch \xE2\x82\xAC", wide.ReadString("plaats"));
}

// Encode writes LF ends, a header and a blank line for each parent key, values in the order set,
// dwords as eight hex digits, escaped quotes and backslashes, the default value as @, and binary
// and multi-string values as hex lists.
TEST(RegistryStoreTest, WritesTheExportForm) {
  RegistryKey root;
  RegistryKey& key = root.FindOrCreate({"Software", "Tovmar", "KarvelinViewer", "IOZ"});
  key.SetValue({"Top", kRegDword, "", 30, {}});
  key.SetValue({"place_from", kRegString, "a\"b\\c", 0, {}});
  key.SetValue({"", kRegString, "d", 0, {}});
  key.SetValue({"Grid", kRegBinary, "", 0, {0x0a, 0xff}});
  key.SetValue({"Multi", kRegMultiString, "", 0, {0x41, 0}});
  EXPECT_EQ(
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Tovmar]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Tovmar\\KarvelinViewer]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Tovmar\\KarvelinViewer\\IOZ]\n"
      "\"Top\"=dword:0000001e\n"
      "\"place_from\"=\"a\\\"b\\\\c\"\n"
      "@=\"d\"\n"
      "\"Grid\"=hex:0a,ff\n"
      "\"Multi\"=hex(7):41,00\n"
      "\n",
      RegistryExport::Encode(root));
}

// Writes one value of each type so reads of the other types can be tried against them.
TEST(RegistryStoreTest, ReadsFailOnMissingOrOtherTypedValuesExceptMissingText) {
  kvtest::TestDir dir;
  RegistryStore reg(dir.File("user.reg"));
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  reg.WriteInteger("FilterOption", 5);
  reg.WriteString("place_from", "Delft");
  reg.WriteBool("Layout", true);
  reg.WriteBinary("Dock", {1});

  struct Case {
    const char* what;
    std::function<void()> read;
    Kind kind;
  };
  const Case cases[] = {
      {"missing integer", [&] { reg.ReadInteger("Top"); }, Kind::kMissingValue},
      {"missing boolean", [&] { reg.ReadBool("Layoutx"); }, Kind::kMissingValue},
      {"missing binary", [&] { reg.ReadBinary("Grid"); }, Kind::kMissingValue},
      {"text as integer", [&] { reg.ReadInteger("place_from"); }, Kind::kWrongType},
      {"text as boolean", [&] { reg.ReadBool("place_from"); }, Kind::kWrongType},
      {"integer as text", [&] { reg.ReadString("FilterOption"); }, Kind::kWrongType},
      {"binary as integer", [&] { reg.ReadInteger("Dock"); }, Kind::kWrongType},
      {"integer as binary", [&] { reg.ReadBinary("FilterOption"); }, Kind::kWrongType},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kind, KindOf(c.read)) << c.what;

  // A text that was never written reads as empty: no fallback for it.
  EXPECT_EQ("", reg.ReadString("street_from"));
  // Booleans are dwords, and any non-zero dword is true.
  EXPECT_TRUE(reg.ReadBool("FilterOption"));
  // A boolean is stored as the dword 1, so it reads back as an integer.
  EXPECT_EQ(1, reg.ReadInteger("Layout"));
  reg.WriteBool("Layout", false);
  EXPECT_FALSE(reg.ReadBool("Layout"));
  reg.CloseKey();
  // CloseKey saves the file, which now holds the false boolean as a zero dword.
  EXPECT_NE(std::string::npos, Slurp(dir.File("user.reg")).find("\"Layout\"=dword:00000000\n"));
  // Once the key is closed, every read and write throws kNoKeyOpen until a key is opened again.
  EXPECT_EQ(Kind::kNoKeyOpen, KindOf([&] { reg.ReadInteger("FilterOption"); }));
  EXPECT_EQ(Kind::kNoKeyOpen, KindOf([&] { reg.WriteInteger("Top", 1); }));
}

TEST(RegistryStoreTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  kvtest::TestDir dir;
  RegistryStore reg(dir.File("user.reg"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tovmar\\KarvelinViewer\\IOZ", true));
  reg.WriteString("prttemplateObj", "a.fr3");
  // Only the case differs, so this replaces the first value, and the name keeps the spelling it
  // was first written with.
  reg.WriteString("prtTemplateObj", "b.fr3");  // the same value
  // Opened in another case, this path reaches the key already written, and cxObj is created under
  // it.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\tovmar\\karvelinviewer\\ioz\\cxObj", true));
  ASSERT_TRUE(reg.OpenKey("\\software\\TOVMAR\\KarvelinViewer\\Ioz", false));
  EXPECT_EQ("b.fr3", reg.ReadString("PRTTEMPLATEOBJ"));
  EXPECT_EQ((std::vector<std::string>{"prttemplateObj"}), reg.GetValueNames());
  EXPECT_EQ((std::vector<std::string>{"cxObj"}), reg.GetKeyNames());
  reg.CloseKey();
  std::string text = Slurp(dir.File("user.reg"));
  EXPECT_NE(std::string::npos,
            text.find("[HKEY_CURRENT_USER\\Software\\Tovmar\\KarvelinViewer\\IOZ\\cxObj]"));
  // The file keeps the first spelling of each key; the upper-case path used to open it appears
  // nowhere.
  EXPECT_EQ(std::string::npos, text.find("SOFTWARE"));
}

TEST(RegistryStoreTest, KeysOpenRelativeAndDeleteWithTheirSubKeys) {
  kvtest::TestDir dir;
  RegistryStore reg(dir.File("user.reg"));
  // Opening a missing key without create fails and leaves no key open.
  EXPECT_FALSE(reg.OpenKey(kSettingsKey, false));
  EXPECT_FALSE(reg.HasOpenKey());
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tovmar\\KarvelinViewer\\", true));  // trailing '\' ok
  // A path with no leading backslash is taken from the open key.
  ASSERT_TRUE(reg.OpenKey("IOZ\\cxObj", true));
  EXPECT_EQ("\\Software\\Tovmar\\KarvelinViewer\\IOZ\\cxObj", reg.CurrentPath());
  reg.WriteInteger("Width", 80);
  // An empty part between two backslashes and a line break in a name are refused, and the open key
  // stays as it was.
  EXPECT_FALSE(reg.OpenKey("\\Software\\\\Tovmar", true));
  EXPECT_FALSE(reg.OpenKey("\\Software\\Line\nBreak", true));
  EXPECT_EQ("\\Software\\Tovmar\\KarvelinViewer\\IOZ\\cxObj", reg.CurrentPath());

  // Deleting an ancestor of the open key removes its subkeys and closes that key; the parent
  // stays, and a second delete returns false.
  EXPECT_TRUE(reg.DeleteKey("\\Software\\Tovmar\\KarvelinViewer\\IOZ"));
  EXPECT_FALSE(reg.HasOpenKey());
  EXPECT_FALSE(reg.KeyExists("\\Software\\Tovmar\\KarvelinViewer\\IOZ\\cxObj"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Tovmar\\KarvelinViewer"));
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Tovmar\\KarvelinViewer\\IOZ"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tovmar\\KarvelinViewer\\IOZ\\cxObj", true));
  EXPECT_FALSE(reg.ValueExists("Width"));  // recreated empty
  // Flush saves without closing; a second store on the file then sees the recreated key, empty.
  reg.Flush();
  RegistryStore again(dir.File("user.reg"));
  EXPECT_TRUE(again.OpenKey("\\Software\\Tovmar\\KarvelinViewer\\IOZ\\cxObj", false));
  EXPECT_TRUE(again.GetValueNames().empty());
  EXPECT_TRUE(again.DeleteValue("Width") == false);
}

TEST(RegistryStoreTest, StoresOpenAtTheSameTimeKeepEachOthersValues) {
  kvtest::TestDir dir;
  std::string file = dir.File("user.reg");
  // The main window holds its store for the whole run while the detail
  // window writes and closes its own.
  RegistryStore main(file);
  ASSERT_TRUE(main.OpenKey(kSettingsKey, true));
  main.WriteInteger("Top", 10);
  main.Flush();
  {
    RegistryStore detail(file);
    ASSERT_TRUE(detail.OpenKey("\\Software\\Tovmar\\KarvelinViewer\\IOZDet", true));
    detail.WriteInteger("Left", 20);
    ASSERT_TRUE(detail.OpenKey(kSettingsKey, false));
    detail.DeleteValue("Top");
    detail.CloseKey();
  }
  // main writes after the detail store has saved and closed; the check below shows that the detail
  // store's value and deletion are still in the file.
  main.WriteInteger("Width", 30);
  main.CloseKey();

  RegistryStore check(file);
  ASSERT_TRUE(check.OpenKey("\\Software\\Tovmar\\KarvelinViewer\\IOZDet", false));
  EXPECT_EQ(20, check.ReadInteger("Left"));
  ASSERT_TRUE(check.OpenKey(kSettingsKey, false));
  EXPECT_EQ(30, check.ReadInteger("Width"));
  EXPECT_FALSE(check.ValueExists("Top"));  // the detail store's deletion stands too
}

// Limits the size of files this process may write, so a write fails half way
// as on a full disk.
class FileSizeLimit {
 public:
  // Lowers only the soft file-size limit and ignores SIGXFSZ, so a write past the limit fails with
  // an error instead of ending the process.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the old limit and the old SIGXFSZ handler, so later tests can write normally.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_;
  void (*oldHandler_)(int);
};

TEST(RegistryStoreTest, AFailedWriteLeavesTheOldFileAndKeepsTheChangesPending) {
  kvtest::TestDir dir;
  std::string file = dir.File("user.reg");
  RegistryStore reg(file);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  reg.WriteString("place_from", "a");
  reg.Flush();
  std::string before = Slurp(file);

  // 4000 bytes go past the limit of the saved size plus 100 set below, so the flush cannot finish.
  reg.WriteString("place_till", std::string(4000, 'z'));
  {
    FileSizeLimit limit(before.size() + 100);
    EXPECT_EQ(Kind::kIo, KindOf([&] { reg.Flush(); }));
  }
  EXPECT_EQ(before, Slurp(file));
  // The folder holds only user.reg, so the failed save left no partial or temporary file.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.Path()),
                             std::filesystem::directory_iterator()));  // no temporary left
  // The change is still held in memory after the failed flush.
  EXPECT_EQ(std::string(4000, 'z'), reg.ReadString("place_till"));
  reg.Flush();  // room again: the pending change arrives
  RegistryStore check(file);
  ASSERT_TRUE(check.OpenKey(kSettingsKey, false));
  EXPECT_EQ(4000u, check.ReadString("place_till").size());
}

TEST(RegistryStoreTest, AForeignFileIsNeitherReadNorOverwritten) {
  kvtest::TestDir dir;
  std::string file = dir.File("user.reg");
  // Text in ini form is not in the export format.
  const std::string foreign = "[Database]\nByServer=1\n";
  Spit(file, foreign);
  RegistryStore reg(file);
  EXPECT_FALSE(reg.OpenKey(kSettingsKey, true));
  // The refusal is reported through LastError, and the message names the file.
  EXPECT_NE(std::string::npos, reg.LastError().find("user.reg"));
  EXPECT_FALSE(reg.KeyExists(kSettingsKey));
  EXPECT_EQ(Kind::kNoKeyOpen, KindOf([&] { reg.WriteInteger("Top", 1); }));
  EXPECT_EQ(foreign, Slurp(file));

  // An empty file (or one of blank lines) is an empty registry.
  Spit(file, "\n\n");
  // A file of blank lines is accepted as an empty registry, so opening with create now works.
  EXPECT_TRUE(reg.OpenKey(kSettingsKey, true));
}

TEST(RegistryStoreTest, DamagedExportsNeverCrashTheReader) {
  RegistryKey root;
  RegistryKey& key = root.FindOrCreate({"Software", "Tovmar", "KarvelinViewer", "IOZ"});
  key.SetValue({"Top", kRegDword, "", 30, {}});
  key.SetValue({"place_from", kRegString, "a\"b\\c", 0, {}});
  key.SetValue({"Grid", kRegBinary, "", 0, std::vector<uint8_t>(100, 0x5a)});
  const std::string good = RegistryExport::Encode(root);
  // The fixed seed gives the same 3000 damaged texts on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text = good;
    // Each round makes 1 to 8 edits: a random byte, a cut of 1 to 20 characters, or an inserted
    // quote, backslash, bracket, '=', ',', '@' or line end.
    int flips = 1 + int(rng() % 8);
    for (int f = 0; f < flips; ++f) {
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text[at] = char(rng());
          break;
        case 1:
          text.erase(at, 1 + rng() % 20);
          break;
        default:
          text.insert(at, 1, "\"\\[]=,@\n\r"[rng() % 9]);
      }
      // Keeps the text non-empty, so rng() % text.size() never divides by zero on the next edit.
      if (text.empty()) text = "x";
    }
    try {
      RegistryExport::Decode(text);
    } catch (const RegistryError& e) {
      // Decoding may refuse damaged text, but only with kBadFile; any other exception fails the
      // test.
      EXPECT_EQ(Kind::kBadFile, e.GetKind());
    }
  }
}

}  // namespace
}  // namespace kv::platform
