/*
 * Decodes a picture once and paints it centred on white, scaled as large as fits with its aspect
 * kept; a double click is passed on only while a picture is loaded.
 */
#include "app/photo_pane.h"

#include <QPainter>

namespace kv::app {

PhotoPane::PhotoPane(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setMinimumSize(40, 30);
}

void PhotoPane::SetPicture(const QByteArray& bytes) {
  image_ = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
  update();
}

void PhotoPane::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // For example, a 400x300 image in a 176x130 pane is drawn at 173x130.
  QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatio);
  QRect target(QPoint(0, 0), size);
  target.moveCenter(rect().center());
  painter.drawImage(target, image_);
}

void PhotoPane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (HasPicture()) emit pictureDoubleClicked();
  QWidget::mouseDoubleClickEvent(event);
}

}  // namespace kv::app
