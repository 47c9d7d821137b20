// kv_bench: our engine against SQLite on the same generated adverts, in one
// run, each in its own temporary folder. One line per case:
//
//   case: ours=<ms> sqlite=<ms> ratio=<ours/sqlite>
//
// Cases: insert (one transaction, both secondary indexes maintained), scan
// (every field of every row, the MEMO included), lookup (random keys on the
// INTEGER index) and blob_read (30 KB pictures by primary key; the table is
// filled beforehand and not timed). Row generation is never timed.
//
// Options: --rows N (default 1000000), --blobs N (default rows/100, at most
// 10000), --only ours|sqlite (one side, for profilers), --blob-block N (the
// block size of our picture table; 512 is what the program uses).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/advert_rows.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/engine/table_spec.h"

namespace kv::bench {

namespace {

// Rows are made and handed over in batches of this size, so generating the rows stays outside the
// clock. For example, rows=2500 gives batches of 1024, 1024 and 452.
constexpr size_t kBatchRows = 1024;
// Each picture in the blob_read case is 30 KB, which is 30720 bytes, on both sides.
constexpr size_t kPictureBytes = 30 * 1024;
// The number of random price keys looked up. Both sides get the same key vector, in the same
// order.
constexpr uint32_t kLookups = 100000;

// Filled by ParseOptions. Both sides run unless --only turns one of them off.
struct Options {
  uint64_t rows = 1000000;
  uint64_t blobs = 0;  // 0 = derived from rows
  bool ours = true;
  bool sqlite = true;
  // Passed only to our FillPictures, as TableSpec::blobBlockSize. The SQLite side has no setting
  // like it.
  uint32_t blobBlockSize = 512;
};

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern is copied into a writable,
  // NUL-terminated buffer. An unset or empty TMPDIR falls back to /tmp. The constructor throws
  // when the folder cannot be made.
  explicit TempDir(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/kv_bench_" + tag + "_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("cannot create a folder under " + pattern);
    path_ = buf.data();
  }
  // Uses the error_code overload, so a failed removal is ignored instead of throwing from a
  // destructor.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted so that exactly one object owns, and removes, the folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Calls `fn(batch)` for each batch of generated rows and returns the time
// spent inside `fn` only.
double TimedBatches(uint64_t rows, const std::function<void(const std::vector<AdvertRow>&)>& fn) {
  // The batch vector is reused between calls. It only shrinks for the last, partial batch.
  std::vector<AdvertRow> batch(kBatchRows);
  Clock::duration spent{};
  for (uint64_t start = 0; start < rows; start += kBatchRows) {
    size_t n = size_t(std::min<uint64_t>(kBatchRows, rows - start));
    batch.resize(n);
    for (size_t k = 0; k < n; ++k) MakeAdvert(start + k, rows, batch[k]);
    // Only the time inside fn is added up. MakeAdvert runs before t0 and is never counted.
    auto t0 = Clock::now();
    fn(batch);
    spent += Clock::now() - t0;
  }
  return Ms(spent);
}

// What each case returns: the time and a checksum over what was read, so
// the two sides can be checked to have done the same work.
struct Result {
  // The elapsed time in milliseconds.
  double ms = 0;
  // A sum over what was read. It is order-independent, so the two sides may return rows in
  // different orders and still match.
  uint64_t check = 0;
};

// Runs fn once and times the whole call, together with the checksum it returns.
template <typename Fn>
Result Timed(Fn&& fn) {
  auto t0 = Clock::now();
  uint64_t check = fn();
  return {Ms(Clock::now() - t0), check};
}

// The length times 31, plus the first and last byte. An empty text adds 0 and p is never read, so
// a null pointer with n=0 is fine. For example, a 3-byte text starting with byte value 10 and
// ending with 20 gives 93+30=123.
uint64_t TextCheck(const char* p, size_t n) {
  return n * 31 + (n ? uint8_t(p[0]) + uint8_t(p[n - 1]) : 0);
}

// ---------------------------------------------------------------------------
// Our engine, through the dataset the program uses.

class OurSide {
 public:
  // session_ is declared before db_, so it is built first. db_ refers to a database opened on it,
  // so this member order must stay.
  explicit OurSide(const std::string& dir)
      : session_("bench"), db_(session_.OpenDatabase("bench", dir)) {}

