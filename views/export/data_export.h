// The export of the object list to a CSV text file or an XML document, with
// the adverts' property lines and their pictures as JPEG files in the folder
// of the chosen file.
//
// CSV: one line per advert, Windows-1252 (the engine's own text), lines
// ended by CR LF, no header: the advert's id, then the object's and the
// advert's values in double quotes (a quote inside doubled), the text last
// when asked for. The property lines go to "ken_" + the file's name.
// XML: UTF-8, indented, "Karvelin_Objecten" holding one "Object" per object
// with its "Advertenties".
//
// The text files are written beside their final name and renamed when
// complete, so a cancelled or failed export leaves no half-written file and
// an existing file stays as it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "views/export/advert_selection.h"

namespace kv {
class TField;
}

namespace kv::views {

class TExportSource;

struct TExportSettings {
  ExportFormat format = ExportFormat::kCsv;
  int adverts = kAllAdverts;  // rdAdv
  bool texts = false;         // chkTxt
  bool pictures = false;      // chkImg
  bool properties = false;    // chkKenm
  // The texts of the checked naming items, in the list's order.
  std::vector<std::string> namingItems;
  ExportDateRange firstFound, changed;  // cxDateFrom/Till, cxDateCFrom/CTill
};

struct TExportCounts {
  int objects = 0, adverts = 0, pictures = 0;
};

struct TExportResult {
  TExportCounts counts;
  bool cancelled = false;
  // XML: a picture file that could not be named or written stops the
  // export; this is why (the document is not written).
  std::string pictureProblem;
};

// The summary the person sees after a CSV or an XML export.
std::string CsvSummary(const TExportCounts& counts);
std::string XmlSummary(const TExportCounts& counts);

// A field's value as the export writes it (Windows-1252): dates as
// dd-mm-yyyy, date-times with hh:mm:ss unless at midnight, the rest as the
// field's text.
std::string ExportFieldText(const TField& field);

class TDataExport {
 public:
  TDataExport(TExportSource& source, TExportSettings settings);

  // Told after each object with the objects done and the list's total;
  // returning false cancels the export.
  std::function<bool(int done, int total)> onProgress;

  // Writes the export to `fileName` (a path as the system names files).
  // Raises std::runtime_error when a text file cannot be written and lets
  // the engine's errors through; the object list is back on its row after.
  TExportResult Run(const std::string& fileName);

 private:
  TExportSource& source_;
  TExportSettings settings_;
};

}  // namespace kv::views
