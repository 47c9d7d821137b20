/*
 * Builds the property panel's three group boxes, one each for an object, a band and the page, and
 * turns the editors' signals into edit closures handed to onEdit. Show fills the editors from the
 * template with loading_ raised, so the signals that setting values fires produce no edits;
 * SetChoices does the same while refilling the pickers. Each edit goes through EditObject,
 * EditBand or EditPage, which capture the selection shown and pass a key so the designer can merge
 * a run of changes to one property into one step. A value that fails its check is marked through
 * Mark and not passed on.
 */
#include "reports/designer_properties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "reports/display_format.h"
#include "reports/memo_expression.h"
#include "reports/report_error.h"

namespace kv::reports {
namespace {

// Which property an edit sets, so that typing or turning a spin box on
// one property is one undoable step.
enum Key {
  // Starting at 1 keeps every key apart from -1, which the window uses for steps that never merge,
  // and all these keys stay below the window's arrow-key key of 100.
  kName = 1,
  kText,
  kLeft,
  kTop,
  kWidth,
  kHeight,
  kFont,
  kSize,
  kStyle,
  kAlign,
  kFlow,
  kFormat,
  kFrame,
  kFrameWidth,
  kColour,
  kFill,
  kPicture,
  kBandName,
  kBandHeight,
  kLink,
  kMaxRows,
  kCondition,
  kKeepTogether,
  kReportName,
  kPaper,
};

// A millimetre spin box with two decimals; `step` is what one arrow click adds, 0.5 mm unless
// given.
QDoubleSpinBox* Spin(const char* name, double lo, double hi, double step = 0.5) {
  auto* s = new QDoubleSpinBox;
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setDecimals(2);
  s->setSingleStep(step);
  s->setSuffix(" mm");
  return s;
}

// Sets the object name by which the editor can be found and hands back the same pointer, so
// creating and naming fit in one expression.
template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// Lays the widgets side by side without margins, the stretch keeping them packed to the left; the
// row widget is what Show hides or shows as one form row.
QWidget* Row(std::initializer_list<QWidget*> widgets) {
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : widgets) l->addWidget(w);
  l->addStretch();
  return row;
}

// An error text of ours, without the file and line a reader would add.
QString CheckExpression(const QString& text) {
  // The parse result is dropped: only whether it throws counts, and an empty return means the text
  // parses.
  try {
    ParseMemoText(text);
  } catch (const ReportError& e) {
    return e.Message();
  }
  return {};
}

}  // namespace

DesignerProperties::DesignerProperties(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  objectBox_ = new QGroupBox("Object", this);
  bandBox_ = new QGroupBox("Band", this);
  pageBox_ = new QGroupBox("Pagina", this);
  objectForm_ = new QFormLayout(objectBox_);
  bandForm_ = new QFormLayout(bandBox_);
  pageForm_ = new QFormLayout(pageBox_);
  for (QFormLayout* f : {objectForm_, bandForm_, pageForm_})
    f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  layout->addWidget(objectBox_);
  layout->addWidget(bandBox_);
  layout->addWidget(pageBox_);
  // The one label below all boxes that Mark writes its reason into; Show clears every other
  // child's style but leaves this label's red text style.
  error_ = Named(new QLabel(this), "error");
  error_->setWordWrap(true);
  error_->setStyleSheet("color: #b00000");
  layout->addWidget(error_);
  layout->addStretch();
  BuildObject();
  BuildBand();
  BuildPage();
  // Band -2 is in range for no template, and Show hides the page box for it too, so all three
  // boxes stay hidden until the designer calls Show with a real selection.
  Show(ReportTemplate{}, {-2, -1});
}