  // Creates the adverts table the same way SQLite does in its own Insert: an autoinc Id and two
  // secondary indexes. ByAddress is case-insensitive, like SQLite's COLLATE NOCASE. Insert has to
  // run before Scan and Lookup, because they dereference adverts_.
  double Insert(uint64_t rows) {
    TableSpec definition;
    definition.fields = {MakeField("Id", ftInteger, 0, fstAutoInc), MakeField("Site", ftString, 20),
                   MakeField("Place", ftString, 40),          MakeField("Street_nr", ftString, 40),
                   MakeField("Price", ftString, 30),          MakeField("Picture", ftString, 100),
                   MakeField("Found", ftTimestamp),           MakeField("Text", ftBlob, 0, fstMemo),
                   MakeField("PriceNum", ftInteger)};
    definition.primary.fields = {"Id"};
    IndexSpec address;
    address.name = "ByAddress";
    address.fields = {"Place", "Street_nr"};
    address.caseInsensitive = true;
    IndexSpec price;
    price.name = "ByPrice";
    price.fields = {"PriceNum"};
    definition.indexes = {address, price};

    // The table is kept for later cases. Scan and Lookup use this open table instead of reopening
    // it.
    adverts_ = std::make_unique<TTable>(db_, "adverts");
    adverts_->CreateTable(definition);
    adverts_->Open();
    TTable& t = *adverts_;
    // The fields are looked up once, before the timed loop, so name lookups are not measured for
    // each row.
    TField& site = t.FieldByName("Site");
    TField& place = t.FieldByName("Place");
    TField& street = t.FieldByName("Street_nr");
    TField& priceText = t.FieldByName("Price");
    TField& picture = t.FieldByName("Picture");
    TField& found = t.FieldByName("Found");
    TField& text = t.FieldByName("Text");
    TField& priceNum = t.FieldByName("PriceNum");

    Clock::duration commit{};
    double ms = TimedBatches(rows, [&](const std::vector<AdvertRow>& batch) {
      // The transaction is started only in the first batch and stays open. All rows therefore go
      // into a single transaction, which is committed below.
      if (!db_.InTransaction()) db_.StartTransaction();
      for (const AdvertRow& r : batch) {
        // Id is never set. The fstAutoInc field numbers the rows on Post.
        t.Insert();
        site.SetAsString(r.site);
        place.SetAsString(r.place);
        street.SetAsString(r.streetNr);
        priceText.SetAsString(r.priceText);
        picture.SetAsString(r.picture);
        found.SetAsDateTime(r.found);
        text.SetAsString(r.text);
        priceNum.SetAsInteger(r.price);
        t.Post();
      }
    });
    // The commit is timed on its own and added, so the insert figure includes writing the
    // transaction out, as on the SQLite side.
    auto t0 = Clock::now();
    db_.Commit();
    commit = Clock::now() - t0;
    return ms + Ms(commit);
  }

  uint64_t Scan() {
    TTable& t = *adverts_;
    t.SetIndexName("");
    std::vector<TField*> f;
    for (const char* name :
         {"Id", "Site", "Place", "Street_nr", "Price", "Picture", "Found", "Text", "PriceNum"})
      f.push_back(&t.FieldByName(name));
    uint64_t check = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      check += uint64_t(f[0]->AsInteger());
      // Fields 1-5 are the strings and 7 is the memo, all checked as text. Field 6 (the timestamp)
      // and field 8 (the integer) use their own getters. This matches the SQLite column numbers.
      for (int k : {1, 2, 3, 4, 5, 7}) {
        std::string s = f[size_t(k)]->AsString();
        check += TextCheck(s.data(), s.size());
      }
      // Dividing by 1000 before truncating keeps small differences in how the two engines store a
      // timestamp out of the checksum.
      check += uint64_t(f[6]->AsDateTime() / 1000);
      check += uint64_t(f[8]->AsInteger());
    }
    return check;
  }

  uint64_t Lookup(const std::vector<int32_t>& keys) {
    TTable& t = *adverts_;
    // Selects the PriceNum index, so FindKey below searches by price. The key is passed as its
    // decimal string.
    t.SetIndexName("ByPrice");
    TField& id = t.FieldByName("Id");
    TField& place = t.FieldByName("Place");
    uint64_t check = 0;
    for (int32_t key : keys) {
      // A key with no row adds nothing. A found key adds the Id and Place of the row FindKey lands
      // on.
      if (!t.FindKey({std::to_string(key)})) continue;
      std::string s = place.AsString();
      check += uint64_t(id.AsInteger()) + TextCheck(s.data(), s.size());
    }
    return check;
  }

