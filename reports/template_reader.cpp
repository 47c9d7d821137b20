/*
 * Parses template XML into a ReportTemplate with one streaming reader. Read checks the root
 * element and version, ReadPage reads the page attributes and its bands, ReadBand reads a band and
 * its objects, and ReadObject reads each object. Each level reads the attributes of the current
 * start element and then walks its children with NextStart. Every problem goes through Fail, which
 * throws ReportError naming the source and the current line. LoadTemplateFile adds the file size
 * limit and the template's base folder.
 */
#include "reports/template_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <cmath>

#include "reports/display_format.h"
#include "reports/memo_expression.h"
#include "reports/report_error.h"

namespace kv::reports {
namespace {

// Bounds that keep a damaged or hostile file from asking for absurd pages
// or unbounded work; real templates stay far below them.
constexpr qint64 kMaxFileBytes = 16 << 20;
// Caps the bands of the page.
constexpr int kMaxBands = 500;
// Caps the objects across all bands together, counted in objects_.
constexpr int kMaxObjects = 20000;
constexpr int kMaxTextChars = 1 << 16;
// Bounds band heights and object positions and sizes.
constexpr double kMaxPosition = 5000;  // mm

// The attribute helpers read the element the stream is on, so each must be called before that
// element's children or text are read.
class Reader {
 public:
  Reader(const QByteArray& xml, const QString& source) : xml_(xml), source_(source) {}

  ReportTemplate Read() {
    ReportTemplate t;
    if (!NextStart()) Fail("geen rapportdefinitie");
    if (xml_.name() != QLatin1String("KarvelinReport")) Fail("geen rapportdefinitie");
    // Reading the version as an integer from 0 to 1000000 rejects text and fractions before the
    // version is compared.
    const int version = Int("version", 0, 0, 1000000);
    if (version != kTemplateVersion)
      Fail(QString("versie %1 wordt niet ondersteund (alleen versie %2)")
               .arg(version)
               .arg(kTemplateVersion));
    t.name = Text("name", {});
    // Exactly one Page: a second one fails as unexpected, and none fails after the loop.
    bool page = false;
    while (NextStart()) {
      if (xml_.name() != QLatin1String("Page") || page) Fail(Unexpected());
      page = true;
      ReadPage(t);
    }
    if (!page) Fail("geen pagina");
    return t;
  }

 private:
  void ReadPage(ReportTemplate& t) {
    // Sizes are read in portrait terms, and PageWidth/PageHeight swap them for landscape, so the
    // margin check must follow the orientation.
    t.paperWidth = Number("paperWidth", 210, 10, 2000);
    t.paperHeight = Number("paperHeight", 297, 10, 2000);
    const QString orientation = Text("orientation", "portrait");
    if (orientation != "portrait" && orientation != "landscape")
      Fail("onbekende oriëntatie \"" + orientation + "\"");
    t.landscape = orientation == "landscape";
    t.marginLeft = Number("marginLeft", 10, 0, 500);
    t.marginTop = Number("marginTop", 10, 0, 500);
    t.marginRight = Number("marginRight", 10, 0, 500);
    t.marginBottom = Number("marginBottom", 10, 0, 500);
    // A landscape A4 page is 297 mm wide, so left and right margins of 150 each (300) fail.
    if (t.marginLeft + t.marginRight >= t.PageWidth() ||
        t.marginTop + t.marginBottom >= t.PageHeight())
      Fail("de marges zijn groter dan de pagina");
    while (NextStart()) {
      if (xml_.name() != QLatin1String("Band")) Fail(Unexpected());
      // Checking before the push allows at most kMaxBands bands.
      if (int(t.bands.size()) >= kMaxBands) Fail("te veel banden");
      t.bands.push_back(ReadBand());
    }
  }

  Band ReadBand() {
    Band b;
    // A missing kind reads as empty, which matches no band name and fails.
    const QString kind = Text("kind", {});
    if (!BandKindFromName(kind, &b.kind)) Fail("onbekende band \"" + kind + "\"");
    // The name defaults to the kind's name and appears in later messages, such as the one about a
    // missing link.
    b.name = Text("name", kind);
    b.height = Number("height", 10, 0, kMaxPosition);
    b.link = Text("link", {});
    if (DataLevel(b.kind) > 0 && b.link.isEmpty()) Fail("band " + b.name + " heeft geen link");
    b.maxRows = Int("maxRows", 0, 0, 1000000000);
    b.condition = Text("condition", {});
    b.keepTogether = Bool("keepTogether", false);
    // The condition is parsed only to validate it; Check adds the file and line to the parser's
    // error.
    Check([&] { ParseMemoText(b.condition); });
    while (NextStart()) {
      ReportObject o;
      // The child element's name is the object kind, and any other element fails.
      if (!ObjectKindFromName(xml_.name().toString(), &o.kind)) Fail(Unexpected());
      // The count is raised first, so object number 20001 fails.
      if (++objects_ > kMaxObjects) Fail("te veel objecten");
      ReadObject(o);
      b.objects.push_back(std::move(o));
    }
    return b;
  }