void DesignerProperties::BuildObject() {
  QFormLayout* f = objectForm_;
  name_ = Named(new QLineEdit, "name");
  // editingFinished fires on Enter or on losing focus, so a name is one edit; an empty name is not
  // sent and the field keeps the typed text until Show refills it.
  connect(name_, &QLineEdit::editingFinished, this, [this] {
    const QString v = name_->text().trimmed();
    if (!v.isEmpty()) EditObject([v](ReportObject& o) { o.name = v; }, "Naam", kName);
  });
  kind_ = new QLabel;
  f->addRow("Naam", name_);
  f->addRow("Soort", kind_);

  text_ = Named(new QPlainTextEdit, "text");
  text_->setMaximumHeight(90);
  // textChanged fires on every keystroke. The check runs first and the edit is sent only while
  // error_ is empty, so a half-typed bracket expression is held back. Every keystroke carries
  // kText, so the window can merge the run into one step.
  connect(text_, &QPlainTextEdit::textChanged, this, [this] {
    if (loading_) return;
    const QString v = text_->toPlainText();
    Mark(text_, CheckExpression(v));
    if (error_->text().isEmpty()) EditObject([v](ReportObject& o) { o.text = v; }, "Tekst", kText);
  });
  f->addRow("Tekst", text_);
  // The field picker puts the chosen expression where the cursor is.
  fields_ = Named(new QComboBox, "fields");
  // Index 0 is the placeholder SetChoices puts first and inserts nothing; setting the picker back
  // to it lets the same field be chosen again.
  connect(fields_, &QComboBox::activated, this, [this](int index) {
    if (index <= 0) return;
    text_->insertPlainText(fields_->itemText(index));
    fields_->setCurrentIndex(0);
    text_->setFocus();
  });
  f->addRow("Veld", fields_);

  left_ = Spin("left", 0, 4000);
  top_ = Spin("top", 0, 4000);
  width_ = Spin("width", 0, 4000);
  height_ = Spin("height", 0, 4000);
  const std::pair<QDoubleSpinBox*, int> geometry[] = {
      {left_, kLeft}, {top_, kTop}, {width_, kWidth}, {height_, kHeight}};
  for (const auto& [spin, key] : geometry) {
    // The nested conditional picks the member to assign: kLeft sets left, kTop top, kWidth width,
    // and anything else height. All four share the step name "Positie" but keep their own key, so
    // turning one spin box merges only with itself.
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, key = key](double v) {
      EditObject(
          [key, v](ReportObject& o) {
            (key == kLeft ? o.left : key == kTop ? o.top : key == kWidth ? o.width : o.height) = v;
          },
          "Positie", key);
    });
  }
  f->addRow("Links", left_);
  f->addRow("Boven", top_);
  f->addRow("Breedte", width_);
  f->addRow("Hoogte", height_);

  font_ = Named(new QComboBox, "font");
  // Editable, so any installed family can be typed; the five entries are suggestions. Text that is
  // only whitespace is not sent.
  font_->setEditable(true);
  font_->addItems({"Arial", "Helvetica", "Times New Roman", "Courier New", "Verdana"});
  connect(font_, &QComboBox::currentTextChanged, this, [this](const QString& v) {
    if (!v.trimmed().isEmpty())
      EditObject([v](ReportObject& o) { o.fontFamily = v.trimmed(); }, "Lettertype", kFont);
  });
  size_ = Named(new QDoubleSpinBox, "size");
  size_->setRange(1, 400);
  size_->setDecimals(1);
  size_->setSuffix(" pt");
  connect(size_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    EditObject([v](ReportObject& o) { o.fontSize = v; }, "Lettergrootte", kSize);
  });
  f->addRow("Lettertype", font_);
  f->addRow("Grootte", size_);
  bold_ = Named(new QCheckBox("Vet"), "bold");
  italic_ = Named(new QCheckBox("Cursief"), "italic");
  underline_ = Named(new QCheckBox("Onderstreept"), "underline");
  // Each toggle reads all three boxes and sets all three flags, so one closure carries the whole
  // style, not just the flag that changed.
  for (QCheckBox* c : {bold_, italic_, underline_}) {
    connect(c, &QCheckBox::toggled, this, [this] {
      const bool b = bold_->isChecked(), i = italic_->isChecked(), u = underline_->isChecked();
      EditObject(
          [b, i, u](ReportObject& o) {
            o.bold = b;
            o.italic = i;
            o.underline = u;
          },
          "Stijl", kStyle);
    });
  }
  styleRow_ = Row({bold_, italic_, underline_});
  f->addRow("Stijl", styleRow_);

  align_ = Named(new QComboBox, "align");
  align_->addItems({"Links", "Midden", "Rechts"});
  valign_ = Named(new QComboBox, "valign");
  valign_->addItems({"Boven", "Midden", "Onder"});
  // The combo indexes are cast straight to HAlign and VAlign, and Show casts the enums back to
  // indexes, so the item orders must match the enums' orders.
  for (QComboBox* c : {align_, valign_}) {
    connect(c, &QComboBox::currentIndexChanged, this, [this] {
      const auto h = HAlign(align_->currentIndex());
      const auto v = VAlign(valign_->currentIndex());
      EditObject(
          [h, v](ReportObject& o) {
            o.hAlign = h;
            o.vAlign = v;
          },
          "Uitlijning", kAlign);
    });
  }
  f->addRow("Uitlijning", align_);
  f->addRow("Verticaal", valign_);
  wordWrap_ = Named(new QCheckBox("Regels afbreken"), "wordWrap");
  stretch_ = Named(new QCheckBox("Meegroeien"), "stretch");
  for (QCheckBox* c : {wordWrap_, stretch_}) {
    connect(c, &QCheckBox::toggled, this, [this] {
      const bool w = wordWrap_->isChecked(), s = stretch_->isChecked();
      EditObject(
          [w, s](ReportObject& o) {
            o.wordWrap = w;
            o.stretch = s;
          },
          "Tekstverloop", kFlow);
    });
  }
  flowRow_ = Row({wordWrap_, stretch_});
  f->addRow("", flowRow_);

  format_ = Named(new QComboBox, "format");
  format_->setEditable(true);
  // The empty entry stands for no format; any other text, typed or picked, is checked by
  // CheckDisplayFormat before it is sent.
  format_->addItems({"", "datetime:dd-MM-yyyy", "datetime:dd-MM-yyyy HH:mm", "datetime:HH:mm",
                     "number:0", "number:2", "currency:0", "currency:2"});
  connect(format_, &QComboBox::currentTextChanged, this, [this](const QString& v) {
    // Without this guard, Show setting the text would run the check and could mark the editor.
    if (loading_) return;
    QString error;
    try {
      CheckDisplayFormat(v);
    } catch (const ReportError& e) {
      error = e.Message();
    }
    Mark(format_, error);
    if (error.isEmpty())
      EditObject([v](ReportObject& o) { o.displayFormat = v; }, "Weergave", kFormat);
  });
  f->addRow("Weergave", format_);

  const char* sides[] = {"Links", "Boven", "Rechts", "Onder"};
  const char* sideNames[] = {"frameLeft", "frameTop", "frameRight", "frameBottom"};
  // Box i stands for bit 1 << i, and every toggle rebuilds the whole mask from the four boxes, so
  // checking Links and Onder gives 1 | 8 = 9.
  for (int i = 0; i < 4; ++i) {
    frame_[i] = Named(new QCheckBox(sides[i]), sideNames[i]);
    connect(frame_[i], &QCheckBox::toggled, this, [this] {
      int bits = 0;
      for (int s = 0; s < 4; ++s)
        if (frame_[s]->isChecked()) bits |= 1 << s;
      EditObject([bits](ReportObject& o) { o.frame = bits; }, "Rand", kFrame);
    });
  }
  // Ties the box order above to the template's frame bits, so the mask built from the boxes is
  // what the template stores and what Show reads back.
  static_assert(kFrameLeft == 1 && kFrameTop == 2 && kFrameRight == 4 && kFrameBottom == 8);
  frameRow_ = Row({frame_[0], frame_[1], frame_[2], frame_[3]});
  f->addRow("Rand", frameRow_);
  // Line thickness goes up to 50 mm in steps of 0.1.
  frameWidth_ = Spin("frameWidth", 0, 50, 0.1);
  connect(frameWidth_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    EditObject([v](ReportObject& o) { o.frameWidth = v; }, "Lijndikte", kFrameWidth);
  });
  f->addRow("Lijndikte", frameWidth_);
  // Colours as #rrggbb; an empty fill is none.
  color_ = Named(new QLineEdit, "color");
  fill_ = Named(new QLineEdit, "fill");
  for (QLineEdit* e : {color_, fill_}) {
    e->setPlaceholderText("#rrggbb");
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      const QString v = e->text().trimmed();
      // QColor::fromString also accepts colour names, so a leading # is required besides validity.
      // An empty fill means none and stores an invalid QColor; an empty colour is marked like any
      // other bad text.
      const QColor c = QColor::fromString(v);
      const bool none = v.isEmpty() && e == fill_;
      if (!none && (!c.isValid() || !v.startsWith('#'))) {
        Mark(e, "\"" + v + "\" is geen kleur (#rrggbb)");
        return;
      }
      Mark(e, {});
      if (e == color_)
        EditObject([c](ReportObject& o) { o.color = c; }, "Kleur", kColour);
      else
        EditObject([c, none](ReportObject& o) { o.fill = none ? QColor() : c; }, "Vulling", kFill);
    });
  }
  f->addRow("Kleur", color_);
  f->addRow("Vulling", fill_);

  pictureField_ = Named(new QComboBox, "pictureField");
  pictureField_->setEditable(true);
  pictureFile_ = Named(new QLineEdit, "pictureFile");
  keepAspect_ = Named(new QCheckBox("Verhouding behouden"), "keepAspect");
  // One handler for the three picture editors, each sending field, file and aspect together. A
  // field is checked by wrapping it in brackets and parsing it as memo text: it must parse and its
  // first segment must be a field, so link."Veld" passes and text that parses to any other kind of
  // segment is marked. An empty field skips the check.
  auto picture = [this] {
    if (loading_) return;
    const QString field = pictureField_->currentText().trimmed();
    const QString file = pictureFile_->text().trimmed();
    const bool keep = keepAspect_->isChecked();
    QString error;
    if (!field.isEmpty()) {
      error = CheckExpression("[" + field + "]");
      if (error.isEmpty() && ParseMemoText("[" + field + "]").front().kind != MemoSegment::kField)
        error = "\"" + field + "\" is geen veld (link.\"Veld\")";
    }
    Mark(pictureField_, error);
    if (error.isEmpty())
      EditObject(
          [field, file, keep](ReportObject& o) {
            o.pictureField = field;
            o.pictureFile = file;
            o.keepAspect = keep;
          },
          "Afbeelding", kPicture);
  };
  // On the editable combo this fires on each keystroke, while the file is sent only when its
  // editing finishes.
  connect(pictureField_, &QComboBox::currentTextChanged, this, picture);
  connect(pictureFile_, &QLineEdit::editingFinished, this, picture);
  connect(keepAspect_, &QCheckBox::toggled, this, picture);
  f->addRow("Veld", pictureField_);
  f->addRow("Bestand", pictureFile_);
  f->addRow("", keepAspect_);
}