  // Not timed. Ids run 1..n, which is the range Run shuffles for ReadPictures.
  void FillPictures(uint64_t n, uint32_t blockSize) {
    TableSpec definition;
    definition.fields = {MakeField("Id", ftInteger), MakeField("Data", ftBlob)};
    definition.primary.fields = {"Id"};
    definition.blobBlockSize = blockSize;
    pictures_ = std::make_unique<TTable>(db_, "pictures");
    pictures_->CreateTable(definition);
    pictures_->Open();
    TField& id = pictures_->FieldByName("Id");
    TField& data = pictures_->FieldByName("Data");
    std::vector<uint8_t> bytes;
    // All pictures go into one transaction.
    db_.StartTransaction();
    for (uint64_t i = 0; i < n; ++i) {
      MakePictureBytes(i, kPictureBytes, bytes);
      pictures_->Insert();
      id.SetAsInteger(int32_t(i + 1));
      data.SetAsBytes(bytes);
      pictures_->Post();
    }
    db_.Commit();
  }

  uint64_t ReadPictures(const std::vector<int32_t>& ids) {
    TTable& t = *pictures_;
    TField& data = t.FieldByName("Data");
    uint64_t check = 0;
    for (int32_t id : ids) {
      if (!t.FindKey({std::to_string(id)})) continue;
      // AsBytes is stored in a vector the caller owns. The SQLite side copies as well, to do the
      // same work.
      std::vector<uint8_t> bytes = data.AsBytes();
      check += bytes.size() + (bytes.empty() ? 0 : bytes.front() + bytes.back());
    }
    return check;
  }

 private:
  // Declared before db_ on purpose, because db_ is bound to it in the constructor.
  Session session_;
  Database& db_;
  std::unique_ptr<TTable> adverts_;
  std::unique_ptr<TTable> pictures_;
};

// ---------------------------------------------------------------------------
// SQLite, with the same tables and indexes.

class Statement {
 public:
  // Owns one prepared statement. A failed prepare throws with SQLite's message, so a Statement
  // object always holds a valid handle.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // Gives the raw handle for the sqlite3_bind_* and sqlite3_column_* calls.
  sqlite3_stmt* operator*() const { return stmt_; }
  // SQLITE_ROW or SQLITE_DONE; anything else is an error.
  int Step() {
    // Any other result code is turned into an exception. Callers only ever see SQLITE_ROW or
    // SQLITE_DONE.
    int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    return rc;
  }
  // Also clears the bindings, so nothing bound for one row can carry over into the next step.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteSide {
 public:
  // Each side has its own file in its own TempDir. A failed open throws.
  explicit SqliteSide(const std::string& dir) {
    std::string path = dir + "/bench.sqlite";
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("sqlite: cannot open " + path);
    // WAL mode and synchronous=NORMAL are set before any table is made, and apply to every case.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
  }
  ~SqliteSide() { sqlite3_close(db_); }

  double Insert(uint64_t rows) {
    Exec(
        "CREATE TABLE adverts (Id INTEGER PRIMARY KEY AUTOINCREMENT, Site VARCHAR(20), "
        "Place VARCHAR(40), Street_nr VARCHAR(40), Price VARCHAR(30), Picture VARCHAR(100), "
        "Found TIMESTAMP, Text TEXT, PriceNum INTEGER)");
    Exec("CREATE INDEX ByAddress ON adverts (Place COLLATE NOCASE, Street_nr COLLATE NOCASE)");
    Exec("CREATE INDEX ByPrice ON adverts (PriceNum)");
    Statement ins(
        db_,
        "INSERT INTO adverts (Site, Place, Street_nr, Price, Picture, Found, Text, PriceNum) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // BEGIN is sent only for the first batch. Every row lands in one transaction, committed after
    // the loop, as on our side.
    bool begun = false;
    double ms = TimedBatches(rows, [&](const std::vector<AdvertRow>& batch) {
      if (!begun) Exec("BEGIN");
      begun = true;
      for (const AdvertRow& r : batch) {
        // SQLITE_STATIC makes SQLite use the row's buffers without copying them. This works
        // because Step runs before the batch is overwritten.
        sqlite3_bind_text(*ins, 1, r.site.data(), int(r.site.size()), SQLITE_STATIC);
        sqlite3_bind_text(*ins, 2, r.place.data(), int(r.place.size()), SQLITE_STATIC);
        sqlite3_bind_text(*ins, 3, r.streetNr.data(), int(r.streetNr.size()), SQLITE_STATIC);
        sqlite3_bind_text(*ins, 4, r.priceText.data(), int(r.priceText.size()), SQLITE_STATIC);
        sqlite3_bind_text(*ins, 5, r.picture.data(), int(r.picture.size()), SQLITE_STATIC);
        // Found is bound as a double. Scan reads it back as a double and divides by 1000, like our
        // side.
        sqlite3_bind_double(*ins, 6, r.found);
        sqlite3_bind_text(*ins, 7, r.text.data(), int(r.text.size()), SQLITE_STATIC);
        sqlite3_bind_int(*ins, 8, r.price);
        // Each row is stepped at once and then reset, so the single prepared INSERT is reused for
        // every row.
        ins.Step();
        ins.Reset();
      }
    });
    auto t0 = Clock::now();
    Exec("COMMIT");
    return ms + Ms(Clock::now() - t0);
  }

  // The query orders by Id. Since the checksum is a sum, the order only affects how the table is
  // walked.
  uint64_t Scan() {
    Statement q(db_,
                "SELECT Id, Site, Place, Street_nr, Price, Picture, Found, Text, PriceNum "
                "FROM adverts ORDER BY Id");
    uint64_t check = 0;
    while (q.Step() == SQLITE_ROW) {
      check += uint64_t(sqlite3_column_int(*q, 0));
      for (int k : {1, 2, 3, 4, 5, 7}) {
        // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count belongs to
        // that text. A NULL gives length 0, which TextCheck handles.
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(*q, k));
        check += TextCheck(p, size_t(sqlite3_column_bytes(*q, k)));
      }
      check += uint64_t(sqlite3_column_double(*q, 6) / 1000);
      check += uint64_t(sqlite3_column_int(*q, 8));
    }
    return check;
  }

