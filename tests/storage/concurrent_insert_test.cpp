// Two real processes insert into one table at the same time; afterwards no
// row is lost and every index holds exactly one key per record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "storage/engine/shared_table.h"
#include "table_fixture.h"

namespace kv {
namespace {

// With two writers the table must end with 3000 records, and every index slot with 3000 keys.
constexpr int kRowsPerWriter = 1500;

// Runs in a forked child with its own Session and database handle, so the writers share only the
// files on disk; returns the exit status, 0 after all rows, 1 after printing any std::exception.
int Writer(const std::string& dir, int writer) {
  try {
    Session session("writer" + std::to_string(writer));
    TTable t(session.OpenDatabase("db", dir), "adverts");
    t.Open();
    // Writer w's prices run from w*100000 to w*100000+1499 (writer 1: 100000..101499), disjoint
    // ranges the ByPrice checks rely on; every tenth row gets a 1500-byte string of one letter.
    for (int i = 0; i < kRowsPerWriter; ++i)
      kvtest::AddAdvert(t, "W" + std::to_string(writer), std::to_string(i), writer * 100000 + i,
                        i % 10 == 0 ? std::string(1500, char('a' + i % 26)) : "");
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "writer %d: %s\n", writer, e.what());
    return 1;
  }
}

TEST(ConcurrentInsertTest, TwoProcessesLoseNoRow) {
  kvtest::Fixture fx;
  {
    TTable t(*fx.db, "adverts");
    t.CreateTable(kvtest::AdvertSpec());
  }
  std::vector<pid_t> children;
  for (int w = 1; w <= 2; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit skips atexit handlers and static destructors, so the child never runs the parent's
    // test teardown.
    if (pid == 0) _exit(Writer(fx.dir.Path(), w));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  TTable t(*fx.db, "adverts");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 2u * kRowsPerWriter);
  IndexFile& ix = t.Shared()->Index();
  // Slot 0 is selected with an empty index name and slots 1..IndexCount() by their definitions'
  // names, hence the <=.
  for (int slot = 0; slot <= ix.IndexCount(); ++slot) {
    EXPECT_EQ(ix.KeyCount(slot), 2u * kRowsPerWriter) << "slot " << slot;
    t.SetIndexName(slot == 0 ? "" : ix.Definition(slot).IndexName);
    std::set<int> ids;
    // The set keeps distinct Ids only, so a key listed twice leaves fewer than 3000.
    for (t.First(); !t.Eof(); t.Next()) ids.insert(t.FieldByName("Id").AsInteger());
    EXPECT_EQ(ids.size(), 2u * kRowsPerWriter) << "slot " << slot;
  }
  t.SetIndexName("ByPrice");
  for (int w = 1; w <= 2; ++w) {
    t.SetRange({std::to_string(w * 100000)}, {std::to_string(w * 100000 + kRowsPerWriter - 1)});
    EXPECT_EQ(t.RecordCount(), uint32_t(kRowsPerWriter));
  }
}

}  // namespace
}  // namespace kv
