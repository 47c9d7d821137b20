// What an export reads: the object list as the main window shows it and,
// for each object, its adverts, and for each advert its pictures and
// property lines. The export only reads; nothing of the database changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv {
class Database;
class TDataSet;
class TQuery;
class TTable;
}  // namespace kv

namespace kv::views {

class TExportSource {
 public:
  virtual ~TExportSource() = default;

  // The objects (qryObj), walked from the first to the last row.
  virtual TDataSet& Objects() = 0;
  // Loads the adverts of the current object, oldest first.
  virtual void LoadAdverts() = 0;
  virtual int AdvertCount() = 0;
  // A data set standing on advert `i` (0-based) of the current object.
  virtual TDataSet& Advert(int i) = 0;
  // Loads what the export needs of the advert Advert() last stood on: its
  // pictures into Pictures() and its property lines into Properties().
  virtual void LoadAdvertDetails(bool pictures, bool properties) = 0;
  virtual TDataSet& Pictures() = 0;
  virtual TDataSet& Properties() = 0;
  // The advert's price as a whole number in digits (the price rule of the
  // price development).
  virtual std::string NormalisedPrice(const std::string& price) = 0;
};

// The source over a database: an object's adverts are those whose place and
// street equal the object's without regard to case (as the main window's
// qryIOZ finds them), ordered by retrieval; pictures and property lines
// those of the advert's id. It reads the tables through their indexes on
// datasets it keeps open for the whole export, so the window's panes and
// grids stay where they are, and an object costs a seek instead of opening
// a statement's tables again. A database without those indexes is read
// with the window's statements instead.
class TExportQueries : public TExportSource {
 public:
  using PriceRule = std::function<std::string(const std::string&)>;
  // `objects` is the open object list; both it and `db` must outlive this.
  TExportQueries(Database& db, TDataSet& objects, PriceRule price);
  ~TExportQueries() override;

  TDataSet& Objects() override { return objects_; }
  void LoadAdverts() override;
  int AdvertCount() override { return int(adverts_.size()); }
  TDataSet& Advert(int i) override;
  void LoadAdvertDetails(bool pictures, bool properties) override;
  TDataSet& Pictures() override;
  TDataSet& Properties() override;
  std::string NormalisedPrice(const std::string& price) override { return price_(price); }

 private:
  bool OpenTables(Database& db);

  TDataSet& objects_;
  PriceRule price_;
  int64_t advertId_ = 0;
  // Through the indexes.
  std::unique_ptr<TTable> tblIOZ_, tblImg_, tblProp_;
  std::vector<uint32_t> adverts_;  // tblIOZ_'s record numbers, or qryIOZ_'s positions
  // Through the window's statements.
  std::unique_ptr<TQuery> qryIOZ_, qryImg_, qryProp_;
};

}  // namespace kv::views
