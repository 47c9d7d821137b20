// What an export reads: the object list as the main window shows it and,
// for each object, its adverts, and for each advert its pictures and
// property lines. The export only reads; nothing of the database changes.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kv {
class Database;
class TDataSet;
class TQuery;
}  // namespace kv

namespace kv::views {

class TExportSource {
 public:
  virtual ~TExportSource() = default;

  // The objects (qryObj), walked from the first to the last row.
  virtual TDataSet& Objects() = 0;
  // Loads the adverts of the current object into Adverts(), oldest first.
  virtual void LoadAdverts() = 0;
  virtual TDataSet& Adverts() = 0;
  // Loads what the export needs of the current advert: its pictures into
  // Pictures() and its property lines into Properties().
  virtual void LoadAdvertDetails(bool pictures, bool properties) = 0;
  virtual TDataSet& Pictures() = 0;
  virtual TDataSet& Properties() = 0;
  // The advert's price as a whole number in digits (the price rule of the
  // price development).
  virtual std::string NormalisedPrice(const std::string& price) = 0;
};

// The source over a database, with the statements by which the main window
// finds an object's adverts (by place and street, as qryIOZ does), their
// pictures and property lines, on queries of its own: the window's panes
// and grids stay where they are while an export walks the list.
class TExportQueries : public TExportSource {
 public:
  using PriceRule = std::function<std::string(const std::string&)>;
  // `objects` is the open object list; both it and `db` must outlive this.
  TExportQueries(Database& db, TDataSet& objects, PriceRule price);
  ~TExportQueries() override;

  TDataSet& Objects() override { return objects_; }
  void LoadAdverts() override;
  TDataSet& Adverts() override;
  void LoadAdvertDetails(bool pictures, bool properties) override;
  TDataSet& Pictures() override;
  TDataSet& Properties() override;
  std::string NormalisedPrice(const std::string& price) override { return price_(price); }

 private:
  TDataSet& objects_;
  PriceRule price_;
  std::unique_ptr<TQuery> qryIOZ_, qryImg_, qryProp_;
};

}  // namespace kv::views
