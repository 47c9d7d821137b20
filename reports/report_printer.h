// Prints prepared pages on a printer (or a PDF printer), each page at its
// own size and orientation, scaled to the printer's page when that is
// smaller.
#pragma once

#include <vector>

#include "reports/prepared_page.h"

class QPrinter;

namespace kv::reports {

// ReportError when the printer cannot be started.
void PrintPages(const std::vector<PreparedPage>& pages, QPrinter& printer);

}  // namespace kv::reports
