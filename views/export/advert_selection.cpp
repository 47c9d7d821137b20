/*
 * Turns day numbers into the engine's millisecond ranges and decides, per advert, whether an
 * export includes it.
 */
#include "views/export/advert_selection.h"

#include "storage/format/date_time.h"

namespace kv::views {

ExportDateRange ExportDateRange::FromDays(int32_t fromDay, int32_t tillDay) {
  // Widened to 64 bits before multiplying, so that a day number times kMsPerDay cannot overflow 32
  // bits.
  return {double(int64_t(fromDay) * kMsPerDay), double(int64_t(tillDay) * kMsPerDay)};
}

bool AdvertSelected(int adverts, ExportFormat format, double retrievedOn,
                    const ExportDateRange& firstFound, const ExportDateRange& changed) {
  if (adverts == kAllAdverts) return true;
  // For CSV, kNoAdverts falls through to the range test below, exactly like kAdvertsInRange.
  if (adverts == kNoAdverts && format == ExportFormat::kXml) return false;
  auto in = [retrievedOn](const ExportDateRange& r) {
    return retrievedOn >= r.from && retrievedOn <= r.till;
  };
  return in(firstFound) || in(changed);
}

}  // namespace kv::views
