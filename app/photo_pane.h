// "Foto": the current picture, scaled to fit the panel with its aspect
// kept, without a border.
#pragma once

#include <QImage>
#include <QWidget>

namespace kv::app {

class PhotoPane : public QWidget {
  Q_OBJECT
 public:
  explicit PhotoPane(QWidget* parent = nullptr);
  // Shows the picture in `bytes` (a JPEG or another format Qt reads);
  // empty or unreadable bytes leave the panel empty.
  void SetPicture(const QByteArray& bytes);
  bool HasPicture() const { return !image_.isNull(); }
  QSize sizeHint() const override { return {176, 130}; }

 signals:
  // A double click on a picture: the person wants it at full size.
  void pictureDoubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QImage image_;
};

}  // namespace kv::app
