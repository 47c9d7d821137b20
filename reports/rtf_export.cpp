// The export to "Word" (declared in report_export.h): RTF with each page's
// lines as table rows in the report's columns (bold kept), its pictures as
// PNG, and a page break between pages.
#include <QBuffer>
#include <QSaveFile>
#include <cmath>
#include <map>

#include "reports/report_error.h"
#include "reports/report_export.h"
#include "reports/report_grid.h"

namespace kv::reports {
namespace {

// RTF is 7-bit: braces and backslashes escaped, other characters as
// \uN? (N the signed 16-bit UTF-16 unit, "?" for readers without Unicode).
QByteArray RtfText(const QString& text) {
  QByteArray out;
  for (QChar c : text) {
    const ushort u = c.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += char(u);
    } else if (u == '\n') {
      out += "\\line ";
    } else if (u >= 0x20 && u < 0x80) {
      out += char(u);
    } else if (u >= 0x80) {
      out += "\\u" + QByteArray::number(int(short(u))) + "?";
    }
  }
  return out;
}

int Twips(double mm) {
  return int(mm * 1440 / 25.4 + 0.5);
}

}  // namespace

bool ExportRtf(const std::vector<PreparedPage>& pages, const QString& path,
               const ExportOptions& options) {
  const ReportGrid grid = BuildGrid(pages);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw ReportError("Kan " + path + " niet schrijven: " + file.errorString());
  QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\n";
  head += "{\\info{\\title " + RtfText(options.title) + "}}\n";
  if (!pages.empty()) {
    const PreparedPage& p = pages.front();
    head += "\\paperw" + QByteArray::number(Twips(p.width)) + "\\paperh" +
            QByteArray::number(Twips(p.height)) + (p.width > p.height ? "\\landscape" : "") +
            "\\margl567\\margr567\\margt567\\margb567\n";
  }
  file.write(head);
  // The grid's rows come page after page; which rows belong to which page
  // is found again by counting each page's distinct tops.
  size_t row = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (options.progress && !options.progress(int(i) + 1, int(pages.size()))) {
      file.cancelWriting();
      return false;
    }
    std::map<double, bool> tops;
    for (const PreparedObject& po : pages[i].objects)
      if (po.object.kind == ObjectKind::kMemo && !po.object.text.trimmed().isEmpty())
        tops[std::round(po.rect.top() * 2) / 2] = true;
    QByteArray out;
    if (i > 0) out += "\\page\n";
    for (size_t r = 0; r < tops.size() && row < grid.rows.size(); ++r, ++row) {
      out += "\\trowd\\trgaph57";
      double right = 0;
      for (size_t c = 0; c < grid.columnLeft.size(); ++c) {
        right = grid.columnLeft[c] + grid.columnWidth[c] - grid.columnLeft.front();
        out += "\\cellx" + QByteArray::number(Twips(right));
      }
      out += "\n";
      size_t cell = 0;
      for (size_t c = 0; c < grid.columnLeft.size(); ++c) {
        out += "\\pard\\intbl\\fs18 ";
        if (cell < grid.rows[row].size() && grid.rows[row][cell].column == int(c)) {
          const GridCell& g = grid.rows[row][cell++];
          const bool bold = g.style && g.style->bold;
          if (bold) out += "{\\b ";
          out += RtfText(g.text);
          if (bold) out += "}";
        }
        out += "\\cell\n";
      }
      out += "\\row\n";
    }
    for (const PreparedObject& po : pages[i].objects) {
      if (po.object.kind != ObjectKind::kPicture || po.picture.isNull()) continue;
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      po.picture.save(&buffer, "PNG");
      out += "\\pard{\\pict\\pngblip\\picw" + QByteArray::number(po.picture.width()) + "\\pich" +
             QByteArray::number(po.picture.height()) + "\\picwgoal" +
             QByteArray::number(Twips(po.rect.width())) + "\\pichgoal" +
             QByteArray::number(Twips(po.rect.height())) + "\n" + png.toHex() + "}\\par\n";
    }
    file.write(out);
  }
  file.write("}\n");
  if (!file.commit()) throw ReportError("Kan " + path + " niet schrijven: " + file.errorString());
  return true;
}

}  // namespace kv::reports
