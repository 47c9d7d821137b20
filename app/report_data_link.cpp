/*
 * Adapts a TDataSet to the report engine's DataLink. Each call fetches the data set anew through
 * the stored function and treats an inactive one as absent, so the link then reads as empty.
 * BeginReport and EndReport bracket a run: they remember the record number and switch the data
 * set's controls off, then return to that row and switch them on again. Field values become
 * QVariants according to their field type.
 */
#include "app/report_data_link.h"

#include <QDateTime>

#include "app/qt_text.h"
#include "storage/dataset/dataset.h"
#include "storage/format/date_time.h"
#include "storage/format/field_definition.h"

namespace kv::app {
namespace {

QDateTime DateTimeOf(double ms) {
  // ms counts from the day numbering's origin: whole days pick the date and the remainder the time
  // of day, so 1.5 days gives 12:00.
  const auto day = int32_t(ms / double(kMsPerDay));
  const CivilDate c = FromDayNumber(day);
  const auto rest = int(ms - double(day) * double(kMsPerDay));
  return QDateTime(QDate(c.year, c.month, c.day), QTime::fromMSecsSinceStartOfDay(rest));
}

QVariant ValueOf(TField& f) {
  if (f.IsNull()) return {};
  const TFieldDefinition& d = f.Definition();
  switch (d.DataType) {
    case ftDate:
    case ftTimestamp:
      return DateTimeOf(f.AsDateTime());
    case ftTime:
      return QTime::fromMSecsSinceStartOfDay(int(f.AsDateTime())).toString("HH:mm:ss");
    case ftBoolean:
      return f.AsBoolean();
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
      return qlonglong(f.AsLargeInt());
    case ftFloat:
    case ftDecimal:
      return f.AsFloat();
    case ftBlob:
      // Memo blobs are text in the engine's encoding; other blobs fall through to raw bytes.
      if (d.SubType == fstMemo) return ToQt(f.AsString());
      [[fallthrough]];
    case ftBytes:
    case ftVarBytes: {
      const std::vector<uint8_t> bytes = f.AsBytes();
      return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    default:
      return ToQt(f.AsString());
  }
}

}  // namespace

DataSetLink::DataSetLink(QString name, std::function<TDataSet*()> dataSet, bool currentRowOnly)
    : name_(std::move(name)), dataSet_(std::move(dataSet)), currentRowOnly_(currentRowOnly) {}

TDataSet* DataSetLink::Open() const {
  TDataSet* ds = dataSet_ ? dataSet_() : nullptr;
  return ds && ds->Active() ? ds : nullptr;
}

QStringList DataSetLink::FieldNames() const {
  QStringList names;
  if (TDataSet* ds = Open())
    for (TField& f : ds->Fields()) names << ToQt(f.FieldName());
  return names;
}

void DataSetLink::First() {
  if (beforeFirst) beforeFirst();
  pastCurrent_ = false;
  if (TDataSet* ds = Open(); ds && !currentRowOnly_) ds->First();
}

void DataSetLink::Next() {
  TDataSet* ds = Open();
  if (!ds) return;
  if (currentRowOnly_)
    pastCurrent_ = true;
  else
    ds->Next();
}

bool DataSetLink::Eof() const {
  TDataSet* ds = Open();
  if (!ds || ds->IsEmpty()) return true;
  // A current-row link yields exactly one row, because Next only sets pastCurrent_ and First
  // clears it.
  return currentRowOnly_ ? pastCurrent_ : ds->Eof();
}

QVariant DataSetLink::Value(const QString& field) const {
  TDataSet* ds = Open();
  if (!ds || Eof()) return {};
  TField* f = ds->FindField(FromQt(field));
  return f ? ValueOf(*f) : QVariant();
}

void DataSetLink::BeginReport() {
  held_ = Open();
  if (!held_) return;
  // Zero stands for an empty data set, and EndReport then leaves its position alone.
  savedRecNo_ = held_->IsEmpty() ? 0 : held_->RecNo();
  held_->DisableControls();
}

void DataSetLink::EndReport() {
  TDataSet* ds = held_;
  held_ = nullptr;
  if (!ds) return;
  // Back on the user's row, then the listeners hear of it once (when it
  // moved at all).
  try {
    if (ds->Active() && savedRecNo_ && ds->RecNo() != savedRecNo_) ds->SetRecNo(savedRecNo_);
  } catch (...) {
    ds->EnableControls();
    throw;
  }
  ds->EnableControls();
  if (afterReport) afterReport();
}

}  // namespace kv::app
