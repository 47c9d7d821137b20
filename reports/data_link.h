// What a report sees of the program's data: named links, each a list of
// rows with named fields. A report engine walks them forward only; a detail
// link reads the rows that belong to its master's current row whenever it
// is moved to its first row. The links know nothing of the engine and the
// engine nothing of the data sets behind them.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace kv::reports {

class DataLink {
 public:
  virtual ~DataLink() = default;
  // The name templates use: [name."Field"].
  virtual QString Name() const = 0;
  // The fields a template may name, for checks and the designer's field
  // picker; names compare without regard to case.
  virtual QStringList FieldNames() const = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() const = 0;
  // The current row's value: a string, number, QDate/QDateTime, bool, a
  // QByteArray of picture bytes, or null. Null past the last row.
  virtual QVariant Value(const QString& field) const = 0;
  // Around one preparation, so a link over a window's data set can give the
  // window its own position back afterwards.
  virtual void BeginReport() {}
  virtual void EndReport() {}

  bool HasField(const QString& field) const {
    return FieldNames().contains(field, Qt::CaseInsensitive);
  }
};

// A link over rows held in memory; as a detail it shows the rows whose
// `detailField` equals the master's current `masterField`. For tests, the
// designer's sample data and small fixed lists.
class MemoryDataLink : public DataLink {
 public:
  using Row = std::vector<QVariant>;
  MemoryDataLink(QString name, QStringList fields, std::vector<Row> rows = {});
  void AddRow(Row row) { rows_.push_back(std::move(row)); }
  void SetMaster(const DataLink* master, QString masterField, QString detailField);

  QString Name() const override { return name_; }
  QStringList FieldNames() const override { return fields_; }
  void First() override;
  void Next() override;
  bool Eof() const override { return pos_ >= visible_.size(); }
  QVariant Value(const QString& field) const override;
  // How often First was called: a detail's rows are read once per master row.
  int FirstCalls() const { return firstCalls_; }

 private:
  QString name_;
  QStringList fields_;
  std::vector<Row> rows_;
  std::vector<size_t> visible_;
  size_t pos_ = 0;
  const DataLink* master_ = nullptr;
  QString masterField_, detailField_;
  int firstCalls_ = 0;
};

}  // namespace kv::reports
