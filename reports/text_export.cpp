// The plain text export (declared in report_export.h).
#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "reports/report_error.h"
#include "reports/report_export.h"

namespace kv::reports {
namespace {

// Millimetres per character column and per text line: about a 10 point
// typewriter font, so a landscape A4 page is some 140 columns wide.
constexpr double kColumnMm = 2.0;
constexpr double kLineMm = 4.0;

struct Piece {
  int line, column;
  QString text;
};

}  // namespace

QStringList PageTextLines(const PreparedPage& page) {
  std::vector<Piece> pieces;
  for (const PreparedObject& po : page.objects) {
    if (po.object.kind != ObjectKind::kMemo || po.object.text.trimmed().isEmpty()) continue;
    const QStringList lines = po.object.text.split('\n');
    const int line = int(std::lround(po.rect.top() / kLineMm));
    int column = int(std::lround(po.rect.left() / kColumnMm));
    // Centred and right-aligned text keeps its place against the memo's
    // edge as far as the columns allow.
    for (int i = 0; i < lines.size(); ++i) {
      const QString text = lines[i].trimmed();
      if (text.isEmpty()) continue;
      const int width = int(po.rect.width() / kColumnMm);
      int c = column;
      if (po.object.hAlign == HAlign::kRight) c = column + std::max(0, width - int(text.size()));
      if (po.object.hAlign == HAlign::kCenter)
        c = column + std::max(0, (width - int(text.size())) / 2);
      pieces.push_back({line + i, c, text});
    }
  }
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  // Lines in order; a piece that would overwrite the one before it on its
  // line moves right, one space after it.
  std::vector<QString> lines;
  int current = -1;
  for (const Piece& p : pieces) {
    if (p.line != current) {
      lines.emplace_back();
      current = p.line;
    }
    QString& l = lines.back();
    const int at = l.isEmpty() ? p.column : std::max(p.column, int(l.size()) + 1);
    l = l.leftJustified(at, ' ') + p.text;
  }
  // Columns that hold nothing on any line shrink to one.
  int width = 0;
  for (const QString& l : lines) width = std::max(width, int(l.size()));
  std::vector<bool> used(width, false);
  for (const QString& l : lines)
    for (int i = 0; i < l.size(); ++i)
      if (l[i] != ' ') used[i] = true;
  QStringList out;
  for (const QString& l : lines) {
    QString s;
    for (int i = 0; i < l.size(); ++i)
      if (used[i] || (i > 0 && used[i - 1])) s += l[i];
    while (s.endsWith(' ')) s.chop(1);
    if (!s.trimmed().isEmpty()) out << s;
  }
  return out;
}

bool ExportText(const std::vector<PreparedPage>& pages, const QString& path,
                const ExportOptions& options) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw ReportError("Kan " + path + " niet schrijven: " + file.errorString());
  for (size_t i = 0; i < pages.size(); ++i) {
    if (options.progress && !options.progress(int(i) + 1, int(pages.size()))) {
      file.cancelWriting();
      return false;
    }
    QByteArray text;
    if (i > 0) text += '\f';
    for (const QString& line : PageTextLines(pages[i])) text += line.toUtf8() + '\n';
    file.write(text);
  }
  if (!file.commit()) throw ReportError("Kan " + path + " niet schrijven: " + file.errorString());
  return true;
}

}  // namespace kv::reports
