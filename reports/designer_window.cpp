/*
 * Runs the report designer window: it holds the template being designed and the selection, shows
 * both in the canvas and the property panel, and routes each change from either of them, from the
 * toolbar and from the arrow keys through Change. Change pushes a TemplateStep holding whole
 * templates before and after, and the stack's redo calls Apply, which brings template, selection,
 * canvas, panel and toolbar in line. A seal counter raised on selection changes, undos and
 * repeated redos stops merging across those points. Save checks that the template reads back
 * before writing, and closing asks to save while the stack is not clean.
 */
#include "reports/designer_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include "reports/designer_properties.h"
#include "reports/language_texts.h"
#include "reports/report_error.h"
#include "reports/template_reader.h"
#include "reports/template_writer.h"

namespace kv::reports {

// One change of the designer: the template and selection before and after
// it. Templates are a few dozen objects, so a whole copy is cheap and undo
// cannot miss a part of a change.
class TemplateStep : public QUndoCommand {
 public:
  // before_ and selectionBefore_ are taken from the form as it is at construction, so the step
  // must be built before the form changes; seal_ records the merge period it belongs to.
  TemplateStep(TfrxDesignerForm* form, ReportTemplate after, DesignerSelection selectionAfter,
               const QString& what, int key)
      : QUndoCommand(what),
        form_(form),
        before_(form->template_),
        after_(std::move(after)),
        selectionBefore_(form->selection_),
        selectionAfter_(selectionAfter),
        key_(key),
        seal_(form->seal_) {}

  // QUndoStack merges only steps with equal ids other than -1, so key -1 makes a step stand alone.
  int id() const override { return key_; }

  // Called on the step on top with the newly pushed one. It takes over the new after-state only if
  // no seal was raised between them and the new step starts from the selection this one left, so
  // three keystrokes in the text editor become one step that one undo takes back to before the
  // first.
  bool mergeWith(const QUndoCommand* other) override {
    const auto* step = static_cast<const TemplateStep*>(other);
    if (step->seal_ != seal_ || !(step->selectionBefore_ == selectionAfter_)) return false;
    after_ = step->after_;
    selectionAfter_ = step->selectionAfter_;
    return true;
  }

  void undo() override {
    // Raising the seal first keeps an edit made after the undo from merging into the step now on
    // top.
    ++form_->seal_;
    form_->Apply(before_, selectionBefore_);
  }

  void redo() override {
    // The first redo is the change being made; a later one is a redo,
    // after which nothing merges into it.
    if (done_) ++form_->seal_;
    done_ = true;
    form_->Apply(after_, selectionAfter_);
  }

