// Small templates and in-memory links for the report tests.
#pragma once

#include <QDate>
#include <QString>

#include "reports/data_link.h"
#include "reports/report_engine.h"
#include "reports/report_template.h"

namespace kv::reports::test {

inline ReportObject Memo(const QString& name, const QString& text, double left, double width,
                         double height = 8) {
  ReportObject o;
  o.kind = ObjectKind::kMemo;
  o.name = name;
  o.text = text;
  o.left = left;
  o.width = width;
  o.height = height;
  return o;
}

inline Band MakeBand(BandKind kind, const QString& name, double height,
                     std::vector<ReportObject> objects, const QString& link = {}) {
  Band b;
  b.kind = kind;
  b.name = name;
  b.height = height;
  b.link = link;
  b.objects = std::move(objects);
  return b;
}

// The texts of a prepared page's memos, top to bottom.
inline QStringList PageTexts(const PreparedPage& page) {
  QStringList out;
  for (const PreparedObject& po : page.objects)
    if (po.object.kind == ObjectKind::kMemo) out << po.object.text;
  return out;
}

// `n` objects in places, the first `withPrices` of them with three prices.
struct ObjectData {
  MemoryDataLink objects{"objs", {"Key", "Place", "First"}};
  MemoryDataLink prices{"prices", {"Key", "Day", "Price"}};
  ObjectData(int n, int withPrices) {
    for (int i = 0; i < n; ++i) {
      const QString key = QString("K%1").arg(i + 1);
      objects.AddRow({key, QString("Plaats %1").arg(i + 1), QDate(2024, 1, 1).addDays(i)});
      for (int p = 0; i < withPrices && p < 3; ++p)
        prices.AddRow({key, QDate(2024, 2, 1).addDays(p), 100000.0 + 1000 * i + p});
    }
    prices.SetMaster(&objects, "Key", "Key");
  }
  void AddTo(ReportEngine& e) {
    e.AddDataLink(&objects);
    e.AddDataLink(&prices);
  }
};

}  // namespace kv::reports::test
