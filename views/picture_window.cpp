#include "views/picture_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/registry_store.h"
#include "storage/dataset/query.h"

namespace kv::views {

namespace {

// Room around the picture: the scroll box's offset and frame, the bottom
// bar.
constexpr int kExtraWidth = 35;
constexpr int kExtraHeight = 65;
constexpr int kBarHeight = 30;
constexpr int kBarMinimumWidth = 220;

// The screen's work area: without task bars and docks, which the window's
// frame must not reach under.
QRect WorkArea(const QWidget* w) {
  const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

TfrmImg::TfrmImg(TQuery& qryImg, int& imgPos, const QString& caption, std::string settingsKey,
                 QWidget* parent)
    : QDialog(parent),
      qryImg_(qryImg),
      imgPos_(imgPos),
      key_(std::move(settingsKey) + "\\IOZDetImg") {
  setObjectName("frmImg");
  setWindowTitle(caption);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // A tool window: a small frame around a picture that belongs to the
  // detail window.
  setWindowFlag(Qt::Tool, true);
  // Copy and save, from the picture and from anywhere in the window.
  popCopy_ = CreateMenu();
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popCopy_->exec(mapToGlobal(at)); });

  cxScrollBox_ = new QScrollArea(this);
  cxScrollBox_->setObjectName("cxScrollBox");
  auto* holder = new QWidget;
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(10, 10, 0, 0);
  img_ = new QLabel(holder);
  img_->setObjectName("img");
  holderLayout->addWidget(img_, 0, Qt::AlignLeft | Qt::AlignTop);
  holderLayout->addStretch();
  cxScrollBox_->setWidget(holder);
  cxScrollBox_->setWidgetResizable(true);
  cxScrollBox_->setFrameShape(QFrame::NoFrame);

  auto* bar = new QWidget(this);
  bar->setObjectName("Panel2");
  bar->setFixedHeight(kBarHeight);
  bar->setMinimumWidth(kBarMinimumWidth);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(4, 2, 4, 2);
  barLayout->setSpacing(0);
  // Drawn with characters every font here has.
  const char* glyphs[] = {"|\u25C0", "\u25C0", "\u25B6", "\u25B6|"};
  const char* tips[] = {"Eerste foto", "Vorige foto", "Volgende foto", "Laatste foto"};
  for (int i = 0; i < 4; ++i) {
    buttons_[i] = new QToolButton(bar);
    buttons_[i]->setText(QString::fromUtf8(glyphs[i]));
    buttons_[i]->setToolTip(tips[i]);
    buttons_[i]->setFixedSize(i == 0 || i == 3 ? 26 : 20, 22);
    barLayout->addWidget(buttons_[i]);
    connect(buttons_[i], &QToolButton::clicked, this, [this, i] { DBNavigator1Click(Step(i)); });
  }
  barLayout->addSpacing(8);
  lblcount_ = new QLabel("( / )", bar);
  lblcount_->setObjectName("lblcount");
  barLayout->addWidget(lblcount_);
  barLayout->addStretch();
  auto* close = new QPushButton("Sluiten", bar);
  close->setObjectName("Button1");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  barLayout->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(cxScrollBox_, 1);
  layout->addWidget(bar);

  // The stored position; each value on its own, a missing one is skipped.
  platform::RegistryStore reg;
  if (reg.OpenKey(key_, true)) {
    QPoint at = pos();
    try {
      at.setY(reg.ReadInteger("Top"));
    } catch (...) {
    }
    try {
      at.setX(reg.ReadInteger("Left"));
    } catch (...) {
    }
    move(at);
  }

  LoadPicture();
  FitToPicture();
  UpdateCount();
}

void TfrmImg::LoadPicture() {
  QPixmap picture;
  if (qryImg_.Active() && !qryImg_.IsEmpty()) {
    if (TField* field = qryImg_.FindField("Picture"); field && !field->IsNull()) {
      std::vector<uint8_t> bytes = field->AsBytes();
      picture.loadFromData(bytes.data(), uint(bytes.size()));
    }
  }
  // The picture at its own size; a row without one gives an empty 0 by 0.
  img_->setPixmap(picture);
  img_->setFixedSize(picture.size());
}

QSize TfrmImg::PictureSize() const {
  return img_->size();
}

void TfrmImg::FitToPicture() {
  const QRect work = WorkArea(this);
  QSize size(std::max(PictureSize().width() + kExtraWidth, kBarMinimumWidth),
             PictureSize().height() + kExtraHeight);
  // The whole window, its frame included, fits the work area; the scroll
  // box scrolls what does not.
  const QSize frame = frameGeometry().size() - geometry().size();
  size = size.boundedTo(work.size() - frame);
  resize(size);
}

void TfrmImg::KeepInWorkArea() {
  const QRect work = WorkArea(this);
  const QRect frame = frameGeometry();
  QPoint at = pos();
  if (frame.bottom() > work.bottom()) at.setY(work.top());
  if (frame.right() > work.right())
    at.setX(std::max(work.left(), work.right() - frame.width() + 1));
  if (at != pos()) move(at);
}

void TfrmImg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The frame is known once the window is shown: fit again with it.
  FitToPicture();
  KeepInWorkArea();
}

