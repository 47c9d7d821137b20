/*
 * Builds the panel frame: a text view beside a picture area, with four navigation buttons and a
 * counter, and a message label laid over them for the not-found state. The frame only emits
 * navigate with a step from -2 to 2; TDtmWOZPlugin fills the widgets and decides which are shown.
 * TWozPictureView paints the current picture centred, shrinking it only when it does not fit, and
 * copies it to the clipboard on Ctrl+C.
 */
#include "panel/tfrm_woz_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::panel {

TWozPictureView::TWozPictureView(QWidget* parent) : QFrame(parent) {
  setObjectName("Image");
  setFrameShape(QFrame::NoFrame);
  // Clicked, it takes the keyboard, so Ctrl+C reaches it.
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(16, 16);
}

void TWozPictureView::SetPicture(const QByteArray& bytes) {
  // Bytes that do not decode also give a null image, so the view paints nothing, the same as for
  // empty bytes.
  image_ = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
  update();
}

void TWozPictureView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (image_.isNull()) return;
  QSize size = image_.size();
  // The picture only shrinks: 800x600 in a 400x400 view becomes 400x300, while a 100x80 picture
  // keeps its size and is centred.
  if (size.width() > width() || size.height() > height())
    size.scale(this->size(), Qt::KeepAspectRatio);
  QRect target(QPoint(0, 0), size);
  target.moveCenter(rect().center());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image_);
}

void TWozPictureView::keyPressEvent(QKeyEvent* event) {
  // Qt::Key_C stands for both 'c' and 'C'.
  if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
    if (!image_.isNull()) QApplication::clipboard()->setImage(image_);
    // The key press is accepted even when there is no picture, so Ctrl+C does not reach the
    // parent.
    event->accept();
    return;
  }
  QFrame::keyPressEvent(event);
}

void TWozPictureView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  QFrame::mousePressEvent(event);
}

TfrmWozPanel::TfrmWozPanel(QWidget* parent) : QFrame(parent) {
  setObjectName("TfrmWozPanel");
  setMinimumHeight(190);
  // The frame's own colour is the text colour; the message shown on it
  // alone takes the window colour so it stays readable.
  setAutoFillBackground(true);
  QPalette framePalette = palette();
  framePalette.setColor(QPalette::Window, framePalette.color(QPalette::WindowText));
  setPalette(framePalette);

  auto* frameLayout = new QVBoxLayout(this);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  pnlObj = new QFrame(this);
  pnlObj->setObjectName("pnlObj");
  pnlObj->setFrameShape(QFrame::NoFrame);
  pnlObj->setAutoFillBackground(true);
  // pnlObj gets the application palette, so the text and pictures do not take on the frame's
  // background.
  pnlObj->setPalette(QApplication::palette());
  frameLayout->addWidget(pnlObj);

  auto* objLayout = new QHBoxLayout(pnlObj);
  objLayout->setContentsMargins(0, 0, 0, 0);
  cxSplitter = new QSplitter(Qt::Horizontal, pnlObj);
  cxSplitter->setObjectName("cxSplitter");
  cxSplitter->setHandleWidth(8);
  // Neither side can be dragged down to zero width.
  cxSplitter->setChildrenCollapsible(false);
  objLayout->addWidget(cxSplitter);

  dbText = new QPlainTextEdit(cxSplitter);
  dbText->setObjectName("dbText");
  dbText->setReadOnly(true);
  dbText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  cxSplitter->addWidget(dbText);

  Panel1 = new QFrame(cxSplitter);
  Panel1->setObjectName("Panel1");
  auto* rightLayout = new QVBoxLayout(Panel1);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  Image = new TWozPictureView(Panel1);
  rightLayout->addWidget(Image, 1);
  PanelBtm = new QFrame(Panel1);
  PanelBtm->setObjectName("PanelBtm");
  PanelBtm->setFixedHeight(36);
  auto* btmLayout = new QHBoxLayout(PanelBtm);
  btmLayout->setContentsMargins(2, 2, 2, 2);
  btmLayout->setSpacing(1);
  const char* glyphs[4] = {"|\u25C0", "\u25C0", "\u25B6", "\u25B6|"};
  const char* names[4] = {"nbFirst", "nbPrior", "nbNext", "nbLast"};
  // These go to DBNavigator1Click, one per button: -2 first, -1 prior, 1 next, 2 last.
  const int steps[4] = {-2, -1, 1, 2};
  for (int i = 0; i < 4; ++i) {
    DBNavigator1[i] = new QToolButton(PanelBtm);
    DBNavigator1[i]->setObjectName(names[i]);
    DBNavigator1[i]->setText(QString::fromUtf8(glyphs[i]));
    DBNavigator1[i]->setAutoRaise(true);
    btmLayout->addWidget(DBNavigator1[i]);
    connect(DBNavigator1[i], &QToolButton::clicked, this,
            [this, step = steps[i]] { emit navigate(step); });
  }
  lblcount = new QLabel("(/)", PanelBtm);
  lblcount->setObjectName("lblcount");
  // The counter starts as "(/)", the same text the not-found state sets.
  btmLayout->addWidget(lblcount, 1, Qt::AlignCenter);
  rightLayout->addWidget(PanelBtm);
  cxSplitter->addWidget(Panel1);
  // The text takes what the frame gains; the pictures keep their width
  // until the splitter is dragged.
  cxSplitter->setStretchFactor(0, 1);
  cxSplitter->setStretchFactor(1, 0);
  // The text starts at 400 and the pictures at 144.
  cxSplitter->setSizes({400, 144});

  // The label is a child of the frame but in no layout, so it sits at a fixed position over the
  // content. PanelShowrecord raises it above pnlObj.
  edtNoWoz = new QLabel("...geen woz informatie aanwezig", this);
  edtNoWoz->setObjectName("edtNoWoz");
  QFont font("Tahoma");
  font.setPixelSize(13);
  edtNoWoz->setFont(font);
  QPalette labelPalette = edtNoWoz->palette();
  // The label's text gets the Base colour, which stands out against the frame background set to
  // the WindowText colour.
  labelPalette.setColor(QPalette::WindowText, framePalette.color(QPalette::Base));
  edtNoWoz->setPalette(labelPalette);
  edtNoWoz->move(26, 90);
  edtNoWoz->hide();
}

}  // namespace kv::panel