void DesignerProperties::BuildBand() {
  QFormLayout* f = bandForm_;
  bandName_ = Named(new QLineEdit, "bandName");
  connect(bandName_, &QLineEdit::editingFinished, this, [this] {
    const QString v = bandName_->text().trimmed();
    // As with the object name, an empty band name is not sent.
    if (!v.isEmpty()) EditBand([v](Band& b) { b.name = v; }, "Naam", kBandName);
  });
  bandKind_ = new QLabel;
  f->addRow("Naam", bandName_);
  f->addRow("Soort", bandKind_);
  bandHeight_ = Spin("bandHeight", 0, 4000);
  connect(bandHeight_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    EditBand([v](Band& b) { b.height = v; }, "Bandhoogte", kBandHeight);
  });
  f->addRow("Hoogte", bandHeight_);
  link_ = Named(new QComboBox, "link");
  link_->setEditable(true);
  // Shown only for data bands, which need a source; an empty text is marked and held back, any
  // other text is sent on each keystroke with kLink.
  connect(link_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (loading_) return;
    const QString v = text.trimmed();
    Mark(link_, v.isEmpty() ? "Een databand heeft een gegevensbron nodig" : QString());
    if (!v.isEmpty()) EditBand([v](Band& b) { b.link = v; }, "Gegevensbron", kLink);
  });
  f->addRow("Gegevensbron", link_);
  maxRows_ = Named(new QSpinBox, "maxRows");
  // 0 is the minimum, which the special value text shows as "alle", so 0 stands for all rows.
  maxRows_->setRange(0, 1000000000);
  maxRows_->setSpecialValueText("alle");
  connect(maxRows_, &QSpinBox::valueChanged, this,
          [this](int v) { EditBand([v](Band& b) { b.maxRows = v; }, "Rijen", kMaxRows); });
  f->addRow("Rijen", maxRows_);
  condition_ = Named(new QLineEdit, "condition");
  // Checked like the memo text: the condition is sent only while it parses, with the error shown
  // in error_ otherwise.
  connect(condition_, &QLineEdit::textChanged, this, [this](const QString& v) {
    if (loading_) return;
    Mark(condition_, CheckExpression(v));
    if (error_->text().isEmpty())
      EditBand([v](Band& b) { b.condition = v; }, "Groepsvoorwaarde", kCondition);
  });
  f->addRow("Groeperen op", condition_);
  keepTogether_ = Named(new QCheckBox("Rij met details bij elkaar houden"), "keepTogether");
  connect(keepTogether_, &QCheckBox::toggled, this, [this](bool v) {
    EditBand([v](Band& b) { b.keepTogether = v; }, "Bij elkaar houden", kKeepTogether);
  });
  f->addRow("", keepTogether_);
}

