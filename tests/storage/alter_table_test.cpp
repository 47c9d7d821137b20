// Restructuring a real advert table (multi-level indexes, compressed and
// multi-block blobs, deleted slots): every row and blob survives, values
// convert by name, the result verifies clean, and a restructure that cannot
// finish leaves the table exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "maintenance_test_util.h"
#include "storage/engine/memory_env.h"
#include "storage/format/index_definition.h"
#include "storage/maintenance/table_restructurer.h"

namespace kvtest {
namespace {

using namespace kv;

// The values that must survive, by Id: place, street, price, found, text, picture.
std::map<int64_t, std::vector<std::string>> Contents(Database& db,
                                                     const std::string& priceField = "Price") {
  // Reads every row in the default index order into a map keyed by Id, with each value read
  // through AsString. A field whose type changed still compares equal as long as its text is the
  // same. priceField names the column to read after Price has been renamed.
  std::map<int64_t, std::vector<std::string>> out;
  TTable t(db, kMaintTable);
  t.SetReadOnly(true);
  t.Open();
  for (t.First(); !t.Eof(); t.Next())
    out[t.FieldByName("Id").AsInteger()] = {
        t.FieldByName("Place").AsString(),    t.FieldByName("Street_nr").AsString(),
        t.FieldByName(priceField).AsString(), t.FieldByName("Found").AsString(),
        t.FieldByName("Text").AsString(),     t.FieldByName("Picture").AsString()};
  return out;
}

// Concatenates the raw .dat, .idx and .blb bytes, so that two snapshots compare equal only if all
// three files are byte-identical.
std::string FilesOf(const TableCopy& c) {
  std::string all;
  for (const char* ext : {".dat", ".idx", ".blb"}) all += ReadAll(c.Path(ext));
  return all;
}

// Counts as clean only when Verify returns true and its log holds exactly two lines.
bool VerifiesClean(Database& db) {
  RunLog log;
  return Verify(db, log) && log.lines.size() == 2;
}

// The bool parameter is passed to TableCopy. Going by the encryption check below, true gives an
// encrypted copy and false a plain one.
class AlterTableTest : public ::testing::TestWithParam<bool> {};

TEST_P(AlterTableTest, AddsFieldAndIndexKeepingEveryRowBlobAndRecordId) {
  TableCopy c(GetParam());
  auto before = Contents(*c.db);
  // Each row's internal record id is read straight from the record buffer at kRecordIdOffset,
  // keyed by Id, so it can be checked to be the same after the restructure.
  std::map<int64_t, int32_t> ids;
  {
    TTable t(*c.db, kMaintTable);
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
      ids[t.FieldByName("Id").AsInteger()] = GetI32(t.Buffer().data() + kRecordIdOffset);
  }
  // The header snapshot taken before the alter supplies the LastRecordID and LastAutoIncID values
  // that must carry over.
  const auto header = c.DataHeader();

  TTable t(*c.db, kMaintTable);
  TableSpec spec = t.ReadDefinition();
  ASSERT_EQ(spec.indexes.size(), 2u);
  EXPECT_EQ(spec.indexes[0].name, "ByAddress");
  EXPECT_TRUE(spec.indexes[0].caseInsensitive);
  spec.fields.push_back(MakeField("Norm_Id", ftLargeInt));
  IndexSpec byNorm;
  byNorm.name = "ByNorm";
  byNorm.fields = {"Norm_Id"};
  spec.indexes.push_back(byNorm);
  spec.description = "herzien";
  spec.blobBlockSize = 512;
  // kKeepLastAutoInc asks for the AUTOINC counter to stay as it is rather than be set from the
  // spec.
  spec.lastAutoInc = kKeepLastAutoInc;
  std::vector<int> percents;
  // Each progress value is recorded: the reports must start at 0, end at 100 and never go down.
  t.OnAlterProgress = [&](int p) { percents.push_back(p); };
  t.AlterTable(spec);

  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(Contents(*c.db), before);
  EXPECT_TRUE(VerifiesClean(*c.db));
  // The encryption stays although the definition names no password.
  EXPECT_EQ(c.DataHeader().Encrypted, GetParam() ? 1 : 0);
  const auto after = c.DataHeader();
  EXPECT_EQ(after.Description, "herzien");
  EXPECT_EQ(after.BlobBlockSize, 512);
  EXPECT_EQ(after.LastRecordID, header.LastRecordID);
  EXPECT_EQ(after.LastAutoIncID, header.LastAutoIncID);
  // Deleted slots are not carried over.
  EXPECT_EQ(after.NextEndingRecord - 1, after.RecordCount);
  // After a successful restructure, backups of the data, index and blob files are left next to the
  // table.
  for (const char* ext : {".dbk", ".ibk", ".bbk"})
    EXPECT_TRUE(std::filesystem::exists(c.Path(ext))) << ext;

  // Reopening on the new index shows that it was built over every old row.
  t.SetIndexName("ByNorm");
  t.Open();
  size_t rows = 0;
  for (t.First(); !t.Eof(); t.Next(), ++rows) {
    // The added column holds no value for any row that existed before.
    EXPECT_TRUE(t.FieldByName("Norm_Id").IsNull());
    EXPECT_EQ(GetI32(t.Buffer().data() + kRecordIdOffset), ids.at(t.FieldByName("Id").AsInteger()));
  }
  EXPECT_EQ(rows, before.size());
  // New rows continue the identifiers and AUTOINC values of the old table.
  t.Insert();
  t.FieldByName("Place").SetAsString("Urk");
  t.Post();
  // The new row's Id is one past the old LastAutoIncID and its record id one past the old
  // LastRecordID, so neither counter was reset by the rebuild.
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), header.LastAutoIncID + 1);
  EXPECT_EQ(GetI32(t.Buffer().data() + kRecordIdOffset), header.LastRecordID + 1);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, AlterTableTest, ::testing::Bool());