  void ReadObject(ReportObject& o) {
    o.name = Text("name", ObjectKindName(o.kind));
    // Left and top may be negative, but width and height may not.
    o.left = Number("left", 0, -kMaxPosition, kMaxPosition);
    o.top = Number("top", 0, -kMaxPosition, kMaxPosition);
    o.width = Number("width", 0, 0, kMaxPosition);
    o.height = Number("height", 0, 0, kMaxPosition);
    o.fontFamily = Text("font", "Arial");
    o.fontSize = Number("size", 10, 1, 400);
    const QStringList style = Text("style", {}).split(' ', Qt::SkipEmptyParts);
    for (const QString& s : style) {
      if (s == "bold")
        o.bold = true;
      else if (s == "italic")
        o.italic = true;
      else if (s == "underline")
        o.underline = true;
      else
        Fail("onbekende stijl \"" + s + "\"");
    }
    const QString align = Text("align", "left");
    if (align == "left")
      o.hAlign = HAlign::kLeft;
    else if (align == "center")
      o.hAlign = HAlign::kCenter;
    else if (align == "right")
      o.hAlign = HAlign::kRight;
    else
      Fail("onbekende uitlijning \"" + align + "\"");
    const QString valign = Text("valign", "top");
    if (valign == "top")
      o.vAlign = VAlign::kTop;
    else if (valign == "center")
      o.vAlign = VAlign::kCenter;
    else if (valign == "bottom")
      o.vAlign = VAlign::kBottom;
    else
      Fail("onbekende uitlijning \"" + valign + "\"");
    o.wordWrap = Bool("wordWrap", true);
    o.stretch = Bool("stretch", false);
    // Frame "lt" gives kFrameLeft | kFrameTop = 3, and an empty frame gives 0.
    for (QChar c : Text("frame", {})) {
      const int side = c == 'l'   ? kFrameLeft
                       : c == 't' ? kFrameTop
                       : c == 'r' ? kFrameRight
                       : c == 'b' ? kFrameBottom
                                  : 0;
      if (side == 0) Fail(QString("onbekende rand \"%1\"").arg(c));
      o.frame |= side;
    }
    o.frameWidth = Number("frameWidth", 0.2, 0, 50);
    o.color = Colour("color", Qt::black);
    o.fill = Colour("fill", QColor());
    o.displayFormat = Text("format", {});
    Check([&] { CheckDisplayFormat(o.displayFormat); });
    o.pictureField = Text("field", {});
    if (!o.pictureField.isEmpty()) {
      // The field must parse, in brackets, as exactly one field segment.
      Check([&] {
        const auto seg = ParseMemoText("[" + o.pictureField + "]");
        if (seg.size() != 1 || seg[0].kind != MemoSegment::kField)
          throw ReportError("ongeldig veld \"" + o.pictureField + "\"");
      });
    }
    o.pictureFile = Text("file", {});
    o.keepAspect = Bool("keepAspect", true);
    // Only a memo has text; the others are empty elements.
    o.text = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml_.hasError()) Fail(xml_.errorString());
    // A text over 65536 characters fails.
    if (o.text.size() > kMaxTextChars) Fail("tekst te lang");
    // Whitespace-only text is allowed on non-memos, so indented files still load.
    if (o.kind != ObjectKind::kMemo && !o.text.trimmed().isEmpty())
      Fail(o.name + " kan geen tekst hebben");
    Check([&] { ParseMemoText(o.text); });
  }