void DesignerProperties::BuildPage() {
  QFormLayout* f = pageForm_;
  reportName_ = Named(new QLineEdit, "reportName");
  connect(reportName_, &QLineEdit::editingFinished, this, [this] {
    // Unlike the object and band names, an empty report name is sent.
    const QString v = reportName_->text().trimmed();
    EditPage([v](ReportTemplate& t) { t.name = v; }, "Rapportnaam", kReportName);
  });
  f->addRow("Rapport", reportName_);
  paperWidthEdit_ = Spin("paperWidth", 10, 2000, 1);
  paperHeightEdit_ = Spin("paperHeight", 10, 2000, 1);
  orientation_ = Named(new QComboBox, "orientation");
  orientation_->addItems({"Staand", "Liggend"});
  const char* marginNames[] = {"marginLeft", "marginTop", "marginRight", "marginBottom"};
  for (int i = 0; i < 4; ++i) marginEdits_[i] = Spin(marginNames[i], 0, 500, 1);
  // The margins must leave room on the paper; what does not is marked and
  // held back.
  auto page = [this] {
    if (loading_) return;
    const double w = paperWidthEdit_->value(), h = paperHeightEdit_->value();
    const bool landscape = orientation_->currentIndex() == 1;
    double m[4];
    for (int i = 0; i < 4; ++i) m[i] = marginEdits_[i]->value();
    // In landscape the paper's width and height trade places: a 210 × 297 sheet gives a page 297
    // wide and 210 high, and left and right margins of 20 fit since 40 < 297. Each pair must leave
    // strictly more than zero room.
    const double pageW = landscape ? h : w, pageH = landscape ? w : h;
    const bool fits = m[0] + m[2] < pageW && m[1] + m[3] < pageH;
    // The mark goes on the left margin editor whichever margin is at fault.
    Mark(marginEdits_[0], fits ? QString() : "De marges zijn groter dan de pagina");
    if (!fits) return;
    EditPage(
        [w, h, landscape, m](ReportTemplate& t) {
          t.paperWidth = w;
          t.paperHeight = h;
          t.landscape = landscape;
          t.marginLeft = m[0];
          t.marginTop = m[1];
          t.marginRight = m[2];
          t.marginBottom = m[3];
        },
        "Pagina-instelling", kPaper);
  };
  // Paper size, orientation and all four margins share the one handler, so every change sends the
  // whole page setting under kPaper.
  connect(paperWidthEdit_, &QDoubleSpinBox::valueChanged, this, page);
  connect(paperHeightEdit_, &QDoubleSpinBox::valueChanged, this, page);
  connect(orientation_, &QComboBox::currentIndexChanged, this, page);
  f->addRow("Papierbreedte", paperWidthEdit_);
  f->addRow("Papierhoogte", paperHeightEdit_);
  f->addRow("Richting", orientation_);
  const char* marginLabels[] = {"Marge links", "Marge boven", "Marge rechts", "Marge onder"};
  for (int i = 0; i < 4; ++i) {
    connect(marginEdits_[i], &QDoubleSpinBox::valueChanged, this, page);
    f->addRow(marginLabels[i], marginEdits_[i]);
  }
}

