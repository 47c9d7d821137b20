// The report template reader on arbitrary bytes: it must return a template
// or raise ReportError, never crash or hang. Whatever it reads must write
// back to a document that reads to the same document again, so reader and
// writer agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reports/report_error.h"
#include "reports/template_reader.h"
#include "reports/template_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  kv::reports::ReportTemplate t;
  try {
    t = kv::reports::ReadTemplate(bytes, "fuzz");
  } catch (const kv::reports::ReportError&) {
    return 0;
  }
  const QByteArray written = kv::reports::WriteTemplate(t);
  try {
    if (kv::reports::WriteTemplate(kv::reports::ReadTemplate(written, "written")) != written) {
      std::fprintf(stderr, "written template reads back differently:\n%s\n", written.constData());
      std::abort();
    }
  } catch (const kv::reports::ReportError& e) {
    std::fprintf(stderr, "written template does not read: %s\n%s\n",
                 e.Message().toUtf8().constData(), written.constData());
    std::abort();
  }
  return 0;
}
