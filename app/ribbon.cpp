/*
 * Builds a ribbon from a tab widget whose pages end in a stretch, so the groups stay packed to the
 * left in the order they were added. A group is a frame with a row of buttons above a centred
 * caption. Large buttons sit directly in that row, while small buttons fill grid columns of three.
 * Adding a large button closes the open small column. Icons are painted at run time as rounded
 * gradient tiles with a white glyph.
 */
#include "app/ribbon.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::app {

QIcon RibbonIcon(const QString& glyph, const QColor& colour) {
  QIcon icon;
  // The 16 and 32 pixel versions go into one icon, so Qt can pick the one that matches the small
  // or large buttons.
  for (int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF tile(0.5, 0.5, size - 1, size - 1);
    QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
    gradient.setColorAt(0, colour.lighter(135));
    gradient.setColorAt(1, colour.darker(115));
    QPainterPath path;
    // The corner radius grows with the tile: 3.2 pixels at 16 and 6.4 at 32.
    path.addRoundedRect(tile, size / 5.0, size / 5.0);
    p.fillPath(path, gradient);
    p.setPen(colour.darker(150));
    p.drawPath(path);
    QFont font("DejaVu Sans");
    font.setPixelSize(int(size * 0.62));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(tile, Qt::AlignCenter, glyph);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

RibbonGroup::RibbonGroup(const QString& caption, QWidget* parent) : QFrame(parent) {
  setProperty("ribbonGroup", true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 6, 1);
  layout->setSpacing(0);
  buttons_ = new QHBoxLayout;
  buttons_->setSpacing(2);
  layout->addLayout(buttons_, 1);
  auto* label = new QLabel(caption, this);
  label->setObjectName("ribbonGroupCaption");
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
}

QToolButton* RibbonGroup::AddLargeButton(QAction* action) {
  auto* button = new QToolButton(this);
  button->setDefaultAction(action);
  button->setProperty("ribbonLarge", true);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIconSize(QSize(32, 32));
  button->setAutoRaise(true);
  button->setMinimumWidth(52);
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // Long captions wrap over two lines at the blank nearest the middle, as
  // on a ribbon.
  QString text = action->text();
  int best = -1;
  // Picks the blank closest to the middle: in a 22-character caption with blanks at 5 and 12, the
  // middle is 11, so 12 wins.
  for (int i = 0; i < text.size(); ++i)
    if (text[i] == ' ' && (best < 0 || qAbs(i - text.size() / 2) < qAbs(best - text.size() / 2)))
      best = i;
  // Only captions longer than ten characters wrap, and a blank at index 0 is never used.
  if (text.size() > 10 && best > 0) {
    QString wrapped = text.left(best) + "\n" + text.mid(best + 1);
    button->setText(wrapped);
    // When the action changes, the button takes the action's unwrapped text again, so this
    // connection sets the wrapped text back.
    connect(action, &QAction::changed, button, [button, wrapped] { button->setText(wrapped); });
  }
  buttons_->addWidget(button);
  // Small buttons added after this start a new column to the right of this button.
  smallColumn_ = nullptr;
  return button;
}

QToolButton* RibbonGroup::AddSmallButton(QAction* action) {
  // A new column is started when none is open or the open one already holds three buttons.
  if (!smallColumn_ || smallCount_ == 3) {
    smallColumn_ = new QGridLayout;
    smallColumn_->setSpacing(0);
    buttons_->addLayout(smallColumn_);
    smallCount_ = 0;
  }
  auto* button = new QToolButton(this);
  button->setDefaultAction(action);
  button->setProperty("ribbonLarge", true);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setIconSize(QSize(16, 16));
  button->setAutoRaise(true);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  smallColumn_->addWidget(button, smallCount_++, 0);
  return button;
}

Ribbon::Ribbon(QWidget* parent) : QWidget(parent) {
  setObjectName("ribbon");
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 2, 3, 3);
  layout->setSpacing(1);

  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  auto* appButton = new QToolButton(this);
  appButton->setObjectName("appButton");
  appButton->setText("Karvelin!");
  appButton->setPopupMode(QToolButton::InstantPopup);
  appMenu_ = new QMenu(appButton);
  appButton->setMenu(appMenu_);
  top->addWidget(appButton);
  quickAccess_ = new QToolBar(this);
  quickAccess_->setObjectName("quickAccess");
  quickAccess_->setIconSize(QSize(16, 16));
  top->addWidget(quickAccess_);
  top->addStretch();
  layout->addLayout(top);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("ribbonTabs");
  tabs_->setDocumentMode(false);
  tabs_->setFixedHeight(118);
  layout->addWidget(tabs_);
  setFixedHeight(159);
}

int Ribbon::AddTab(const QString& caption) {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 0);
  layout->setSpacing(4);
  layout->addStretch();
  return tabs_->addTab(page, caption);
}

RibbonGroup* Ribbon::AddGroup(int tab, const QString& caption, const QString& objectName) {
  QWidget* page = tabs_->widget(tab);
  auto* group = new RibbonGroup(caption, page);
  group->setObjectName(objectName);
  auto* layout = static_cast<QHBoxLayout*>(page->layout());
  // tab must be an index returned by AddTab, whose page has the horizontal layout the cast
  // expects. Inserting before the last item keeps AddTab's stretch at the end.
  layout->insertWidget(layout->count() - 1, group);
  return group;
}

}  // namespace kv::app