void DesignerProperties::SetChoices(const QStringList& expressions, const QStringList& links,
                                    const QStringList& pictureFields) {
  // loading_ keeps clearing and refilling from sending edits; the link and picture field texts are
  // saved and put back, since clear() on an editable combo also empties its text.
  loading_ = true;
  fields_->clear();
  fields_->addItem("Veld invoegen...");
  fields_->addItems(expressions);
  const QString link = link_->currentText();
  link_->clear();
  link_->addItems(links);
  link_->setCurrentText(link);
  const QString picture = pictureField_->currentText();
  pictureField_->clear();
  // An empty first entry lets a picture have no field.
  pictureField_->addItem(QString());
  pictureField_->addItems(pictureFields);
  pictureField_->setCurrentText(picture);
  loading_ = false;
}

void DesignerProperties::Show(const ReportTemplate& t, DesignerSelection s) {
  loading_ = true;
  selection_ = s;
  // Clears every mark left from the previous selection before the new values are shown.
  for (QWidget* w : findChildren<QWidget*>())
    if (w != error_) w->setStyleSheet({});
  error_->clear();
  const bool hasBand = s.band >= 0 && s.band < int(t.bands.size());
  const bool hasObject =
      hasBand && s.object >= 0 && s.object < int(t.bands[size_t(s.band)].objects.size());
  objectBox_->setVisible(hasObject);
  bandBox_->setVisible(hasBand && !hasObject);
  // The page box shows for band -1 and for any band out of range, but not for -2, the
  // constructor's empty state.
  pageBox_->setVisible(!hasBand && s.band != -2);

  if (hasObject) {
    const ReportObject& o = t.bands[size_t(s.band)].objects[size_t(s.object)];
    const bool memo = o.kind == ObjectKind::kMemo, picture = o.kind == ObjectKind::kPicture;
    name_->setText(o.name);
    // Any kind other than memo, line or rectangle reads as "Afbeelding".
    kind_->setText(memo                          ? "Tekst"
                   : o.kind == ObjectKind::kLine ? "Lijn"
                   : o.kind == ObjectKind::kRect ? "Rechthoek"
                                                 : "Afbeelding");
    // Setting the text only when it differs leaves the editor's cursor and own undo history alone
    // when the value is the same.
    if (text_->toPlainText() != o.text) text_->setPlainText(o.text);
    left_->setValue(o.left);
    top_->setValue(o.top);
    width_->setValue(o.width);
    height_->setValue(o.height);
    font_->setCurrentText(o.fontFamily);
    size_->setValue(o.fontSize);
    bold_->setChecked(o.bold);
    italic_->setChecked(o.italic);
    underline_->setChecked(o.underline);
    align_->setCurrentIndex(int(o.hAlign));
    valign_->setCurrentIndex(int(o.vAlign));
    wordWrap_->setChecked(o.wordWrap);
    stretch_->setChecked(o.stretch);
    format_->setCurrentText(o.displayFormat);
    for (int i = 0; i < 4; ++i) frame_[i]->setChecked(o.frame & (1 << i));
    frameWidth_->setValue(o.frameWidth);
    color_->setText(o.color.name());
    fill_->setText(o.fill.isValid() ? o.fill.name() : QString());
    pictureField_->setCurrentText(o.pictureField);
    pictureFile_->setText(o.pictureFile);
    keepAspect_->setChecked(o.keepAspect);
    // Text, picker, font, style, alignment, flow and format rows belong to text objects only;
    // picture rows to pictures only; the frame row to both; fill to text and rectangles. A line
    // thus shows name, kind, position, size, line thickness and colour.
    for (QWidget* w : {static_cast<QWidget*>(text_), static_cast<QWidget*>(fields_),
                       static_cast<QWidget*>(font_), static_cast<QWidget*>(size_), styleRow_,
                       static_cast<QWidget*>(align_), static_cast<QWidget*>(valign_), flowRow_,
                       static_cast<QWidget*>(format_)})
      objectForm_->setRowVisible(w, memo);
    for (QWidget* w : {static_cast<QWidget*>(pictureField_), static_cast<QWidget*>(pictureFile_),
                       static_cast<QWidget*>(keepAspect_)})
      objectForm_->setRowVisible(w, picture);
    objectForm_->setRowVisible(frameRow_, memo || picture);
    objectForm_->setRowVisible(fill_, memo || o.kind == ObjectKind::kRect);
  } else if (hasBand) {
    const Band& b = t.bands[size_t(s.band)];
    // A DataLevel above 0 marks a data band; only those show link, rows and keeping together, and
    // only a group header shows its condition.
    const bool data = DataLevel(b.kind) > 0;
    bandName_->setText(b.name);
    bandKind_->setText(BandKindCaption(b.kind));
    bandHeight_->setValue(b.height);
    link_->setCurrentText(b.link);
    maxRows_->setValue(b.maxRows);
    condition_->setText(b.condition);
    keepTogether_->setChecked(b.keepTogether);
    for (QWidget* w : {static_cast<QWidget*>(link_), static_cast<QWidget*>(maxRows_),
                       static_cast<QWidget*>(keepTogether_)})
      bandForm_->setRowVisible(w, data);
    bandForm_->setRowVisible(condition_, b.kind == BandKind::kGroupHeader);
  } else {
    reportName_->setText(t.name);
    paperWidthEdit_->setValue(t.paperWidth);
    paperHeightEdit_->setValue(t.paperHeight);
    orientation_->setCurrentIndex(t.landscape ? 1 : 0);
    const double m[4] = {t.marginLeft, t.marginTop, t.marginRight, t.marginBottom};
    for (int i = 0; i < 4; ++i) marginEdits_[i]->setValue(m[i]);
  }
  loading_ = false;
}