TEST(AlterTable, RenamesConvertsAndDropsFieldsByName) {
  TableCopy c(false);
  auto before = Contents(*c.db);
  TTable t(*c.db, kMaintTable);
  TableSpec spec = t.ReadDefinition();
  // Price becomes Asking_price as text; Found moves to the front.
  spec.indexes.erase(spec.indexes.begin() + 1);  // ByPrice
  for (auto& f : spec.fields)
    if (f.FieldName == "Price") f = MakeField("Asking_price", ftString, 12);
  // std::rotate over the first five fields moves the fifth one to the front, turning
  // [a,b,c,d,Found] into [Found,a,b,c,d].
  std::rotate(spec.fields.begin(), spec.fields.begin() + 4, spec.fields.begin() + 5);
  AlterOptions options;
  // renamedFields maps each new field name to the old one whose values it takes, converting them
  // to the new type.
  options.renamedFields["Asking_price"] = "Price";
  t.AlterTable(spec, options);
  // The prices are now stored as text, but read through AsString they must match the original
  // integer values.
  EXPECT_EQ(Contents(*c.db, "Asking_price"), before);
  EXPECT_TRUE(VerifiesClean(*c.db));

  // And back to an integer under its old name, dropping nothing else.
  spec = t.ReadDefinition();
  EXPECT_EQ(spec.fields[0].FieldName, "Found");
  for (auto& f : spec.fields)
    if (f.FieldName == "Asking_price") f = MakeField("Price", ftLargeInt);
  // Assigning the map replaces the earlier entry, so only the reverse rename Price <- Asking_price
  // applies in this pass.
  options.renamedFields = {{"Price", "Asking_price"}};
  t.AlterTable(spec, options);
  EXPECT_EQ(Contents(*c.db), before);
}

// In each case AlterTable must throw EngineError with the expected code. The table files must then
// be byte-identical to before, with nothing else left in the folder.
TEST(AlterTable, FailureLeavesTheTableAsItWas) {
  struct Case {
    const char* what;
    std::function<void(TableSpec&, AlterOptions&)> change;
    uint32_t code;
  };
  std::vector<Case> cases = {
      {"text too long for the new field",
       [](TableSpec& s, AlterOptions&) {
         // A length of 5 cannot hold longer place names such as "Amsterdam", so converting those
         // rows fails with kInvalidValue.
         for (auto& f : s.fields)
           if (f.FieldName == "Place") f.Length = 5;
       },
       err::kInvalidValue},
      {"text that is no number",
       [](TableSpec& s, AlterOptions& o) {
         // The new integer field takes its values from the text in Place, which is not numeric.
         s.fields.push_back(MakeField("PlaceNo", ftInteger));
         o.renamedFields["PlaceNo"] = "Place";
       },
       err::kInvalidValue},
      {"unique index over duplicates",
       [](TableSpec& s, AlterOptions&) {
         // Place values repeat across rows, so a unique index on Place alone hits duplicates while
         // it is being built.
         s.indexes[0].name = "ByPlaceUnique";
         s.indexes[0].fields = {"Place"};
         s.indexes[0].unique = true;
       },
       err::kDuplicateKey},
      {"index on a dropped field",
       [](TableSpec& s, AlterOptions&) {
         s.fields.erase(s.fields.begin() + 3);  // Price, which ByPrice uses
       },
       err::kInvalidIndexField},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    TableCopy c(false);
    // The byte snapshot is taken before the definition is read or changed.
    const std::string files = FilesOf(c);
    TTable t(*c.db, kMaintTable);
    TableSpec spec = t.ReadDefinition();
    AlterOptions options;
    k.change(spec, options);
    try {
      t.AlterTable(spec, options);
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), k.code) << e.what();
    }
    EXPECT_EQ(FilesOf(c), files);
    // Only the lock file and the three table files may remain: no temporary or backup files from
    // the aborted attempt.
    for (auto& entry : std::filesystem::directory_iterator(c.dir.Path())) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "engine.lck" || name == "adverts.dat" || name == "adverts.idx" ||
                  name == "adverts.blb")
          << name;
    }
  }
}

