// The report designer driven as a person would: dragging with the mouse on
// its page, typing in its property panel, undoing, saving and closing;
// what it saves is read back from the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUndoStack>

#include "reports/designer_properties.h"
#include "reports/designer_window.h"
#include "reports/report_engine.h"
#include "reports/template_reader.h"

namespace kv::reports {
namespace {

void Mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
  QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void Drag(QWidget* w, QPointF from, QPointF to) {
  Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  Mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
  Mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  Mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// A copy of a shipped template in a folder of its own, with the links the
// object report runs over.
struct Fixture {
  QTemporaryDir dir;
  QString path;
  MemoryDataLink objects{"frxqryobj",
                         {"Key", "WOZ_ObjectId", "Place", "Street_nr", "ZipCode", "First_Retrieved",
                          "Last_Found_on", "Sectie"}};
  MemoryDataLink prices{"frxqryprice", {"Key", "MinOfRetrieved_on", "Price"}};

  explicit Fixture(const QString& name = "Object.fr3") : path(dir.filePath(name)) {
    EXPECT_TRUE(QFile::copy(KV_TEMPLATE_DIR "/" + name, path));
    objects.AddRow(
        {"AK1", "0100001", "Amersfoort", "Kerkstraat 1", "3811 AB", QDateTime(), QDateTime(), "A"});
  }
  std::vector<DataLink*> Links() { return {&objects, &prices}; }
  std::unique_ptr<TfrxDesignerForm> Open() {
    auto d = std::make_unique<TfrxDesignerForm>(LoadTemplateFile(path), path, Links());
    d->showError = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
    return d;
  }
  ReportTemplate Reload() const { return LoadTemplateFile(path); }
};

// Where the master band's "Place" memo sits in Object.fr3.
constexpr int kMasterBand = 2, kPlaceMemo = 1;

double PxPerMm(const TfrxDesignerForm& d) {
  return d.Canvas()->logicalDpiX() / 25.4 * d.Canvas()->Zoom();
}

TEST(ReportDesigner, ShippedTemplatesSaveAndReadBackUnchanged) {
  for (const char* name : {"Object.fr3", "Adres.fr3"}) {
    SCOPED_TRACE(name);
    Fixture f(name);
    const ReportTemplate original = f.Reload();
    auto d = f.Open();
    const QString copy = f.dir.filePath("kopie");
    d->chooseSaveFile = [&] { return copy; };
    ASSERT_TRUE(d->SaveAs());
    EXPECT_EQ(d->FileName(), copy + ".fr3");
    ReportTemplate back = LoadTemplateFile(copy + ".fr3");
    EXPECT_EQ(back, original);
    EXPECT_FALSE(d->IsModified());
  }
}

// A drag of 10.3 by 3.2 mm lands on the 1 mm grid; undo puts the memo
// back where it was, and saving then gives the template as it came.
TEST(ReportDesigner, DraggedObjectIsSavedAtItsNewPlaceAndUndoPutsItBack) {
  Fixture f;
  const ReportTemplate original = f.Reload();
  auto d = f.Open();
  DesignerCanvas* canvas = d->Canvas();
  const double px = PxPerMm(*d);
  const QPointF from = canvas->ObjectRectPx(kMasterBand, kPlaceMemo).center();
  Drag(canvas, from, from + QPointF(10.3 * px, 3.2 * px));
  EXPECT_EQ(d->Selection(), (DesignerSelection{kMasterBand, kPlaceMemo}));
  EXPECT_TRUE(d->IsModified());
  ASSERT_TRUE(d->Save());
  ReportTemplate saved = f.Reload();
  const ReportObject& moved = saved.bands[kMasterBand].objects[kPlaceMemo];
  EXPECT_DOUBLE_EQ(moved.left, 54);
  EXPECT_DOUBLE_EQ(moved.top, 5);
  EXPECT_EQ(moved.width, 52);
  // Nothing else changed.
  saved.bands[kMasterBand].objects[kPlaceMemo] = original.bands[kMasterBand].objects[kPlaceMemo];
  EXPECT_EQ(saved, original);

  d->UndoStack()->undo();
  EXPECT_EQ(d->Template().bands[kMasterBand].objects[kPlaceMemo].left, 44);
  EXPECT_TRUE(d->IsModified());
  ASSERT_TRUE(d->Save());
  EXPECT_EQ(f.Reload(), original);
  d->UndoStack()->redo();
  EXPECT_EQ(d->Template().bands[kMasterBand].objects[kPlaceMemo].top, 5);
}

// Dropped on the band below, the memo goes over to it with its top
// measured from there; undo puts it back in its own band at its place.
TEST(ReportDesigner, ObjectDroppedOnAnotherBandMovesToIt) {
  Fixture f;
  const ReportTemplate original = f.Reload();
  auto d = f.Open();
  const double px = PxPerMm(*d);
  const QPointF from = d->Canvas()->ObjectRectPx(kMasterBand, kPlaceMemo).center();
  // 12.2 mm down: past the master band's 8 mm and the header's caption.
  Drag(d->Canvas(), from, from + QPointF(0, 12.2 * px));
  const int header = kMasterBand + 1;
  EXPECT_EQ(d->Selection(), (DesignerSelection{header, 1}));
  ASSERT_TRUE(d->Save());
  const ReportTemplate saved = f.Reload();
  ASSERT_EQ(saved.bands[header].objects.size(), 2u);
  const ReportObject& moved = saved.bands[header].objects[1];
  EXPECT_EQ(moved.name, "Memo10");
  EXPECT_DOUBLE_EQ(moved.top, 1);  // 1.5 + 12.2 - 8 - 5 = 0.7 on the grid
  EXPECT_DOUBLE_EQ(moved.left, 44);
  EXPECT_EQ(saved.bands[kMasterBand].objects.size(),
            original.bands[kMasterBand].objects.size() - 1);
  d->UndoStack()->undo();
  EXPECT_EQ(d->Template(), original);
  EXPECT_EQ(d->Selection(), (DesignerSelection{kMasterBand, kPlaceMemo}));
}

// The corner makes a memo larger, the lower edge of a band makes the band
// higher; a click that does not move keeps an off-grid place as it is.
TEST(ReportDesigner, CornerResizesAndBandEdgeSetsTheHeight) {
  Fixture f;
  auto d = f.Open();
  DesignerCanvas* canvas = d->Canvas();
  const double px = PxPerMm(*d);
  const QPointF centre = canvas->ObjectRectPx(kMasterBand, kPlaceMemo).center();
  // A hand that clicks moves a pixel.
  Mouse(canvas, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  Mouse(canvas, QEvent::MouseMove, centre + QPointF(1, 1), Qt::NoButton, Qt::LeftButton);
  Mouse(canvas, QEvent::MouseButtonRelease, centre + QPointF(1, 1), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(d->Selection(), (DesignerSelection{kMasterBand, kPlaceMemo}));
  EXPECT_EQ(d->Template().bands[kMasterBand].objects[kPlaceMemo].top, 1.5);
  EXPECT_FALSE(d->IsModified());

  const QPointF corner = canvas->ObjectRectPx(kMasterBand, kPlaceMemo).bottomRight();
  Drag(canvas, corner, corner + QPointF(8.2 * px, 4.2 * px));
  const ReportObject& o = d->Template().bands[kMasterBand].objects[kPlaceMemo];
  EXPECT_DOUBLE_EQ(o.left, 44);
  EXPECT_DOUBLE_EQ(o.width, 60);
  // The edges land on the grid: 96 + 8.2 on 104, 7.5 + 4.2 on 12.
  EXPECT_DOUBLE_EQ(o.height, 10.5);

  // The header band after the master: press on its lower edge.
  const int header = kMasterBand + 1;
  const QRectF band = canvas->BandRectPx(header);
  const QPointF edge(band.center().x(), band.bottom());
  Drag(canvas, edge, edge + QPointF(0, 5 * px));
  EXPECT_DOUBLE_EQ(d->Template().bands[header].height, 12);
  EXPECT_EQ(d->UndoStack()->count(), 2);
  d->UndoStack()->undo();
  EXPECT_DOUBLE_EQ(d->Template().bands[header].height, 7);
}

// A page header added at the end with a memo whose expression comes from
// the field picker: saved, read back and prepared over the links.
TEST(ReportDesigner, AddedBandAndObjectAreSavedAndPrepare) {
  Fixture f;
  auto d = f.Open();
  const int bands = int(d->Template().bands.size());
  d->Select({bands - 1, -1});
  d->AddBand(BandKind::kPageHeader);
  EXPECT_EQ(d->Selection(), (DesignerSelection{bands, -1}));
  d->AddObject(ObjectKind::kMemo);
  ASSERT_EQ(d->Selection(), (DesignerSelection{bands, 0}));

  auto* text = d->Properties()->findChild<QPlainTextEdit*>("text");
  auto* fields = d->Properties()->findChild<QComboBox*>("fields");
  ASSERT_TRUE(text && fields);
  EXPECT_EQ(text->toPlainText(), "Tekst");
  text->setPlainText("Laatste: ");
  text->moveCursor(QTextCursor::End);
  const int place = fields->findText("[frxqryobj.\"Place\"]");
  ASSERT_GT(place, 0);
  emit fields->activated(place);
  EXPECT_EQ(d->Template().bands[size_t(bands)].objects[0].text, "Laatste: [frxqryobj.\"Place\"]");
  // Typing the text was one step: one undo gives the new memo's text back.
  d->UndoStack()->undo();
  EXPECT_EQ(d->Template().bands[size_t(bands)].objects[0].text, "Tekst");
  d->UndoStack()->redo();
  ASSERT_TRUE(d->Save());

  const ReportTemplate back = f.Reload();
  ASSERT_EQ(int(back.bands.size()), bands + 1);
  EXPECT_EQ(back.bands.back().kind, BandKind::kPageHeader);
  ASSERT_EQ(back.bands.back().objects.size(), 1u);
  EXPECT_EQ(back.bands.back().objects[0].name, "Memo22");  // after Memo21
  ReportEngine e;
  for (DataLink* l : f.Links()) e.AddDataLink(l);
  e.LoadFromFile(f.path);
  e.PrepareReport();
  bool found = false;
  for (const PreparedObject& po : e.Pages().front().objects)
    found |= po.object.text == "Laatste: Amersfoort";
  EXPECT_TRUE(found);

  // Deleting the band, then undoing that, gives it back with its memo.
  d->DeleteSelection();
  d->Select({bands, -1});
  d->DeleteSelection();
  EXPECT_EQ(int(d->Template().bands.size()), bands);
  d->UndoStack()->undo();
  d->UndoStack()->undo();
  EXPECT_EQ(d->Template(), back);
}

// A text with an unfinished expression is marked and never reaches the
// template, so the file saved reads back.
TEST(ReportDesigner, BadExpressionIsHeldBackFromTheTemplate) {
  Fixture f;
  auto d = f.Open();
  d->Select({kMasterBand, kPlaceMemo});
  auto* text = d->Properties()->findChild<QPlainTextEdit*>("text");
  auto* error = d->Properties()->findChild<QLabel*>("error");
  text->setPlainText("[frxqryobj.\"Plaats\"");
  EXPECT_FALSE(error->text().isEmpty());
  EXPECT_EQ(d->Template().bands[kMasterBand].objects[kPlaceMemo].text, "[frxqryobj.\"Place\"]");
  EXPECT_FALSE(d->IsModified());
  text->setPlainText("[frxqryobj.\"Place\"] (plaats)");
  EXPECT_TRUE(error->text().isEmpty());
  ASSERT_TRUE(d->Save());
  EXPECT_EQ(f.Reload().bands[kMasterBand].objects[kPlaceMemo].text,
            "[frxqryobj.\"Place\"] (plaats)");
}

// Closing with changes asks: Cancel keeps the window open, No closes
// without saving, Yes saves and closes.
TEST(ReportDesigner, ClosingWithChangesAsksWhetherToSave) {
  const struct {
    int answer;
    bool closes, saved;
  } cases[] = {{QMessageBox::Cancel, false, false},
               {QMessageBox::No, true, false},
               {QMessageBox::Yes, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Fixture f;
    auto d = f.Open();
    int asked = 0;
    d->askSaveChanges = [&] {
      ++asked;
      return c.answer;
    };
    d->show();
    d->close();  // unchanged: closes without asking
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(d->isVisible());
    d->show();
    d->Select({kMasterBand, kPlaceMemo});
    d->NudgeSelection(1, 0);
    d->close();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(d->isVisible(), !c.closes);
    EXPECT_EQ(f.Reload().bands[kMasterBand].objects[kPlaceMemo].left, c.saved ? 45 : 44);
  }
}

}  // namespace
}  // namespace kv::reports
