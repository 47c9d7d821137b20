/*
 * Builds the filter bar's row of widgets and forwards their clicks and toggles as the bar's own
 * signals. Show stores the full filter text and shows it cut to fit the label, with the whole text
 * as tooltip. resizeEvent cuts it again whenever the width changes.
 */
#include "app/filter_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include "app/grid_texts.h"

namespace kv::app {

FilterBar::FilterBar(QWidget* parent) : QFrame(parent) {
  setObjectName("filterBar");
  setFrameShape(QFrame::StyledPanel);
  setStyleSheet("QFrame#filterBar { background: #eef3fa; border-top: 1px solid #a8c0e0; }");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(6);
  clear_ = new QToolButton(this);
  clear_->setObjectName("btnClearFilter");
  clear_->setText(QString::fromUtf8("\u2715"));
  clear_->setToolTip("Filter wissen");
  clear_->setAutoRaise(true);
  enabled_ = new QCheckBox(this);
  enabled_->setObjectName("chkFilterActive");
  enabled_->setToolTip("Filter aan of uit");
  text_ = new QLabel(this);
  text_->setObjectName("lblFilterText");
  text_->setTextFormat(Qt::PlainText);
  // The text is cut to the room there is, not the other way round.
  text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(clear_);
  layout->addWidget(enabled_);
  layout->addWidget(text_, 1);
  customize_ = new QPushButton(GridText("Customize..."), this);
  customize_->setObjectName("btnCustomizeFilter");
  layout->addWidget(customize_);
  connect(customize_, &QPushButton::clicked, this, &FilterBar::customizeClicked);
  connect(clear_, &QToolButton::clicked, this, &FilterBar::clearClicked);
  connect(enabled_, &QCheckBox::toggled, this, &FilterBar::enabledToggled);
  // Starts hidden; Show makes it visible once there is a filter text.
  hide();
}

void FilterBar::Show(const QString& text, bool enabled) {
  full_ = text;
  {
    // Showing the state is no change by the person.
    QSignalBlocker quiet(enabled_);
    enabled_->setChecked(enabled);
  }
  // A switched-off filter stays readable but greyed.
  text_->setEnabled(enabled);
  text_->setToolTip(text);
  ShowElided();
  setVisible(!text.isEmpty());
}

QString FilterBar::Text() const {
  return full_;
}

void FilterBar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  ShowElided();
}

void FilterBar::ShowElided() {
  // The text is cut at the right with an ellipsis to the label's width, but never below 40 pixels,
  // so a label not yet laid out still shows a few characters.
  text_->setText(
      text_->fontMetrics().elidedText(full_, Qt::ElideRight, std::max(40, text_->width())));
}

}  // namespace kv::app