// Files the Env refuses to rename into place: the data file, which the
// restructure replaces last, after the index and blob files.
class RefusingEnv : public MemoryEnv {
 public:
  // Renames onto a name ending in ".dat" throw kAccessDenied. The size()>4 test keeps substr from
  // failing on short names. All other renames go through to MemoryEnv.
  void Rename(const std::string& from, const std::string& to) override {
    if (to.size() > 4 && to.substr(to.size() - 4) == ".dat")
      throw EngineError(err::kAccessDenied, {from});
    MemoryEnv::Rename(from, to);
  }
};

TEST(AlterTable, AFailedSwapPutsTheOldFilesBack) {
  RefusingEnv env;
  Session session("swap", &env);
  Database& db = session.OpenDatabase("db", "/swap");
  AdvertTableOptions o;
  o.rows = 60;
  // Sixty rows keep the table small while it still exercises the same build path.
  BuildAdvertTable(db, kMaintTable, o);
  auto before = Contents(db);
  TTable t(db, kMaintTable);
  TableSpec spec = t.ReadDefinition();
  spec.fields.push_back(MakeField("Extra", ftInteger));
  spec.blobBlockSize = 1024;
  try {
    t.AlterTable(spec);
    ADD_FAILURE() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), err::kAccessDenied);
  }
  // The definition read back still has 7 fields, so Extra was not kept. The blob block size change
  // was likewise undone along with the other files.
  EXPECT_EQ(t.ReadDefinition().fields.size(), 7u);
  EXPECT_EQ(Contents(db), before);
  EXPECT_TRUE(VerifiesClean(db));
}

TEST(AlterTable, EncryptionChangesOnlyWhenAskedExplicitly) {
  TableCopy c(true);
  auto before = Contents(*c.db);
  TTable t(*c.db, kMaintTable);
  TableSpec spec = t.ReadDefinition();
  AlterOptions options;
  // kExactly applies the spec's password as written. Because ReadDefinition gives no password, the
  // table is rewritten unencrypted.
  options.password = AlterOptions::Password::kExactly;
  t.AlterTable(spec, options);  // no password given: stored unencrypted
  EXPECT_EQ(c.DataHeader().Encrypted, 0);
  // Once unencrypted, the place names appear as plain bytes in the data file.
  EXPECT_NE(ReadAll(c.Path(".dat")).find("Amsterdam"), std::string::npos);
  EXPECT_EQ(Contents(*c.db), before);

  spec.password = "nieuw";
  // With default options, setting a password in the spec is enough to encrypt the table with it.
  t.AlterTable(spec);
  EXPECT_EQ(c.DataHeader().Encrypted, 1);
  // The stored digest must match the new password, and the plain text must no longer be found in
  // the file.
  EXPECT_TRUE(TablePassword("nieuw").Matches(c.DataHeader().Digest));
  EXPECT_EQ(ReadAll(c.Path(".dat")).find("Amsterdam"), std::string::npos);
  EXPECT_EQ(Contents(*c.db), before);
  EXPECT_TRUE(VerifiesClean(*c.db));
}

// A second TTable holding the table open blocks the exclusive lock that AlterTable needs, so the
// call fails with kCannotLockTable.
TEST(AlterTable, RefusesAnOpenTable) {
  TableCopy c(false);
  TTable reader(*c.db, kMaintTable);
  reader.Open();
  TTable t(*c.db, kMaintTable);
  TableSpec spec = t.ReadDefinition();
  try {
    t.AlterTable(spec);
    ADD_FAILURE() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), err::kCannotLockTable);
  }
}

}  // namespace
}  // namespace kvtest
