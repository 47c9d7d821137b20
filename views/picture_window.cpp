#include "views/picture_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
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

QRect ScreenRect(const QWidget* w) {
  const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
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
  const QRect screen = ScreenRect(this);
  QSize size(std::max(PictureSize().width() + kExtraWidth, kBarMinimumWidth),
             PictureSize().height() + kExtraHeight);
  size = size.boundedTo(screen.size());
  resize(size);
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
  const QRect screen = ScreenRect(this);
  if (frameGeometry().top() + frameGeometry().height() > screen.bottom()) move(x(), 0);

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
