// A report template: one page definition with its bands stacked from top to
// bottom, each band holding the objects printed when it is printed. All
// positions and sizes are in millimetres; an object's position is relative
// to the top left corner of its band.
//
// The bands that carry data are MasterData (level 1), DetailData (level 2)
// and SubdetailData (level 3). A data band owns the data bands of a deeper
// level that follow it until the next band of its own level or above: for
// each of its rows those are run over their links, which follow the row.
// A Header belongs to the data band after it, a Footer to the data band
// before it; GroupHeaders before a data band start a new group whenever
// their condition changes from row to row, GroupFooters after it (innermost
// first) close them. ReportTitle, PageHeader, ColumnHeader, PageFooter and
// ReportSummary may stand anywhere in the list.
#pragma once

#include <QColor>
#include <QString>
#include <vector>

namespace kv::reports {

enum class BandKind {
  kReportTitle,
  kPageHeader,
  kColumnHeader,
  kHeader,
  kGroupHeader,
  kMasterData,
  kDetailData,
  kSubdetailData,
  kFooter,
  kGroupFooter,
  kPageFooter,
  kReportSummary,
};

// The name a band kind has in a template file; BandKindFromName is its
// inverse and returns false for a name that is none.
QString BandKindName(BandKind kind);
bool BandKindFromName(const QString& name, BandKind* kind);
// 1, 2 or 3 for the data bands, 0 for the others.
int DataLevel(BandKind kind);

enum class ObjectKind { kMemo, kLine, kRect, kPicture };

QString ObjectKindName(ObjectKind kind);
bool ObjectKindFromName(const QString& name, ObjectKind* kind);

enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kCenter, kBottom };

// Which sides of an object's rectangle get a line.
enum FrameSide { kFrameLeft = 1, kFrameTop = 2, kFrameRight = 4, kFrameBottom = 8, kFrameAll = 15 };

struct ReportObject {
  ObjectKind kind = ObjectKind::kMemo;
  QString name;
  double left = 0, top = 0, width = 0, height = 0;
  // Memo: literal text with expressions in square brackets, see
  // memo_expression.h.
  QString text;
  QString fontFamily = "Arial";
  double fontSize = 10;  // points
  bool bold = false, italic = false, underline = false;
  HAlign hAlign = HAlign::kLeft;
  VAlign vAlign = VAlign::kTop;
  bool wordWrap = true;
  // The memo grows downwards with its text (and its band with it).
  bool stretch = false;
  int frame = 0;  // FrameSide bits
  double frameWidth = 0.2;
  QColor color = Qt::black;  // text, line and frame colour
  QColor fill;               // background; invalid when none
  // How a value of an expression is shown, see display_format.h.
  QString displayFormat;
  // Picture: a field holding the picture's bytes, as link."Field", or a
  // file, relative to the template's folder unless absolute.
  QString pictureField;
  QString pictureFile;
  bool keepAspect = true;

  bool operator==(const ReportObject&) const = default;
};

struct Band {
  BandKind kind = BandKind::kMasterData;
  QString name;
  double height = 10;
  // Data bands: the link whose rows they print; at most maxRows of them
  // (0: all).
  QString link;
  int maxRows = 0;
  // Group headers: the expression whose change starts a new group.
  QString condition;
  // Data bands: a row starts a new page rather than leave its details (and
  // the group headers before it) for the next one, when it fits on a page
  // of its own there.
  bool keepTogether = false;
  std::vector<ReportObject> objects;

  bool operator==(const Band&) const = default;
};

struct ReportTemplate {
  QString name;
  // The paper in portrait (width below height); landscape turns it.
  double paperWidth = 210, paperHeight = 297;
  bool landscape = false;
  double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
  std::vector<Band> bands;
  // The folder picture files are relative to (that of the file the
  // template was read from).
  QString baseFolder;

  double PageWidth() const { return landscape ? paperHeight : paperWidth; }
  double PageHeight() const { return landscape ? paperWidth : paperHeight; }
  double ContentWidth() const { return PageWidth() - marginLeft - marginRight; }

  bool operator==(const ReportTemplate&) const = default;
};

}  // namespace kv::reports