void DesignerProperties::EditObject(const std::function<void(ReportObject&)>& f,
                                    const QString& what, int key) {
  // Nothing is sent while Show or SetChoices fills the editors, or when no one listens.
  if (loading_ || !onEdit) return;
  const DesignerSelection s = selection_;
  // The selection is the one shown; the guard keeps a late signal of an
  // editor from reaching past the template.
  onEdit(
      [s, f](ReportTemplate& t) {
        // An out-of-range band or object makes the edit a no-op, so the template comes back
        // unchanged.
        if (s.band < 0 || s.band >= int(t.bands.size())) return;
        auto& objects = t.bands[size_t(s.band)].objects;
        if (s.object >= 0 && s.object < int(objects.size())) f(objects[size_t(s.object)]);
      },
      what, key);
}

void DesignerProperties::EditBand(const std::function<void(Band&)>& f, const QString& what,
                                  int key) {
  if (loading_ || !onEdit) return;
  const DesignerSelection s = selection_;
  onEdit(
      [s, f](ReportTemplate& t) {
        // Same guard as for objects: a band out of range leaves the template as it is.
        if (s.band >= 0 && s.band < int(t.bands.size())) f(t.bands[size_t(s.band)]);
      },
      what, key);
}

void DesignerProperties::EditPage(const std::function<void(ReportTemplate&)>& f,
                                  const QString& what, int key) {
  // Page edits need no selection and go straight on.
  if (loading_ || !onEdit) return;
  onEdit(f, what, key);
}

void DesignerProperties::Mark(QWidget* w, const QString& error) {
  // error_ holds one text, so the latest Mark's reason replaces any earlier one; an empty error
  // clears both the editor's background and the label.
  w->setStyleSheet(error.isEmpty() ? QString() : "background: #ffd0d0");
  error_->setText(error);
}

}  // namespace kv::reports
