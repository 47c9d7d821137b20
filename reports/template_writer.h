// Writes a report template in the format template_reader.h documents; what
// it writes reads back to the same template.
#pragma once

#include <QByteArray>
#include <QString>

#include "reports/report_template.h"

namespace kv::reports {

QByteArray WriteTemplate(const ReportTemplate& t);
// Writes the file under a temporary name and renames it when complete, so
// a failed save leaves the old file as it was; ReportError when it cannot.
void SaveTemplateFile(const ReportTemplate& t, const QString& path);

}  // namespace kv::reports
