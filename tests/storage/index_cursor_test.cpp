#include "storage/engine/index_cursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "index_test_util.h"

namespace kv {
namespace {

using kvtest::FieldOf;
using kvtest::IndexDef;
using kvtest::LayFields;
using kvtest::Rec;

// A non-unique index on (Name VARCHAR(6), N INTEGER); record number = id.
class IndexCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fields_ = LayFields({FieldOf("Name", ftString, 6), FieldOf("N", ftInteger)});
    index_ = std::make_unique<IndexFile>("C", nullptr, 512, fields_);
    index_->Create(kvtest::NewFile(dir_, "c.idx"));
    index_->AddPrimaryIndex(IndexDef("", {kRecordIdFieldNum}));
    slot_ = index_->AddSecondaryIndex(IndexDef("ByNameN", {1, 2}));
  }
  std::vector<uint8_t> KeyOf(const std::string& name, int n, int id) {
    return index_->BuildKey(slot_, Rec(fields_).Str(1, name).Int(2, n).data(), id);
  }
  void Add(const std::string& name, int n, int id) {
    index_->InsertKey(slot_, KeyOf(name, n, id), id);
  }
  void Remove(const std::string& name, int n, int id) {
    ASSERT_TRUE(index_->DeleteKey(slot_, KeyOf(name, n, id), id));
  }
  // N of the key the cursor stands on (after Name's 8 bytes and N's flag byte).
  static int NOf(const IndexCursor& c) {
    return int32_t(uint32_t(GetBE(c.Key().data() + 9, 4)) ^ 0x80000000u);
  }
  // The partial key on Name alone.
  std::vector<uint8_t> NameKey(const std::string& name) {
    auto key = KeyOf(name, 0, 0);
    key.resize(8);
    return key;
  }

  kvtest::TestDir dir_;
  std::vector<TFieldDefinition> fields_;
  std::unique_ptr<IndexFile> index_;
  int slot_ = 0;
};

TEST_F(IndexCursorTest, SeekModesOnPartialKeys) {
  Add("b", 1, 1);
  Add("b", 2, 2);
  Add("d", 1, 3);
  Add("d", 1, 4);  // equal fields, told apart by the RecordID suffix
  Add("f", 0, 5);
  IndexCursor c(*index_, slot_);
  struct Case {
    const char* name;
    SeekMode mode;
    int32_t recordNo;  // 0 = false
  };
  const std::vector<Case> cases = {
      {"a", SeekMode::kFirstAtLeast, 1}, {"a", SeekMode::kLastBelow, 0},
      {"a", SeekMode::kLastAtMost, 0},   {"a", SeekMode::kFirstAbove, 1},
      {"b", SeekMode::kFirstAtLeast, 1}, {"b", SeekMode::kFirstAbove, 3},
      {"b", SeekMode::kLastAtMost, 2},   {"b", SeekMode::kLastBelow, 0},
      {"d", SeekMode::kFirstAtLeast, 3}, {"d", SeekMode::kLastAtMost, 4},
      {"d", SeekMode::kLastBelow, 2},    {"e", SeekMode::kFirstAtLeast, 5},
      {"e", SeekMode::kLastAtMost, 4},   {"g", SeekMode::kFirstAtLeast, 0},
      {"g", SeekMode::kLastAtMost, 5},   {"f", SeekMode::kFirstAbove, 0},
  };
  for (const Case& k : cases) {
    auto key = NameKey(k.name);
    bool found = c.Seek(key.data(), key.size(), k.mode);
    EXPECT_EQ(k.recordNo != 0, found) << k.name << " " << int(k.mode);
    EXPECT_EQ(found, c.Valid());
    if (found) {
      EXPECT_EQ(k.recordNo, c.RecordNo()) << k.name << " " << int(k.mode);
    }
  }
  // A full key finds exactly its entry; a longer field prefix narrows.
  auto d4 = KeyOf("d", 1, 4);
  ASSERT_TRUE(c.Seek(d4.data(), d4.size(), SeekMode::kFirstAtLeast));
  EXPECT_EQ(4, c.RecordNo());
  EXPECT_EQ(3u, c.Ordinal());
  auto b2 = KeyOf("b", 2, 0);
  EXPECT_EQ(1u, c.CountBefore(b2.data(), 13));
  // At the ends Next/Prior say no and keep the cursor where it is.
  ASSERT_TRUE(c.Last());
  EXPECT_FALSE(c.Next());
  EXPECT_EQ(5, c.RecordNo());
  ASSERT_TRUE(c.First());
  EXPECT_FALSE(c.Prior());
  EXPECT_EQ(1, c.RecordNo());
}

// A cursor finds its way after keys are inserted and deleted under it,
// including its own key and whole pages around it.
TEST_F(IndexCursorTest, SurvivesChangesUnderIt) {
  for (int i = 0; i < 400; ++i) Add("k", i * 10, i + 1);  // N = 0, 10, ..., 3990
  IndexCursor c(*index_, slot_);
  IndexCursor other(*index_, slot_);
  auto at = KeyOf("k", 2000, 201);
  ASSERT_TRUE(c.Seek(at.data(), at.size(), SeekMode::kFirstAtLeast));
  ASSERT_EQ(201, c.RecordNo());

  // Its own key goes, and so does everything from 1500 to 2500 but 1990.
  Remove("k", 2000, 201);
  for (int n = 1500; n <= 2500; n += 10)
    if (n != 2000 && n != 1990) Remove("k", n, n / 10 + 1);
  ASSERT_TRUE(c.Next());
  EXPECT_EQ(2510, NOf(c));
  ASSERT_TRUE(c.Prior());
  EXPECT_EQ(1990, NOf(c));
  EXPECT_EQ(150u, c.Ordinal());  // 0..1490 are 150 keys, 1990 follows them

  // Another cursor inserts right next to it.
  Add("k", 1995, 1001);
  Add("k", 1985, 1002);
  ASSERT_TRUE(other.First());
  ASSERT_TRUE(c.Next());
  EXPECT_EQ(1995, NOf(c));
  ASSERT_TRUE(c.Prior());
  ASSERT_TRUE(c.Prior());
  EXPECT_EQ(1985, NOf(c));

  // The cursor's key is the very last one and goes away: no next, but a prior.
  auto last = KeyOf("k", 3990, 400);
  ASSERT_TRUE(c.Seek(last.data(), last.size(), SeekMode::kFirstAtLeast));
  Remove("k", 3990, 400);
  EXPECT_FALSE(c.Next());
  ASSERT_TRUE(c.Prior());
  EXPECT_EQ(3980, NOf(c));

  // Emptied under it: nothing either way.
  index_->DropAllKeys(slot_);
  EXPECT_FALSE(c.Next());
  EXPECT_FALSE(c.Prior());
  EXPECT_FALSE(c.First());
}

}  // namespace
}  // namespace kv
