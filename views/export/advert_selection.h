// Which adverts of an object an export writes.
#pragma once

#include <cstdint>

namespace kv::views {

enum class ExportFormat { kCsv = 0, kXml = 1 };

// What rdAdv offers.
enum ExportAdverts {
  kAllAdverts = 0,      // every advert of an object
  kAdvertsInRange = 1,  // only those retrieved in the first-found or changed range
  kNoAdverts = 2,       // XML: the objects alone (CSV: as kAdvertsInRange)
};

// A date range of the filter panel as date-time values in the engine's
// milliseconds (TField::AsDateTime). Both ends are included; an end is its
// day at midnight, so the last day of a range counts only up to 00:00. An
// empty date edit is 0, far before any advert.
struct ExportDateRange {
  double from = 0, till = 0;

  // The range of two day numbers (storage/format/date_time.h); 0 is an
  // empty edit.
  static ExportDateRange FromDays(int32_t fromDay, int32_t tillDay);
};

// Whether an advert retrieved at `retrievedOn` (0 when it has no date) is
// exported with the choice `adverts`.
bool AdvertSelected(int adverts, ExportFormat format, double retrievedOn,
                    const ExportDateRange& firstFound, const ExportDateRange& changed);

}  // namespace kv::views
