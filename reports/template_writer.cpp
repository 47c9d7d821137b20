/*
 * Turns a ReportTemplate into the XML text that template_reader.h describes, and saves that text
 * to a file. WriteTemplate writes the root and the one Page, then each band in order, and hands
 * every object of a band to WriteObject. SaveTemplateFile writes the text through a QSaveFile, so
 * the target file changes only once the whole text is stored.
 */
#include "reports/template_writer.h"

#include <QSaveFile>
#include <QXmlStreamWriter>

#include "reports/report_error.h"
#include "reports/template_reader.h"

namespace kv::reports {
namespace {

// Gives the shortest form with ten significant digits: 210 gives "210", 0.2 gives "0.2" and
// 1234.567891234 gives "1234.567891".
QString Num(double v) {
  return QString::number(v, 'g', 10);
}

void WriteObject(QXmlStreamWriter& w, const ReportObject& o) {
  // Optional attributes are compared with a default-built ReportObject, while name, left, top,
  // width and height are written for every object.
  const ReportObject d;  // defaults are left out
  w.writeStartElement(ObjectKindName(o.kind));
  w.writeAttribute("name", o.name);
  w.writeAttribute("left", Num(o.left));
  w.writeAttribute("top", Num(o.top));
  w.writeAttribute("width", Num(o.width));
  w.writeAttribute("height", Num(o.height));
  if (o.kind == ObjectKind::kMemo) {
    w.writeAttribute("font", o.fontFamily);
    w.writeAttribute("size", Num(o.fontSize));
    QStringList style;
    if (o.bold) style << "bold";
    if (o.italic) style << "italic";
    if (o.underline) style << "underline";
    if (!style.isEmpty()) w.writeAttribute("style", style.join(' '));
    if (o.hAlign != d.hAlign)
      w.writeAttribute("align", o.hAlign == HAlign::kCenter ? "center" : "right");
    if (o.vAlign != d.vAlign)
      w.writeAttribute("valign", o.vAlign == VAlign::kCenter ? "center" : "bottom");
    if (o.wordWrap != d.wordWrap) w.writeAttribute("wordWrap", "0");
    if (o.stretch) w.writeAttribute("stretch", "1");
    if (!o.displayFormat.isEmpty()) w.writeAttribute("format", o.displayFormat);
  }
  // The frame flags become letters in the fixed order l, t, r, b, so a frame on the left and
  // bottom is written as "lb"; with no flags there is no attribute.
  if (o.frame) {
    QString f;
    if (o.frame & kFrameLeft) f += 'l';
    if (o.frame & kFrameTop) f += 't';
    if (o.frame & kFrameRight) f += 'r';
    if (o.frame & kFrameBottom) f += 'b';
    w.writeAttribute("frame", f);
  }
  if (o.frameWidth != d.frameWidth) w.writeAttribute("frameWidth", Num(o.frameWidth));
  if (o.color != d.color) w.writeAttribute("color", o.color.name());
  // An invalid fill colour stands for no fill and writes nothing.
  if (o.fill.isValid()) w.writeAttribute("fill", o.fill.name());
  if (o.kind == ObjectKind::kPicture) {
    if (!o.pictureField.isEmpty()) w.writeAttribute("field", o.pictureField);
    if (!o.pictureFile.isEmpty()) w.writeAttribute("file", o.pictureFile);
    if (!o.keepAspect) w.writeAttribute("keepAspect", "0");
  }
  // Memo text goes in as character data, and QXmlStreamWriter escapes its & and < characters.
  if (o.kind == ObjectKind::kMemo && !o.text.isEmpty()) w.writeCharacters(o.text);
  w.writeEndElement();
}

}  // namespace

// The whole document is built in memory, with two-space indents, and carries the reader's
// kTemplateVersion as its version.
QByteArray WriteTemplate(const ReportTemplate& t) {
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.setAutoFormattingIndent(2);
  w.writeStartDocument();
  w.writeStartElement("KarvelinReport");
  w.writeAttribute("version", QString::number(kTemplateVersion));
  w.writeAttribute("name", t.name);
  w.writeStartElement("Page");
  w.writeAttribute("paperWidth", Num(t.paperWidth));
  w.writeAttribute("paperHeight", Num(t.paperHeight));
  w.writeAttribute("orientation", t.landscape ? "landscape" : "portrait");
  w.writeAttribute("marginLeft", Num(t.marginLeft));
  w.writeAttribute("marginTop", Num(t.marginTop));
  w.writeAttribute("marginRight", Num(t.marginRight));
  w.writeAttribute("marginBottom", Num(t.marginBottom));
  for (const Band& b : t.bands) {
    w.writeStartElement("Band");
    w.writeAttribute("kind", BandKindName(b.kind));
    w.writeAttribute("name", b.name);
    w.writeAttribute("height", Num(b.height));
    if (!b.link.isEmpty()) w.writeAttribute("link", b.link);
    if (b.maxRows) w.writeAttribute("maxRows", QString::number(b.maxRows));
    if (!b.condition.isEmpty()) w.writeAttribute("condition", b.condition);
    if (b.keepTogether) w.writeAttribute("keepTogether", "1");
    for (const ReportObject& o : b.objects) WriteObject(w, o);
    w.writeEndElement();
  }
  // Closes Page first, then the root element.
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  return out;
}

// The || chain stops at the first step that fails, so errorString describes that step; a QSaveFile
// that is never committed discards its temporary file when it is destroyed.
void SaveTemplateFile(const ReportTemplate& t, const QString& path) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(WriteTemplate(t)) < 0 || !f.commit())
    throw ReportError("Kan het rapport niet opslaan in " + path + ": " + f.errorString());
}

}  // namespace kv::reports