QMenu* TfrmImg::CreateMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName("popCopy");
  menu->addAction("&Copy", this, &TfrmImg::CopyPicture);
  menu->addAction("Export", this, [this] { SavePicture(); });
  return menu;
}

QByteArray TfrmImg::PictureBytes() const {
  if (!qryImg_.Active() || qryImg_.IsEmpty()) return {};
  TField* field = qryImg_.FindField("Picture");
  if (!field || field->IsNull()) return {};
  std::vector<uint8_t> bytes = field->AsBytes();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

void TfrmImg::CopyPicture() {
  if (const QPixmap picture = img_->pixmap(); !picture.isNull())
    QApplication::clipboard()->setPixmap(picture);
}

bool TfrmImg::SavePicture(QString name) {
  const QByteArray bytes = PictureBytes();
  if (bytes.isEmpty()) return false;
  if (name.isEmpty())
    name = QFileDialog::getSaveFileName(this, "Foto opslaan", "foto.jpg",
                                        "JPEG (*.jpg *.jpeg);;PNG (*.png)");
  if (name.isEmpty()) return false;
  const bool png = name.endsWith(".png", Qt::CaseInsensitive);
  // A stored JPEG is written as it is; anything else is encoded anew.
  if (!png && bytes.startsWith("\xFF\xD8")) {
    QFile file(name);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) return true;
  } else if (QImage image = QImage::fromData(bytes);
             !image.isNull() && image.save(name, png ? "PNG" : "JPG")) {
    return true;
  }
  throw std::runtime_error(("De foto kon niet worden opgeslagen als " + name).toStdString());
}

void TfrmImg::UpdateCount() {
  lblcount_->setText(CountText());
}

QString TfrmImg::CountText() const {
  return QString("( %1 / %2 )").arg(imgPos_).arg(qryImg_.Active() ? qryImg_.RecordCount() : 0);
}

void TfrmImg::DBNavigator1Click(Step step) {
  if (!qryImg_.Active()) return;
  // The data set moves, and the shown position with it (clamped below, as
  // next on the last picture and prior on the first stay put).
  const int count = int(qryImg_.RecordCount());
  int position = imgPos_;
  switch (step) {
    case Step::kFirst:
      qryImg_.First();
      position = 1;
      break;
    case Step::kPrior:
      qryImg_.Prior();
      position -= 1;
      break;
    case Step::kNext:
      qryImg_.Next();
      position += 1;
      break;
    case Step::kLast:
      qryImg_.Last();
      position = count;
      break;
  }
  LoadPicture();
  FitToPicture();
  KeepInWorkArea();

  imgPos_ = std::max(1, std::min(position, count));
  UpdateCount();

  // The window changed size and the navigator moved with it: the pointer
  // goes back on the button, so clicking on steps through all pictures.
  if (step == Step::kNext || step == Step::kPrior) {
    QToolButton* button = buttons_[int(step)];
    if (button->isVisible()) QCursor::setPos(button->mapToGlobal(button->rect().center()));
  }
}

void TfrmImg::SavePosition() {
  if (positionSaved_) return;
  positionSaved_ = true;
  try {
    platform::RegistryStore reg;
    if (reg.OpenKey(key_, true)) {
      reg.WriteInteger("Left", pos().x());
      reg.WriteInteger("Top", pos().y());
      reg.CloseKey();
    }
  } catch (const std::exception&) {
    // A position that cannot be stored is not worth an error at closing.
  }
}

void TfrmImg::closeEvent(QCloseEvent* event) {
  SavePosition();
  QDialog::closeEvent(event);
}

void TfrmImg::done(int result) {
  // "Sluiten" and Escape end here without a close event.
  SavePosition();
  QDialog::done(result);
}

}  // namespace kv::views
