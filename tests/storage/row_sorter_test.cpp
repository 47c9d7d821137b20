// The sort behind ORDER BY when the rows outgrow the memory budget: runs
// written to temporary tables and merged (in stages when there are many)
// give the order an in-memory sort gives, and every kind of value comes
// back from a run as it went in.
#include "storage/sql/execution/row_sorter.h"

#include <gtest/gtest.h>

#include "storage/engine/database.h"
#include "table_fixture.h"

namespace kv::sql {
namespace {

std::vector<SqlValue> EveryKind(int i) {
  return {SqlValue::Null(),
          SqlValue::TypedNull(ValueKind::kString),
          SqlValue::Boolean(i % 2 == 0),
          SqlValue::Integer(-int64_t(i) * 1000000007),
          SqlValue::Float(i / 3.0),
          SqlValue::String(std::string(size_t(i % 4), 'x') + '\0' + "y"),
          SqlValue::Blob(std::string("\x00\xff", 2)),
          SqlValue::Date(738000 + i),
          SqlValue::Time(i * 1001),
          SqlValue::Timestamp(6.3e13 + i)};
}

void ExpectSame(const std::vector<SqlValue>& a, const std::vector<SqlValue>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Kind(), b[i].Kind()) << i;
    EXPECT_EQ(a[i].IsNull(), b[i].IsNull()) << i;
    EXPECT_EQ(CompareForSort(a[i], b[i]), 0)
        << i << ": " << a[i].AsText() << " / " << b[i].AsText();
  }
}

TEST(RowSorterTest, RunsOnDiskMergeIntoTheInMemoryOrder) {
  kvtest::Fixture fx;
  // Keys with many ties (their rows must keep their first order), NULLs,
  // and a descending second key.
  auto key = [](int i) {
    return std::vector<SqlValue>{i % 5 == 0 ? SqlValue::TypedNull(ValueKind::kString)
                                            : SqlValue::String(std::string(1, char('a' + i % 3))),
                                 SqlValue::Integer(i % 4)};
  };
  RowSorter inMemory(*fx.db, {false, true}, size_t(64) << 20, "");
  RowSorter spilled(*fx.db, {false, true}, 600, "");
  for (int i = 0; i < 100; ++i) {
    std::vector<SqlValue> values = EveryKind(i);
    values.push_back(SqlValue::Integer(i));
    inMemory.Add(key(i), values);
    spilled.Add(key(i), values);
  }
  EXPECT_EQ(inMemory.Runs(), 0u);
  // A run for every row or two, merged as they come, so only a few are
  // left open.
  EXPECT_GT(spilled.Runs(), 3u);
  EXPECT_LT(spilled.Runs(), RowSorter::kFanIn);
  EXPECT_EQ(fx.session.ResultDatabase().TableNames().size(), spilled.Runs());
  std::vector<std::vector<SqlValue>> expected, merged;
  inMemory.Drain([&](std::vector<SqlValue>& v) {
    expected.push_back(v);
    return true;
  });
  spilled.Drain([&](std::vector<SqlValue>& v) {
    merged.push_back(v);
    return true;
  });
  ASSERT_EQ(merged.size(), 100u);
  ASSERT_EQ(expected.size(), 100u);
  for (size_t r = 0; r < merged.size(); ++r) {
    ExpectSame(merged[r], expected[r]);
    int i = int(merged[r].back().AsInteger());
    merged[r].pop_back();
    ExpectSame(merged[r], EveryKind(i));
  }
  // The runs are gone once merged.
  EXPECT_TRUE(fx.session.ResultDatabase().TableNames().empty());
}

}  // namespace
}  // namespace kv::sql