  // The next start element within the current one; false at its end.
  bool NextStart() {
    // Comments and processing instructions are skipped.
    while (!xml_.atEnd()) {
      const auto token = xml_.readNext();
      if (token == QXmlStreamReader::StartElement) return true;
      // The current element's end tag ends the loop, so each caller walks only its direct
      // children.
      if (token == QXmlStreamReader::EndElement) return false;
      if (token == QXmlStreamReader::Characters && !xml_.isWhitespace()) Fail("onverwachte tekst");
      if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
        Fail("DTD en entiteiten zijn niet toegestaan");
    }
    // A stream that stops on malformed or truncated XML fails here, while a clean end just returns
    // false.
    if (xml_.hasError()) Fail(xml_.errorString());
    return false;
  }

  // Only a missing attribute gets the fallback; one that is present but empty stays empty.
  QString Text(const char* name, const QString& fallback) {
    const auto attrs = xml_.attributes();
    if (!attrs.hasAttribute(name)) return fallback;
    const QString v = attrs.value(name).toString();
    if (v.size() > kMaxTextChars) Fail(QString("attribuut %1 te lang").arg(name));
    return v;
  }

  // Bounds are inclusive, NaN and infinity are rejected, and "abc" fails with the allowed range in
  // the message.
  double Number(const char* name, double fallback, double lo, double hi) {
    const auto attrs = xml_.attributes();
    if (!attrs.hasAttribute(name)) return fallback;
    bool ok = false;
    const double v = attrs.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < lo || v > hi)
      Fail(QString("%1=\"%2\" is geen getal van %3 tot %4")
               .arg(name, attrs.value(name).toString())
               .arg(lo)
               .arg(hi));
    return v;
  }

  // toInt rejects "1.5" as well as text.
  int Int(const char* name, int fallback, int lo, int hi) {
    const auto attrs = xml_.attributes();
    if (!attrs.hasAttribute(name)) return fallback;
    bool ok = false;
    const int v = attrs.value(name).toInt(&ok);
    if (!ok || v < lo || v > hi)
      Fail(QString("%1=\"%2\" is geen geheel getal van %3 tot %4")
               .arg(name, attrs.value(name).toString())
               .arg(lo)
               .arg(hi));
    return v;
  }

  // Only "1", "0", "true" and "false" are accepted, case-sensitively; a missing attribute becomes
  // the fallback's "1" or "0".
  bool Bool(const char* name, bool fallback) {
    const QString v = Text(name, fallback ? "1" : "0");
    if (v == "1" || v == "true") return true;
    if (v == "0" || v == "false") return false;
    Fail(QString("%1=\"%2\" is geen 0 of 1").arg(name, v));
  }

  // An empty value keeps the fallback, which for fill means no fill; named colours such as "red"
  // are rejected because the value must start with '#'.
  QColor Colour(const char* name, const QColor& fallback) {
    const QString v = Text(name, {});
    if (v.isEmpty()) return fallback;
    const QColor c = QColor::fromString(v);
    if (!c.isValid() || !v.startsWith('#')) Fail(QString("%1=\"%2\" is geen kleur").arg(name, v));
    return c;
  }

  // Rethrows the validators' ReportError through Fail to add the source and line; other exceptions
  // pass through.
  template <typename F>
  void Check(F f) {
    try {
      f();
    } catch (const ReportError& e) {
      Fail(e.Message());
    }
  }

  QString Unexpected() const { return "onverwacht element <" + xml_.name().toString() + ">"; }

  [[noreturn]] void Fail(const QString& what) const {
    throw ReportError(QString("Rapport \"%1\" is beschadigd (regel %2): %3")
                          .arg(source_)
                          .arg(xml_.lineNumber())
                          .arg(what));
  }

  QXmlStreamReader xml_;
  QString source_;
  int objects_ = 0;
};

}  // namespace

// The source is used only in error messages.
ReportTemplate ReadTemplate(const QByteArray& xml, const QString& source) {
  return Reader(xml, source).Read();
}

ReportTemplate LoadTemplateFile(const QString& path) {
  QFile f(path);
  // A folder or an unreadable path counts as not found.
  if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
    throw ReportError("Bestand niet gevonden: " + path);
  // The size is checked before the whole file is read, with a limit of 16 MiB.
  if (f.size() > kMaxFileBytes) throw ReportError(QString("Rapport \"%1\" is te groot").arg(path));
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError)
    throw ReportError("Bestand niet gevonden: " + path + " (" + f.errorString() + ")");
  ReportTemplate t = ReadTemplate(bytes, path);
  // The folder is set after parsing, as the file's absolute folder, so picture files resolve
  // relative to it.
  t.baseFolder = QFileInfo(path).absolutePath();
  return t;
}

}  // namespace kv::reports
