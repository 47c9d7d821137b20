// The report engine: holds one template and the data links it runs over,
// lays the template's bands out over the links' rows into pages
// (PrepareReport) and keeps those pages for preview, printing and export.
//
// Layout: the report title once at the top of the first page, the page
// header and column header at the top of every page, the page footer at
// the bottom of every page; a master band once per row of its link, and
// after each of its rows the detail bands over their links, which then
// follow that row; a band that does not fit in what is left of the page
// starts the next one (a band higher than a whole page is cut off rather
// than moved on for ever). A stretching memo grows to hold its text and
// its band grows with it. A data band that keeps together moves a row to
// the next page with its details rather than split them.
#pragma once

#include <QDateTime>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "reports/data_link.h"
#include "reports/prepared_page.h"
#include "reports/report_template.h"

namespace kv::reports {

class ReportEngine {
 public:
  ReportEngine();
  ~ReportEngine();

  // Discards the template and the prepared pages (the links stay).
  void Clear();
  // Reads the template file (see template_reader.h); ReportError when it is
  // missing or damaged, and then the engine holds no template.
  void LoadFromFile(const QString& path);
  void SetTemplate(ReportTemplate t);
  bool HasTemplate() const { return template_.has_value(); }
  const ReportTemplate& Template() const { return *template_; }
  // The file the template was read from, "" when set otherwise.
  const QString& FileName() const { return fileName_; }

  // The links are the caller's and must outlive the preparations.
  void AddDataLink(DataLink* link);
  const std::vector<DataLink*>& DataLinks() const { return links_; }
  DataLink* FindDataLink(const QString& name) const;

  // Lays the template out over the links, replacing the earlier pages.
  // ReportError when there is no template, or when the template names a
  // link or field that does not exist (naming it), before any row is read.
  void PrepareReport();
  const std::vector<PreparedPage>& Pages() const { return pages_; }
  // The date and time [DATE] and [TIME] show; the clock unless set.
  void SetNow(const QDateTime& now) { now_ = now; }

 private:
  std::optional<ReportTemplate> template_;
  QString fileName_;
  std::vector<DataLink*> links_;
  std::vector<PreparedPage> pages_;
  QDateTime now_;
};

}  // namespace kv::reports