  uint64_t Lookup(const std::vector<int32_t>& keys) {
    // Both sides stop at the first row of the key in index order.
    Statement q(db_,
                "SELECT Id, Place FROM adverts WHERE PriceNum = ? ORDER BY PriceNum, Id LIMIT 1");
    uint64_t check = 0;
    for (int32_t key : keys) {
      // The key is bound again each loop. Reset at the end clears it for the next key.
      sqlite3_bind_int(*q, 1, key);
      if (q.Step() == SQLITE_ROW) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(*q, 1));
        check +=
            uint64_t(sqlite3_column_int(*q, 0)) + TextCheck(p, size_t(sqlite3_column_bytes(*q, 1)));
      }
      q.Reset();
    }
    return check;
  }

  // The Ids are set explicitly to 1..n, matching our side, so the same ids vector finds the same
  // rows.
  void FillPictures(uint64_t n) {
    Exec("CREATE TABLE pictures (Id INTEGER PRIMARY KEY, Data BLOB)");
    Statement ins(db_, "INSERT INTO pictures (Id, Data) VALUES (?, ?)");
    std::vector<uint8_t> bytes;
    Exec("BEGIN");
    for (uint64_t i = 0; i < n; ++i) {
      MakePictureBytes(i, kPictureBytes, bytes);
      sqlite3_bind_int(*ins, 1, int(i + 1));
      // SQLITE_STATIC is fine here because bytes is not touched again until after Step.
      sqlite3_bind_blob(*ins, 2, bytes.data(), int(bytes.size()), SQLITE_STATIC);
      ins.Step();
      ins.Reset();
    }
    Exec("COMMIT");
  }

  uint64_t ReadPictures(const std::vector<int32_t>& ids) {
    // A lookup by INTEGER PRIMARY KEY, the counterpart of FindKey on our primary key.
    Statement q(db_, "SELECT Data FROM pictures WHERE Id = ?");
    uint64_t check = 0;
    for (int32_t id : ids) {
      sqlite3_bind_int(*q, 1, id);
      if (q.Step() == SQLITE_ROW) {
        auto p = static_cast<const uint8_t*>(sqlite3_column_blob(*q, 0));
        size_t n = size_t(sqlite3_column_bytes(*q, 0));
        // Copied out, as our side hands the caller its own copy.
        std::vector<uint8_t> bytes(p, p + n);
        check += bytes.size() + (bytes.empty() ? 0 : bytes.front() + bytes.back());
      }
      q.Reset();
    }
    return check;
  }

 private:
  // Runs SQL without results. SQLite's message is freed before throwing, and the thrown error
  // carries the failing statement.
  void Exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string text = msg ? msg : "unknown error";
      sqlite3_free(msg);
      throw std::runtime_error("sqlite: " + text + " in " + sql);
    }
  }
  sqlite3* db_ = nullptr;
};

// ---------------------------------------------------------------------------

