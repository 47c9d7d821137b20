#include "app/core/row_cache.h"

#include <gtest/gtest.h>

#include "app/core/dataset_row_source.h"
#include "storage/dataset/query.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "test_dir.h"
#include "tools/demo/demo_generator.h"

namespace kv::app {
namespace {

// Rows 0..count-1 whose one cell holds the row number; records each fetch.
class NumberSource : public RowSource {
 public:
  explicit NumberSource(int count) : count_(count) {}
  int RowCount() override { return count_; }
  void Fetch(int first, int count, std::vector<Row>& out) override {
    fetches.emplace_back(first, count);
    for (int i = first; i < first + count; ++i) {
      CellValue v;
      v.isNull = false;
      v.text = std::to_string(i);
      out.push_back({v});
    }
  }
  int count_;
  std::vector<std::pair<int, int>> fetches;
};

TEST(RowCache, ReadsChunksOnDemandAndKeepsABoundedNumber) {
  NumberSource source(1'000'000);
  RowCache cache(source, 100, 3);
  EXPECT_EQ(cache.RowCount(), 1'000'000);
  EXPECT_TRUE(source.fetches.empty());  // counting reads no rows

  ASSERT_NE(cache.Get(999'999), nullptr);
  EXPECT_EQ(cache.Get(999'999)->at(0).text, "999999");
  EXPECT_EQ(cache.Get(150)->at(0).text, "150");
  EXPECT_EQ(cache.Get(199)->at(0).text, "199");
  EXPECT_EQ(source.fetches, (std::vector<std::pair<int, int>>{{999'900, 100}, {100, 100}}));

  // A fourth chunk drops the least recently used one (rows 999900..).
  cache.Get(0);
  cache.Get(500);
  EXPECT_EQ(cache.ChunksHeld(), 3);
  cache.Get(150);
  EXPECT_EQ(cache.FetchCount(), 4);
  cache.Get(999'950);
  EXPECT_EQ(cache.FetchCount(), 5);

  EXPECT_EQ(cache.Get(-1), nullptr);
  EXPECT_EQ(cache.Get(1'000'000), nullptr);
}

TEST(RowCache, LastChunkIsShortAndResetRereads) {
  NumberSource source(250);
  RowCache cache(source, 100, 4);
  EXPECT_EQ(cache.Get(249)->at(0).text, "249");
  EXPECT_EQ(source.fetches.back(), (std::pair<int, int>{200, 50}));

  Row changed{CellValue{false, "edited", 0}};
  cache.Update(249, changed);
  EXPECT_EQ(cache.Get(249)->at(0).text, "edited");

  source.count_ = 10;
  cache.Reset();
  EXPECT_EQ(cache.RowCount(), 10);
  EXPECT_EQ(cache.Get(249), nullptr);
  EXPECT_EQ(cache.Get(9)->at(0).text, "9");
}

// Over a real query: the rows come in list order, and the query's current
// record, which the panes follow, is where it was and nobody was told of
// the moves in between.
TEST(DataSetRowSource, FetchLeavesTheCurrentRecordAlone) {
  kvtest::TestDir dir;
  Session session("s");
  Database& db = session.OpenDatabase("d", dir.Path());
  demo::DemoOptions options;
  options.objects = 40;
  options.picturesPerAdvert = 0;
  demo::GenerateDemoDatabase(db, options);

  TQuery q(db);
  q.SetSQL("select Key, Place, First_Retrieved from ioz_addinfo order by Key");
  q.Open();
  std::vector<std::string> keys;
  for (q.First(); !q.Eof(); q.Next()) keys.push_back(q.FieldByName("Key").AsString());
  ASSERT_GE(keys.size(), 30u);

  DataSetRowSource source(q, {"Key", "Place", "First_Retrieved"});
  ASSERT_TRUE(q.SetRecNo(12));
  int notified = 0;
  q.AddDataChangeListener(&notified, [&](TDataSet&) {
    if (!source.Fetching()) ++notified;
  });

  RowCache cache(source, 8, 2);
  EXPECT_EQ(cache.RowCount(), int(keys.size()));
  for (int row : {int(keys.size()) - 1, 0, 17, 3, 25}) {
    const Row* r = cache.Get(row);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->at(0).text, keys[size_t(row)]);
    EXPECT_FALSE(r->at(2).isNull);
    EXPECT_GT(r->at(2).number, 0);
  }
  EXPECT_EQ(q.RecNo(), 12u);
  EXPECT_EQ(q.FieldByName("Key").AsString(), keys[11]);
  EXPECT_EQ(notified, 0);

  EXPECT_FALSE(q.SetRecNo(0));
  EXPECT_FALSE(q.SetRecNo(uint32_t(keys.size()) + 1));
  // The source goes before the query, which reports its close.
  q.RemoveDataChangeListeners(&notified);
}

}  // namespace
}  // namespace kv::app
