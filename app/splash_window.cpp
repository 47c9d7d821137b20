/*
 * Builds a frameless splash window of fixed size 380 by 159 that stays on top and centres it on
 * the primary screen. It shows a bold title, the program's version text and the maker's name as a
 * link. The link only re-emits as makerLinkActivated, so the receiver decides what to open.
 */
#include "app/splash_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/program_version.h"

namespace kv::app {

const char kMakerWebSite[] = "https://www.tovmar.example/";

TfrmWOZSplash::TfrmWOZSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("frmWOZSplash");
  setAutoFillBackground(true);
  setStyleSheet("QWidget#frmWOZSplash { background: white; border: 1px solid #8db2e3; }");
  setFixedSize(380, 159);

  auto* title = new QLabel("Karvelin! Database Viewer", this);
  QFont f = title->font();
  f.setPointSize(16);
  f.setBold(true);
  title->setFont(f);
  title->setStyleSheet("color: #15428b;");
  auto* version = new QLabel(
      "Version: " + QString::fromStdString(platform::ProgramVersion::Current().Text()), this);
  auto* maker = new QLabel("<a href=\"site\">Tovmar</a>", this);
  maker->setObjectName("makerLink");
  connect(maker, &QLabel::linkActivated, this, &TfrmWOZSplash::makerLinkActivated);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->addWidget(title);
  layout->addWidget(version);
  layout->addStretch();
  layout->addWidget(maker, 0, Qt::AlignRight);

  // The fixed size set above makes rect() final here; with no primary screen the window keeps its
  // default position.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
}

}  // namespace kv::app
