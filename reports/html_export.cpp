// The HTML export (declared in report_export.h): one XHTML file, each page
// a box of its own size with every object at its place in millimetres,
// pictures inline as PNG, so the file stands alone.
#include <QBuffer>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include "reports/report_error.h"
#include "reports/report_export.h"

namespace kv::reports {
namespace {

// Two decimals, e.g. 12.5 becomes "12.50mm".
QString Mm(double v) {
  return QString::number(v, 'f', 2) + "mm";
}

// Builds the inline CSS for one object. The rect's offsets become absolute positions measured from
// the top left of the page box, which the head's style makes relative.
QString Style(const PreparedObject& po) {
  const ReportObject& o = po.object;
  QString s =
      QString("left:%1;top:%2;width:%3;height:%4;")
          .arg(Mm(po.rect.left()), Mm(po.rect.top()), Mm(po.rect.width()), Mm(po.rect.height()));
  if (o.kind == ObjectKind::kLine) {
    // A line is the top (or left) edge of its box.
    const QString pen = QString("%1 solid %2").arg(Mm(std::max(0.1, o.frameWidth)), o.color.name());
    // A line taller than it is wide is vertical, e.g. 0.2 by 50 gives border-left. The pen is at
    // least 0.1mm, so a zero-width line still shows.
    return s + (po.rect.height() > po.rect.width() ? "border-left:" : "border-top:") + pen + ";";
  }
  if (o.fill.isValid()) s += "background:" + o.fill.name() + ";";
  const QString pen = QString("%1 solid %2").arg(Mm(o.frameWidth), o.color.name());
  // A rectangle gets a full border only when its frame width is positive. Any frame sides then
  // repeat that pen side by side.
  if (o.kind == ObjectKind::kRect && o.frameWidth > 0) s += "border:" + pen + ";";
  if (o.frame & kFrameLeft) s += "border-left:" + pen + ";";
  if (o.frame & kFrameTop) s += "border-top:" + pen + ";";
  if (o.frame & kFrameRight) s += "border-right:" + pen + ";";
  if (o.frame & kFrameBottom) s += "border-bottom:" + pen + ";";
  if (o.kind == ObjectKind::kMemo) {
    s += QString("font-family:'%1',sans-serif;font-size:%2pt;color:%3;")
             .arg(o.fontFamily)
             .arg(o.fontSize)
             .arg(o.color.name());
    if (o.bold) s += "font-weight:bold;";
    if (o.italic) s += "font-style:italic;";
    if (o.underline) s += "text-decoration:underline;";
    s += o.hAlign == HAlign::kCenter  ? "text-align:center;"
         : o.hAlign == HAlign::kRight ? "text-align:right;"
                                      : "";
    if (!o.wordWrap) s += "white-space:nowrap;";
  }
  return s;
}

}  // namespace

bool ExportHtml(const std::vector<PreparedPage>& pages, const QString& path,
                const ExportOptions& options) {
  // QSaveFile replaces the target only on commit, so a cancelled or failed export leaves an
  // existing file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw ReportError("Kan " + path + " niet schrijven: " + file.errorString());
  QXmlStreamWriter w(&file);
  w.setAutoFormatting(true);
  // writeStartDocument is never called, so there is no XML declaration, and the doctype goes
  // straight to the file ahead of the writer's first output.
  file.write("<!DOCTYPE html>\n");
  w.writeStartElement("html");
  w.writeDefaultNamespace("http://www.w3.org/1999/xhtml");
  w.writeStartElement("head");
  w.writeEmptyElement("meta");
  w.writeAttribute("charset", "utf-8");
  w.writeTextElement("title", options.title);
  w.writeTextElement("style",
                     ".page{position:relative;overflow:hidden;background:#fff;margin:0 0 8mm 0;"
                     "box-shadow:0 0 2mm #999}"
                     ".page>div,.page>img{position:absolute;box-sizing:border-box;"
                     "overflow:hidden;padding:0.3mm 0.5mm;margin:0}"
                     ".page>img{padding:0;object-fit:contain}"
                     "body{background:#ddd;font-family:sans-serif}");
  w.writeEndElement();
  w.writeStartElement("body");
  for (size_t i = 0; i < pages.size(); ++i) {
    // The callback is asked before each page, with a 1-based page number and the total. Returning
    // false discards the file and returns false without throwing.
    if (options.progress && !options.progress(int(i) + 1, int(pages.size()))) {
      file.cancelWriting();
      return false;
    }
    const PreparedPage& page = pages[i];
    w.writeStartElement("div");
    w.writeAttribute("class", "page");
    w.writeAttribute("style", QString("width:%1;height:%2").arg(Mm(page.width), Mm(page.height)));
    for (const PreparedObject& po : page.objects) {
      if (po.object.kind == ObjectKind::kPicture) {
        // A picture with no image is left out entirely, with no empty box.
        if (po.picture.isNull()) continue;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The PNG is encoded into memory and embedded as a base64 data URI, so no separate image
        // files are written.
        po.picture.save(&buffer, "PNG");
        w.writeEmptyElement("img");
        w.writeAttribute("style", Style(po));
        w.writeAttribute("alt", po.object.name);
        w.writeAttribute("src", "data:image/png;base64," + QString::fromLatin1(png.toBase64()));
        continue;
      }
      w.writeStartElement("div");
      w.writeAttribute("style", Style(po));
      // Each newline becomes a br element. writeCharacters escapes the text, so markup in a memo
      // shows as text.
      const QStringList lines = po.object.text.split('\n');
      for (int l = 0; l < lines.size(); ++l) {
        if (l > 0) w.writeEmptyElement("br");
        w.writeCharacters(lines[l]);
      }
      w.writeEndElement();
    }
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  // Errors from the writer or from the final rename both throw with the file's error text.
  if (w.hasError() || !file.commit())
    throw ReportError("Kan " + path + " niet schrijven: " + file.errorString());
  return true;
}

}  // namespace kv::reports