void PrintCase(const char* name, const Options& o, const Result& ours, const Result& sqlite) {
  // A ratio is only shown when both sides ran. It falls back to 0 when the SQLite time is 0, to
  // avoid dividing by zero.
  if (o.ours && o.sqlite) {
    std::printf("%s: ours=%.1f sqlite=%.1f ratio=%.2f\n", name, ours.ms, sqlite.ms,
                sqlite.ms > 0 ? ours.ms / sqlite.ms : 0.0);
    // A checksum mismatch is reported on stderr only. The exit code stays 0.
    if (ours.check != sqlite.check)
      std::fprintf(stderr, "%s: the engines read different data (checksums %llu and %llu)\n", name,
                   (unsigned long long)ours.check, (unsigned long long)sqlite.check);
  } else if (o.ours) {
    std::printf("%s: ours=%.1f\n", name, ours.ms);
  } else {
    std::printf("%s: sqlite=%.1f\n", name, sqlite.ms);
  }
  std::fflush(stdout);
}

// Each flag needs a value after it. --only accepts only "ours" or "sqlite". Anything else makes
// the caller print the usage text.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--rows" && v)
      o.rows = std::strtoull(v, nullptr, 10), ++i;
    else if (a == "--blobs" && v)
      o.blobs = std::strtoull(v, nullptr, 10), ++i;
    else if (a == "--blob-block" && v)
      o.blobBlockSize = uint32_t(std::strtoul(v, nullptr, 10)), ++i;
    else if (a == "--only" && v && std::strcmp(v, "ours") == 0)
      o.sqlite = false, ++i;
    else if (a == "--only" && v && std::strcmp(v, "sqlite") == 0)
      o.ours = false, ++i;
    else
      return false;
  }
  // Zero rows is rejected, because Run takes random row numbers modulo rows.
  if (o.rows == 0) return false;
  // The picture count follows from rows/100, clamped to 1..10000. For example, 1000000 rows give
  // 10000 and 50 rows give 1.
  if (o.blobs == 0) o.blobs = std::clamp<uint64_t>(o.rows / 100, 1, 10000);
  return true;
}

// Both folders and both sides are made even with --only. The cases run in a fixed order, because
// scan and lookup read the table that insert made.
int Run(const Options& o) {
  TempDir ourDir("ours");
  TempDir sqliteDir("sqlite");
  OurSide ours(ourDir.Path());
  SqliteSide sqlite(sqliteDir.Path());

  Result a, b;
  // Insert gives only a time. Both checks stay 0, so PrintCase never reports a mismatch for it.
  if (o.ours) a.ms = ours.Insert(o.rows);
  if (o.sqlite) b.ms = sqlite.Insert(o.rows);
  PrintCase("insert", o, a, b);

  a = b = {};
  if (o.ours) a = Timed([&] { return ours.Scan(); });
  if (o.sqlite) b = Timed([&] { return sqlite.Scan(); });
  PrintCase("scan", o, a, b);

  std::vector<int32_t> keys(kLookups);
  // A fixed seed gives the same keys on every run. The same generator then shuffles the picture
  // ids.
  Random pick(42);
  // Each key is AdvertPrice of a random row number below rows.
  for (auto& k : keys) k = AdvertPrice(pick.Next() % o.rows, o.rows);
  a = b = {};
  if (o.ours) a = Timed([&] { return ours.Lookup(keys); });
  if (o.sqlite) b = Timed([&] { return sqlite.Lookup(keys); });
  PrintCase("lookup", o, a, b);

  // Filling is not timed, only the reads below.
  if (o.ours) ours.FillPictures(o.blobs, o.blobBlockSize);
  if (o.sqlite) sqlite.FillPictures(o.blobs);
  std::vector<int32_t> ids(o.blobs);
  // Fisher-Yates shuffle of 1..blobs. Both sides then read the same ids in the same random order.
  for (size_t k = 0; k < ids.size(); ++k) ids[k] = int32_t(k + 1);
  for (size_t k = ids.size(); k > 1; --k) std::swap(ids[k - 1], ids[pick.Below(uint32_t(k))]);
  a = b = {};
  if (o.ours) a = Timed([&] { return ours.ReadPictures(ids); });
  if (o.sqlite) b = Timed([&] { return sqlite.ReadPictures(ids); });
  PrintCase("blob_read", o, a, b);
  return 0;
}

}  // namespace

}  // namespace kv::bench

// Exit code 2 means bad options and 1 means an error was thrown. Otherwise the exit code is
// whatever Run returns.
int main(int argc, char** argv) {
  kv::bench::Options o;
  if (!kv::bench::ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: kv_bench [--rows N] [--blobs N] [--only ours|sqlite] [--blob-block N]\n");
    return 2;
  }
  try {
    return kv::bench::Run(o);
  } catch (const kv::EngineError& e) {
    std::fprintf(stderr, "kv_bench: engine error %u: %s\n", unsigned(e.Code()),
                 e.Message().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kv_bench: %s\n", e.what());
  }
  return 1;
}
