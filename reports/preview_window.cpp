/*
 * Shows one prepared page at a time in a scroll area, drawn by PreviewPage through RenderPage.
 * Toolbar actions change the page, the zoom or the last find, then call Update. Update points the
 * page widget at the current page, sets its scale and size, refreshes the page label and scrolls a
 * found mark into view. Print, export and page setup only call their std::function when the caller
 * set one. The dialog holds a reference to the page vector, so that vector must outlive it.
 */
#include "reports/preview_window.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "reports/language_texts.h"
#include "reports/page_renderer.h"

namespace kv::reports {

// The page on the screen, white on the grey of the preview.
class PreviewPage : public QWidget {
 public:
  explicit PreviewPage(QWidget* parent) : QWidget(parent) {}
  // Points into the dialog's page vector. It is null when there are no pages, and then only white
  // is painted.
  const PreparedPage* page = nullptr;
  double pxPerMm = 1;
  QRectF mark;  // mm; the text last found

  void Fit() {
    if (!page) return;
    setFixedSize(int(page->width * pxPerMm) + 1, int(page->height * pxPerMm) + 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!page) return;
    RenderPage(p, *page, pxPerMm);
    // The mark is in mm, so it is scaled by pxPerMm alone. It is painted over the rendered page as
    // a translucent fill with an outline.
    if (!mark.isNull()) {
      const QRectF r(mark.x() * pxPerMm, mark.y() * pxPerMm, mark.width() * pxPerMm,
                     mark.height() * pxPerMm);
      p.fillRect(r, QColor(255, 220, 0, 90));
      p.setPen(QPen(QColor(230, 150, 0), 1.5));
      p.drawRect(r);
    }
  }
};

TfrxPreviewForm::TfrxPreviewForm(const std::vector<PreparedPage>& pages, QWidget* parent)
    : QDialog(parent), pages_(pages) {
  setWindowTitle(UiText("PreviewTitle", "Voorbeeld"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolBar_ = new QToolBar(this);
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(toolBar_);
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setBackgroundRole(QPalette::Dark);
  view_ = new PreviewPage(scroll_);
  scroll_->setWidget(view_);
  layout->addWidget(scroll_, 1);

  QAction* print = toolBar_->addAction(UiText("Print", "Afdrukken"), this, [this] {
    if (onPrint) onPrint();
  });
  print->setShortcut(QKeySequence::Print);
  auto* exportButton = new QToolButton(toolBar_);
  exportButton->setText(UiText("Export", "Exporteren"));
  exportButton->setPopupMode(QToolButton::InstantPopup);
  auto* exportMenu = new QMenu(exportButton);
  const std::pair<const char*, ExportFilter> kinds[] = {{"HTML", ExportFilter::kHtml},
                                                        {"PDF", ExportFilter::kPdf},
                                                        {"Tekst", ExportFilter::kText},
                                                        {"Word", ExportFilter::kRtf},
                                                        {"Excel (XML)", ExportFilter::kExcelXml},
                                                        {"Excel (XLS)", ExportFilter::kExcelXlsx}};
  for (const auto& [text, filter] : kinds) {
    // Each entry captures its own filter value, which it passes to onExport.
    exportMenu->addAction(text, this, [this, f = filter] {
      if (onExport) onExport(f);
    });
  }
  exportButton->setMenu(exportMenu);
  toolBar_->addWidget(exportButton);
  toolBar_->addAction(UiText("PageSetup", "Pagina-instelling"), this, [this] {
    if (onPageSetup) onPageSetup();
  });
  toolBar_->addSeparator();
  // Each step multiplies or divides by 1.25, and SetZoom then clamps the result to 0.1 through 8.
  toolBar_->addAction(UiText("ZoomIn", "Inzoomen"), this, [this] { SetZoom(zoom_ * 1.25); })
      ->setShortcut(QKeySequence::ZoomIn);
  toolBar_->addAction(UiText("ZoomOut", "Uitzoomen"), this, [this] { SetZoom(zoom_ / 1.25); })
      ->setShortcut(QKeySequence::ZoomOut);
  toolBar_->addAction("100%", this, [this] { SetZoom(1.0); });
  toolBar_->addAction(UiText("PageWidth", "Paginabreedte"), this, [this] { ZoomToWidth(); });
  toolBar_->addSeparator();
  toolBar_->addAction(UiText("FirstPage", "Eerste"), this, [this] { SetPage(0); })
      ->setShortcut(Qt::Key_Home);
  toolBar_->addAction(UiText("PriorPage", "Vorige"), this, [this] { SetPage(page_ - 1); })
      ->setShortcut(Qt::Key_PageUp);
  pageLabel_ = new QLabel(toolBar_);
  pageLabel_->setContentsMargins(8, 0, 8, 0);
  toolBar_->addWidget(pageLabel_);
  toolBar_->addAction(UiText("NextPage", "Volgende"), this, [this] { SetPage(page_ + 1); })
      ->setShortcut(Qt::Key_PageDown);
  toolBar_->addAction(UiText("LastPage", "Laatste"), this, [this] { SetPage(PageCount() - 1); })
      ->setShortcut(Qt::Key_End);
  toolBar_->addSeparator();
  findEdit_ = new QLineEdit(toolBar_);
  findEdit_->setPlaceholderText(UiText("FindText", "Zoek tekst"));
  findEdit_->setMaximumWidth(180);
  toolBar_->addWidget(findEdit_);
  // The edit turns red only when a non-empty text is not found. An empty text, or a text that is
  // found, clears the colour.
  auto find = [this] {
    if (!Find(findEdit_->text()) && !findEdit_->text().isEmpty())
      findEdit_->setStyleSheet("background: #ffd0d0");
    else
      findEdit_->setStyleSheet({});
  };
  connect(findEdit_, &QLineEdit::returnPressed, this, find);
  toolBar_->addAction(UiText("Find", "Zoek"), this, find);
  toolBar_->addSeparator();
  toolBar_->addAction(UiText("Close", "Sluiten"), this, &QDialog::accept);

  // Without a primary screen, a 1280 x 1000 area is assumed. The dialog is made 40 pixels smaller
  // than the area, and at most 1200 x 900.
  const QRect screen = QApplication::primaryScreen()
                           ? QApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, 1280, 1000);
  resize(std::min(screen.width() - 40, 1200), std::min(screen.height() - 40, 900));
  Update();
}

void TfrxPreviewForm::SetPage(int page) {
  // With no pages, max(0, -1) keeps the range at 0 through 0. With 5 pages, PageDown on the last
  // page clamps 5 to 4.
  page = std::clamp(page, 0, std::max(0, PageCount() - 1));
  // Returns early only when the page is unchanged and already shown, so the scroll position is
  // kept.
  if (page == page_ && view_->page) return;
  page_ = page;
  Update();
  scroll_->verticalScrollBar()->setValue(0);
}

void TfrxPreviewForm::SetZoom(double zoom) {
  zoom_ = std::clamp(zoom, 0.1, 8.0);
  Update();
}

void TfrxPreviewForm::ZoomToWidth() {
  if (pages_.empty()) return;
  const double available = scroll_->viewport()->width() - 20;
  // The zoom is the viewport width less 20 pixels, divided by the page width in pixels at zoom 1.
  // A 210 mm page at 96 dpi is about 794 px, so a 1000 px viewport gives 980 / 794 ≈ 1.23.
  SetZoom(available / (pages_[size_t(page_)].width * logicalDpiX() / 25.4));
}

bool TfrxPreviewForm::Find(const QString& text) {
  if (text.isEmpty() || pages_.empty()) return false;
  const int n = PageCount();
  // From just after the last find when it is on this page, else from the
  // top of this page; round the whole report once.
  int startPage = page_, startObject = foundPage_ == page_ ? foundObject_ + 1 : 0;
  // The n + 1 steps come back to the start page at the end, starting from its first object, so
  // objects before startObject are searched too. With one page, a search past the last object
  // wraps to that page's first object.
  for (int step = 0; step <= n; ++step) {
    const int p = (startPage + step) % n;
    const auto& objects = pages_[size_t(p)].objects;
    for (size_t i = step == 0 ? size_t(startObject) : 0; i < objects.size(); ++i) {
      if (!objects[i].object.text.contains(text, Qt::CaseInsensitive)) continue;
      foundPage_ = p;
      foundObject_ = int(i);
      page_ = p;
      Update();
      return true;
    }
  }
  return false;
}

void TfrxPreviewForm::Update() {
  if (pages_.empty()) {
    pageLabel_->setText(UiText("NoPages", "Geen pagina's"));
    view_->page = nullptr;
    view_->setFixedSize(10, 10);
    return;
  }
  view_->page = &pages_[size_t(page_)];
  // logicalDpiX / 25.4 gives screen pixels per mm, so at zoom 1 the page appears at the size the
  // system's dpi implies.
  view_->pxPerMm = zoom_ * logicalDpiX() / 25.4;
  // The mark is shown only while the current page is the page of the last find.
  view_->mark = foundPage_ == page_ && foundObject_ >= 0
                    ? view_->page->objects[size_t(foundObject_)].rect
                    : QRectF();
  view_->Fit();
  view_->update();
  pageLabel_->setText(UiText("PageOf", "Pagina %1 van %2").arg(page_ + 1).arg(PageCount()));
  if (!view_->mark.isNull())
    scroll_->ensureVisible(int(view_->mark.center().x() * view_->pxPerMm),
                           int(view_->mark.center().y() * view_->pxPerMm), 50, 100);
}

}  // namespace kv::reports
