/*
 * Holds the tables that map band and object kinds to their names in template files. Lookups search
 * the tables in both directions, and DataLevel gives the nesting depth of the data bands.
 */
#include "reports/report_template.h"

#include <array>
#include <utility>

namespace kv::reports {
namespace {

// There is one entry for each of the 12 BandKind values; lookups search the whole table, so its
// order does not matter.
constexpr std::array<std::pair<BandKind, const char*>, 12> kBandNames{{
    {BandKind::kReportTitle, "ReportTitle"},
    {BandKind::kPageHeader, "PageHeader"},
    {BandKind::kColumnHeader, "ColumnHeader"},
    {BandKind::kHeader, "Header"},
    {BandKind::kGroupHeader, "GroupHeader"},
    {BandKind::kMasterData, "MasterData"},
    {BandKind::kDetailData, "DetailData"},
    {BandKind::kSubdetailData, "SubdetailData"},
    {BandKind::kFooter, "Footer"},
    {BandKind::kGroupFooter, "GroupFooter"},
    {BandKind::kPageFooter, "PageFooter"},
    {BandKind::kReportSummary, "ReportSummary"},
}};

constexpr std::array<std::pair<ObjectKind, const char*>, 4> kObjectNames{{
    {ObjectKind::kMemo, "Memo"},
    {ObjectKind::kLine, "Line"},
    {ObjectKind::kRect, "Rect"},
    {ObjectKind::kPicture, "Picture"},
}};

}  // namespace

// A kind missing from the table gives an empty name.
QString BandKindName(BandKind kind) {
  for (const auto& [k, name] : kBandNames)
    if (k == kind) return name;
  return {};
}

bool BandKindFromName(const QString& name, BandKind* kind) {
  for (const auto& [k, n] : kBandNames) {
    // The comparison is exact and case-sensitive, so "masterdata" is rejected; on false, *kind is
    // left untouched.
    if (name == QLatin1String(n)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

// Deeper levels nest under shallower ones, and 0 marks a band that prints no rows of a link.
int DataLevel(BandKind kind) {
  switch (kind) {
    case BandKind::kMasterData:
      return 1;
    case BandKind::kDetailData:
      return 2;
    case BandKind::kSubdetailData:
      return 3;
    default:
      return 0;
  }
}

// Like BandKindName, this gives an empty name for a kind missing from the table.
QString ObjectKindName(ObjectKind kind) {
  for (const auto& [k, name] : kObjectNames)
    if (k == kind) return name;
  return {};
}

// Like BandKindFromName, this is an exact match and leaves *kind unchanged on false.
bool ObjectKindFromName(const QString& name, ObjectKind* kind) {
  for (const auto& [k, n] : kObjectNames) {
    if (name == QLatin1String(n)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

}  // namespace kv::reports
