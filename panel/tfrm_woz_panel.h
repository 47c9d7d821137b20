// The object panel's frame: the advert's text beside its pictures, with a
// navigator through the pictures and a counter, and a message in place of
// both when the host's advert is not in the database.
#pragma once

#include <QFrame>
#include <QImage>

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QToolButton;

namespace kv::panel {

// A read-only picture that shrinks a large picture to fit (keeping its
// proportions) and never enlarges a small one. Ctrl+C copies it.
class TWozPictureView : public QFrame {
  Q_OBJECT
  // For a host (or a test) that sees the view only as a QWidget.
  Q_PROPERTY(bool hasPicture READ HasPicture)
 public:
  explicit TWozPictureView(QWidget* parent = nullptr);
  // Shows the picture in `bytes` (JPEG or another format Qt reads); empty
  // or unreadable bytes show nothing.
  void SetPicture(const QByteArray& bytes);
  const QImage& Picture() const { return image_; }
  bool HasPicture() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QImage image_;
};

class TfrmWozPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TfrmWozPanel(QWidget* parent = nullptr);

  QFrame* pnlObj;
  QPlainTextEdit* dbText;
  QSplitter* cxSplitter;
  QFrame* Panel1;
  TWozPictureView* Image;
  QFrame* PanelBtm;
  // The navigator's buttons: first, prior, next, last.
  QToolButton* DBNavigator1[4];
  QLabel* lblcount;
  QLabel* edtNoWoz;

 signals:
  // A navigator button was pressed: -2 first, -1 prior, 1 next, 2 last.
  void navigate(int step);
};

}  // namespace kv::panel