 private:
  TfrxDesignerForm* form_;
  ReportTemplate before_, after_;
  DesignerSelection selectionBefore_, selectionAfter_;
  int key_;
  int seal_;
  bool done_ = false;
};

namespace {

// The merge key of moving an object with the arrow keys; the panel's keys
// are below it.
constexpr int kNudgeKey = 100;

}  // namespace

TfrxDesignerForm::TfrxDesignerForm(ReportTemplate t, QString fileName,
                                   const std::vector<DataLink*>& links, QWidget* parent)
    : QDialog(parent), template_(std::move(t)), fileName_(std::move(fileName)) {
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  setWindowTitle(UiText("DesignerTitle", "Rapport ontwerpen") + " - " +
                 (fileName_.isEmpty() ? UiText("NewReport", "nieuw rapport")
                                      : QFileInfo(fileName_).fileName()) +
                 "[*]");
  // For each link and field the memo picker gets [link."Field"] and the picture picker
  // link."Field"; the fixed expressions follow all fields.
  QStringList pictureFields;
  for (const DataLink* link : links) {
    linkNames_ << link->Name();
    for (const QString& field : link->FieldNames()) {
      expressions_ << "[" + link->Name() + ".\"" + field + "\"]";
      pictureFields << link->Name() + ".\"" + field + "\"";
    }
  }
  expressions_ << "[DATE]"
               << "[TIME]"
               << "[Page#]"
               << "[TotalPages#]";

  undo_ = new QUndoStack(this);
  // The [*] in the title shows only while the window is modified, which follows the stack leaving
  // its clean state.
  connect(undo_, &QUndoStack::cleanChanged, this,
          [this](bool clean) { setWindowModified(!clean); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolBar_ = new QToolBar(this);
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(toolBar_);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(splitter, 1);
  scroll_ = new QScrollArea(splitter);
  QScrollArea* scroll = scroll_;
  scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll->setBackgroundRole(QPalette::Dark);
  canvas_ = new DesignerCanvas(scroll);
  scroll->setWidget(canvas_);
  auto* panelScroll = new QScrollArea(splitter);
  panelScroll->setWidgetResizable(true);
  properties_ = new DesignerProperties(panelScroll);
  panelScroll->setWidget(properties_);
  panelScroll->setMinimumWidth(400);
  panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  splitter->addWidget(scroll);
  splitter->addWidget(panelScroll);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  properties_->SetChoices(expressions_, linkNames_, pictureFields);

  canvas_->onSelect = [this](DesignerSelection s) { Select(s); };
  canvas_->onObjectGeometry = [this](int band, int object, QRectF r, int toBand) {
    SetObjectGeometry(band, object, r, toBand);
  };

  canvas_->onBandHeight = [this](int band, double height) { SetBandHeight(band, height); };
  canvas_->onNudge = [this](double dx, double dy) { NudgeSelection(dx, dy); };
  properties_->onEdit = [this](const DesignerProperties::Edit& edit, const QString& what, int key) {
    // The edit runs on a copy. fromPanel_ tells Apply not to refill the panel during the redo that
    // push runs, so the editor being typed in keeps its text and cursor; later undos and redos run
    // with it false and refill the panel.
    ReportTemplate changed = template_;
    edit(changed);
    fromPanel_ = true;
    Change(std::move(changed), what, key);
    fromPanel_ = false;
  };

  QAction* save = toolBar_->addAction(UiText("Save", "Opslaan"), this, [this] { Save(); });
  save->setShortcut(QKeySequence::Save);
  toolBar_->addAction(UiText("SaveAs", "Opslaan als..."), this, [this] { SaveAs(); });
  toolBar_->addSeparator();
  QAction* undo = undo_->createUndoAction(this, UiText("Undo", "Ongedaan maken"));
  undo->setShortcut(QKeySequence::Undo);
  QAction* redo = undo_->createRedoAction(this, UiText("Redo", "Opnieuw"));
  redo->setShortcut(QKeySequence::Redo);
  toolBar_->addAction(undo);
  toolBar_->addAction(redo);
  toolBar_->addSeparator();
  const std::pair<QString, ObjectKind> objects[] = {
      {UiText("AddText", "Tekst"), ObjectKind::kMemo},
      {UiText("AddLine", "Lijn"), ObjectKind::kLine},
      {UiText("AddRect", "Rechthoek"), ObjectKind::kRect},
      {UiText("AddPicture", "Afbeelding"), ObjectKind::kPicture}};
  // The four actions are kept so UpdateActions can disable them while there is no band.
  for (int i = 0; i < 4; ++i)
    addObjectActions_[i] = toolBar_->addAction(objects[i].first, this,
                                               [this, k = objects[i].second] { AddObject(k); });
  auto* bandButton = new QToolButton(toolBar_);
  bandButton->setText(UiText("AddBand", "Band toevoegen"));
  bandButton->setPopupMode(QToolButton::InstantPopup);
  auto* bandMenu = new QMenu(bandButton);
  for (BandKind kind : {BandKind::kReportTitle, BandKind::kPageHeader, BandKind::kColumnHeader,
                        BandKind::kHeader, BandKind::kGroupHeader, BandKind::kMasterData,
                        BandKind::kDetailData, BandKind::kSubdetailData, BandKind::kFooter,
                        BandKind::kGroupFooter, BandKind::kPageFooter, BandKind::kReportSummary})
    bandMenu->addAction(BandKindCaption(kind), this, [this, kind] { AddBand(kind); });
  bandButton->setMenu(bandMenu);
  toolBar_->addWidget(bandButton);
  upAction_ = toolBar_->addAction(UiText("BandUp", "Omhoog"), this, [this] { MoveBand(-1); });
  downAction_ = toolBar_->addAction(UiText("BandDown", "Omlaag"), this, [this] { MoveBand(1); });
  deleteAction_ =
      toolBar_->addAction(UiText("Delete", "Verwijderen"), this, [this] { DeleteSelection(); });
  // With WidgetShortcut and the action added to the canvas, Delete acts only while the canvas has
  // focus, leaving the key to the panel's editors otherwise.
  deleteAction_->setShortcut(QKeySequence::Delete);
  deleteAction_->setShortcutContext(Qt::WidgetShortcut);
  canvas_->addAction(deleteAction_);
  toolBar_->addSeparator();
  // Each click scales by 1.25, so one in and one out return to the same zoom.
  toolBar_->addAction(UiText("ZoomIn", "Inzoomen"), this,
                      [this] { canvas_->SetZoom(canvas_->Zoom() * 1.25); });
  toolBar_->addAction(UiText("ZoomOut", "Uitzoomen"), this,
                      [this] { canvas_->SetZoom(canvas_->Zoom() / 1.25); });
  toolBar_->addAction(UiText("PageWidth", "Paginabreedte"), this, [this] { FitPageWidth(); });
  auto* gridLabel = new QLabel(UiText("Grid", "Raster") + " ", toolBar_);
  gridLabel->setContentsMargins(8, 0, 0, 0);
  toolBar_->addWidget(gridLabel);
  grid_ = new QComboBox(toolBar_);
  grid_->setObjectName("grid");
  // The Dutch locale writes 0.5 as "0,5"; the item data holds the mm value, and "geen" holds 0,
  // which turns snapping off.
  for (double mm : {0.5, 1.0, 2.0, 5.0})
    grid_->addItem(QLocale(QLocale::Dutch).toString(mm) + " mm", mm);
  grid_->addItem(UiText("NoGrid", "geen"), 0.0);
  // Index 1 is the 1 mm entry, matching the canvas grid set below.
  grid_->setCurrentIndex(1);
  connect(grid_, &QComboBox::currentIndexChanged, this,
          [this](int i) { canvas_->SetGrid(grid_->itemData(i).toDouble()); });
  toolBar_->addWidget(grid_);
  toolBar_->addSeparator();
  toolBar_->addAction(UiText("Close", "Sluiten"), this, &TfrxDesignerForm::reject);

  canvas_->SetGrid(1.0);
  // The first Apply fills canvas and panel with the page selected, replacing the panel's empty
  // state.
  Apply(template_, {-1, -1});
  const QRect screen = QApplication::primaryScreen()
                           ? QApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, 1280, 1000);
  // 40 pixels less than the screen each way, at most 1500 × 950.
  resize(std::min(screen.width() - 40, 1500), std::min(screen.height() - 40, 950));
}

TfrxDesignerForm::~TfrxDesignerForm() {
  // The steps point back at the window; they go before it does.
  undo_->clear();
}

void TfrxDesignerForm::FitPageWidth() {
  // The page width in pixels at zoom 1; for example 210 mm at 96 dpi is about 794 px.
  const double pageWidthPx = template_.PageWidth() * canvas_->logicalDpiX() / 25.4;
  // The page with the grey round it in the visible width.
  const double available = scroll_->viewport()->width() - 2 * DesignerCanvas::kPad - 4;
  // With a viewport of 900 px, 900 − 48 − 4 = 848 px are available, giving a zoom of about 1.07
  // for that page; a viewport leaving 100 px or less is not used.
  if (pageWidthPx > 0 && available > 100) canvas_->SetZoom(available / pageWidthPx);
}

void TfrxDesignerForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The whole width of the page in view when the window first opens, never
  // larger than its real size.
  if (fitted_) return;
  fitted_ = true;
  // Activating the layout gives the viewport its real width before it is measured; fitted_ keeps a
  // later show from refitting.
  layout()->activate();
  FitPageWidth();
  if (canvas_->Zoom() > 1.0) canvas_->SetZoom(1.0);
}

bool TfrxDesignerForm::IsModified() const {
  return !undo_->isClean();
}

void TfrxDesignerForm::Select(DesignerSelection s) {
  // Reselecting the same thing neither raises the seal nor refills the panel, so a run of edits
  // can go on merging.
  if (s == selection_) return;
  selection_ = s;
  ++seal_;
  ShowSelection();
}

void TfrxDesignerForm::ShowSelection() {
  canvas_->SetSelection(selection_);
  properties_->Show(template_, selection_);
  UpdateActions();
}

void TfrxDesignerForm::Apply(const ReportTemplate& t, DesignerSelection s) {
  template_ = t;
  // What was selected may be gone after an undo.
  if (s.band >= int(template_.bands.size())) s = {-1, -1};
  if (s.band >= 0 && s.object >= int(template_.bands[size_t(s.band)].objects.size())) s.object = -1;
  selection_ = s;
  canvas_->SetTemplate(&template_);
  canvas_->SetSelection(selection_);
  if (!fromPanel_) properties_->Show(template_, selection_);
  UpdateActions();
}

void TfrxDesignerForm::UpdateActions() {
  const bool band = selection_.band >= 0;
  const bool bandOnly = band && selection_.object < 0;
  // An object needs a band to go into; Up and Down need a band selected alone with a neighbour on
  // that side.
  for (QAction* a : addObjectActions_) a->setEnabled(!template_.bands.empty());
  deleteAction_->setEnabled(band);
  upAction_->setEnabled(bandOnly && selection_.band > 0);
  downAction_->setEnabled(bandOnly && selection_.band + 1 < int(template_.bands.size()));
}

void TfrxDesignerForm::Change(ReportTemplate changed, const QString& what, int mergeKey,
                              DesignerSelection after) {
  // A band of -2 stands for keeping the current selection.
  if (after.band == -2) after = selection_;
  // A change that alters neither template nor selection makes no step.
  if (changed == template_ && after == selection_) return;
  undo_->push(new TemplateStep(this, std::move(changed), after, what, mergeKey));
}

void TfrxDesignerForm::SetObjectGeometry(int band, int object, QRectF rect, int toBand) {
  ReportTemplate changed = template_;
  // at() throws std::out_of_range for a band or object index the template does not have.
  auto& objects = changed.bands.at(size_t(band)).objects;
  ReportObject& o = objects.at(size_t(object));
  // An unchanged size means the object was only moved, named "Verplaatsen"; otherwise the step is
  // a resize, "Grootte".
  const bool moved = rect.size() == QSizeF(o.width, o.height);
  o.left = rect.left();
  o.top = rect.top();
  o.width = rect.width();
  o.height = rect.height();
  DesignerSelection after{band, object};
  // Only a valid band other than the object's own moves it; the selection follows it to its new
  // place.
  if (toBand >= 0 && toBand != band && toBand < int(changed.bands.size())) {
    // Over to the other band, drawn last there as it was the one on top.
    ReportObject taken = std::move(o);
    objects.erase(objects.begin() + object);
    auto& target = changed.bands[size_t(toBand)].objects;
    target.push_back(std::move(taken));
    after = {toBand, int(target.size()) - 1};
  }
  Change(std::move(changed),
         moved ? UiText("MoveObject", "Verplaatsen") : UiText("Resize", "Grootte"), -1, after);
}

void TfrxDesignerForm::SetBandHeight(int band, double height) {
  ReportTemplate changed = template_;
  changed.bands.at(size_t(band)).height = height;
  Change(std::move(changed), UiText("BandHeight", "Bandhoogte"), -1, {band, -1});
}

void TfrxDesignerForm::NudgeSelection(double dx, double dy) {
  if (selection_.band < 0 || selection_.object < 0) return;
  ReportTemplate changed = template_;
  ReportObject& o = changed.bands[size_t(selection_.band)].objects[size_t(selection_.object)];
  // Positions are clamped at 0; all nudges share kNudgeKey, so arrow presses on one object, with
  // no selection change between, merge into one step.
  o.left = std::max(0.0, o.left + dx);
  o.top = std::max(0.0, o.top + dy);
  Change(std::move(changed), UiText("MoveObject", "Verplaatsen"), kNudgeKey);
}

QString TfrxDesignerForm::UniqueObjectName(ObjectKind kind) const {
  const QString base = ObjectKindName(kind);
  // Counts up from 1 until no object in any band has the name, so with base 1 and 2 taken, base 3
  // is returned.
  for (int n = 1;; ++n) {
    const QString name = base + QString::number(n);
    bool used = false;
    for (const Band& b : template_.bands)
      for (const ReportObject& o : b.objects) used |= o.name == name;
    if (!used) return name;
  }
}

QString TfrxDesignerForm::UniqueBandName(BandKind kind) const {
  const QString base = BandKindName(kind);
  for (int n = 1;; ++n) {
    const QString name = base + QString::number(n);
    bool used = false;
    // Band names are unique across bands, counted the same way.
    for (const Band& b : template_.bands) used |= b.name == name;
    if (!used) return name;
  }
}

void TfrxDesignerForm::AddObject(ObjectKind kind) {
  if (template_.bands.empty()) return;
  // With the page selected the object goes into the first band.
  const int band = std::max(0, selection_.band);
  ReportObject o;
  o.kind = kind;
  o.name = UniqueObjectName(kind);
  switch (kind) {
    case ObjectKind::kMemo:
      o.text = UiText("NewText", "Tekst");
      o.width = 40;
      o.height = 6;
      break;
    // A line gets a width and a line thickness but keeps its default height.
    case ObjectKind::kLine:
      o.width = 50;
      o.frameWidth = 0.3;
      break;
    case ObjectKind::kRect:
      o.width = 40;
      o.height = 20;
      break;
    case ObjectKind::kPicture:
      o.width = 40;
      o.height = 30;
      break;
  }
  ReportTemplate changed = template_;
  auto& objects = changed.bands[size_t(band)].objects;
  objects.push_back(std::move(o));
  Change(std::move(changed), UiText("AddObjectStep", "Object toevoegen"), -1,
         {band, int(objects.size()) - 1});
}

void TfrxDesignerForm::AddBand(BandKind kind) {
  Band b;
  b.kind = kind;
  b.name = UniqueBandName(kind);
  b.height = 10;
  // A data band reads a link; the first one until another is chosen.
  if (DataLevel(kind) > 0) b.link = linkNames_.value(0, "data");
  ReportTemplate changed = template_;
  // A new band goes right after the selected one, or at the end when none is selected.
  const int at = selection_.band >= 0 ? selection_.band + 1 : int(changed.bands.size());
  changed.bands.insert(changed.bands.begin() + at, std::move(b));
  Change(std::move(changed), UiText("AddBandStep", "Band toevoegen"), -1, {at, -1});
}

void TfrxDesignerForm::MoveBand(int delta) {
  const int from = selection_.band, to = from + delta;
  if (from < 0 || to < 0 || to >= int(template_.bands.size())) return;
  ReportTemplate changed = template_;
  // A swap with the neighbour; the selection follows the band to its new index.
  std::swap(changed.bands[size_t(from)], changed.bands[size_t(to)]);
  Change(std::move(changed), UiText("MoveBandStep", "Band verplaatsen"), -1,
         {to, selection_.object});
}

void TfrxDesignerForm::DeleteSelection() {
  const DesignerSelection s = selection_;
  if (s.band < 0 || s.band >= int(template_.bands.size())) return;
  ReportTemplate changed = template_;
  auto& bands = changed.bands;
  if (s.object >= 0) {
    auto& objects = bands[size_t(s.band)].objects;
    if (s.object >= int(objects.size())) return;
    objects.erase(objects.begin() + s.object);
    Change(std::move(changed), UiText("DeleteObject", "Object verwijderen"), -1, {s.band, -1});
  } else {
    bands.erase(bands.begin() + s.band);
    // The band now at the same index is selected, or the last one: deleting band 2 of 3 selects
    // band 1, and deleting the only band gives -1, the page.
    const int next = std::min(s.band, int(bands.size()) - 1);
    Change(std::move(changed), UiText("DeleteBand", "Band verwijderen"), -1, {next, -1});
  }
}

void TfrxDesignerForm::Tell(const QString& message) {
  // The showError hook, when set, replaces the message box; the title is shown without the
  // modified marker.
  if (showError)
    showError(message);
  else
    QMessageBox::information(this, windowTitle().remove("[*]"), message);
}

bool TfrxDesignerForm::Save() {
  // A blank file name goes through Save As first.
  if (fileName_.trimmed().isEmpty()) return SaveAs();
  try {
    // What is written must read back; the panel holds back what would
    // not, and this is the last guard before the file is replaced.
    ReadTemplate(WriteTemplate(template_), fileName_);
    SaveTemplateFile(template_, fileName_);
  } catch (const ReportError& e) {
    Tell(e.Message());
    return false;
  }
  // Only a completed write marks the stack clean, which clears the modified marker.
  undo_->setClean();
  return true;
}

bool TfrxDesignerForm::SaveAs() {
  // The chooseSaveFile hook, when set, replaces the file dialog; an empty answer cancels.
  QString path = chooseSaveFile ? chooseSaveFile()
                                : QFileDialog::getSaveFileName(
                                      this, UiText("SaveAsTitle", "Rapport opslaan als"), fileName_,
                                      UiText("TemplateFiles", "Rapporten") + " (*.fr3)");
  if (path.trimmed().isEmpty()) return false;
  if (QFileInfo(path).suffix().isEmpty()) path += ".fr3";
  const QString before = fileName_;
  fileName_ = path;
  // On failure the previous file name is put back, so a later Save targets it again.
  if (!Save()) {
    fileName_ = before;
    return false;
  }
  setWindowTitle(UiText("DesignerTitle", "Rapport ontwerpen") + " - " +
                 QFileInfo(fileName_).fileName() + "[*]");
  return true;
}

void TfrxDesignerForm::reject() {
  if (IsModified()) {
    const int answer =
        askSaveChanges
            ? askSaveChanges()
            : QMessageBox::question(this, windowTitle().remove("[*]"),
                                    UiText("SaveChanges", "Wijzigingen in het rapport opslaan?"),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                    QMessageBox::Yes);
    // Cancel keeps the window open, as does a Yes whose save fails; No closes and drops the
    // changes.
    if (answer == QMessageBox::Cancel) return;
    if (answer == QMessageBox::Yes && !Save()) return;
  }
  QDialog::reject();
}

}  // namespace kv::reports
