// A reader scans a table again and again while another process inserts keys
// all over it, so that leaves and nodes split under the reader's feet. Every
// scan, in index order and in file order, must see each row committed
// before it began exactly once, whole, and no error.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "table_fixture.h"

namespace kv {
namespace {

constexpr int64_t kPrefilled = 400;
constexpr auto kRunTime = std::chrono::milliseconds(1500);

// Row i's key: a bijection of the 32-bit numbers, so inserts land all over
// the key range.
int32_t KeyOf(int64_t i) {
  return int32_t(uint32_t(i) * 2654435761u);
}
// Stored beside the key, so a row put together from two states shows.
std::string TagOf(int32_t key) {
  return "tag" + std::to_string(key);
}

TableSpec Spec() {
  TableSpec definition;
  definition.fields = {MakeField("Id", ftInteger), MakeField("Tag", ftString, 24),
                       MakeField("Pad", ftString, 200)};
  definition.primary.fields = {"Id"};
  IndexSpec byTag;
  byTag.name = "ByTag";
  byTag.fields = {"Tag"};
  byTag.compression = icFull;
  definition.indexes = {byTag};
  // Small pages: many leaves and three levels of nodes, splitting often.
  definition.indexPageSize = 512;
  return definition;
}

void Add(TTable& t, int64_t i) {
  t.Insert();
  t.FieldByName("Id").SetAsInteger(KeyOf(i));
  t.FieldByName("Tag").SetAsString(TagOf(KeyOf(i)));
  t.FieldByName("Pad").SetAsString(std::string(150, char('a' + i % 26)));
  t.Post();
}

// Shared with the writer process.
struct Progress {
  std::atomic<int64_t> committed{0};  // rows 0 .. committed-1 are in the table
  std::atomic<bool> stop{false};
};

int Writer(const std::string& dir, Progress* progress) {
  try {
    Session session("writer");
    TTable t(session.OpenDatabase("db", dir), "t");
    t.Open();
    for (int64_t i = kPrefilled; !progress->stop.load(); ++i) {
      Add(t, i);
      progress->committed.store(i + 1);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer: %s\n", e.what());
    return 1;
  }
}

struct Row {
  int32_t key;
  std::string tag;
};

std::vector<Row> Scan(TDataSet& d) {
  std::vector<Row> rows;
  for (d.First(); !d.Eof(); d.Next())
    rows.push_back({int32_t(d.FieldByName("Id").AsInteger()), d.FieldByName("Tag").AsString()});
  return rows;
}

TEST(ConcurrentReadTest, ScansSeeEveryCommittedRowOnceWhileLeavesSplit) {
  kvtest::Fixture fx;
  {
    TTable t(*fx.db, "t");
    t.CreateTable(Spec());
    t.Open();
    for (int64_t i = 0; i < kPrefilled; ++i) Add(t, i);
  }
  void* shared =
      mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* progress = new (shared) Progress;
  progress->committed = kPrefilled;
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) _exit(Writer(fx.dir.Path(), progress));

  // The row number of each key written so far (and of the one in flight).
  std::unordered_map<int32_t, int64_t> rowOf;
  auto learnUpTo = [&](int64_t n) {
    for (int64_t i = int64_t(rowOf.size()); i <= n; ++i) rowOf.emplace(KeyOf(i), i);
  };

  TTable table(*fx.db, "t");
  TQuery query(*fx.db);
  query.SetSQL("select Id, Tag from t");
  constexpr int kMinScans = 6;
  int scans = 0;
  std::string failure;
  try {
    table.Open();
    const auto deadline = std::chrono::steady_clock::now() + kRunTime;
    // Every kind of scan runs twice however slow the machine is (a loaded
    // machine or a sanitizer build), and all of them go on for the run time.
    while (failure.empty() && (scans < kMinScans || std::chrono::steady_clock::now() < deadline)) {
      const int64_t before = progress->committed.load();
      const char* how = "";
      std::vector<Row> rows;
      switch (scans % 3) {
        case 0:
          how = "primary index";
          table.SetIndexName("");
          rows = Scan(table);
          break;
        case 1:
          how = "compressed secondary index";
          table.SetIndexName("ByTag");
          rows = Scan(table);
          break;
        default:
          how = "file order";
          query.Open();
          rows = Scan(query);
          query.Close();
          break;
      }
      learnUpTo(progress->committed.load());
      std::unordered_set<int64_t> seen;
      for (const Row& r : rows) {
        auto it = rowOf.find(r.key);
        if (it == rowOf.end())
          failure = std::string(how) + ": a key never written";
        else if (r.tag != TagOf(r.key))
          failure = std::string(how) + ": a torn row";
        else if (!seen.insert(it->second).second)
          failure = std::string(how) + ": a row twice";
        if (!failure.empty()) break;
      }
      for (int64_t i = 0; failure.empty() && i < before; ++i)
        if (!seen.count(i)) failure = std::string(how) + ": a committed row missed";
      ++scans;
    }
  } catch (const EngineError& e) {
    failure = "scan " + std::to_string(scans) + ": " + e.what();
  }
  progress->stop = true;
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The scans ran while the table grew.
  EXPECT_GE(scans, kMinScans);
  EXPECT_GT(progress->committed.load(), kPrefilled + 20);
  munmap(shared, sizeof(Progress));
}

}  // namespace
}  // namespace kv
