// The picture window ("Foto"): one picture of the current advert at its own
// size, and a navigator to step through the advert's pictures. It owns no
// data: it shows the current row of the pictures query it is given and
// moves that query, so the main window's position (ImgPos) follows.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;

namespace kv {
class TQuery;
}

namespace kv::views {

class TfrmImg : public QDialog {
  Q_OBJECT
 public:
  enum class Step { kFirst, kPrior, kNext, kLast };

  // `qryImg`: the pictures of one advert (field Picture); `imgPos`: the
  // 1-based position of the shown picture, shared with the main window;
  // `caption`: "street and number/place/postcode" of the object;
  // `settingsKey`: the program's settings key, under which the window
  // keeps its position ("\IOZDetImg").
  TfrmImg(TQuery& qryImg, int& imgPos, const QString& caption, std::string settingsKey,
          QWidget* parent = nullptr);

  // What the navigator's buttons do; public for the tests.
  void DBNavigator1Click(Step step);
  QString CountText() const;
  QSize PictureSize() const;
  QToolButton* NavigatorButton(Step step) const { return buttons_[int(step)]; }
  // The window's menu ("&Copy", "Export"): the picture to the clipboard, or
  // to a file (JPEG or PNG) chosen in a file dialog unless `name` is given.
  QMenu* FormMenu() const { return popCopy_; }
  void CopyPicture();
  bool SavePicture(QString name = {});

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void LoadPicture();
  // Client area = picture + margins, no larger than the screen.
  void FitToPicture();
  // Moves the window so its frame stays within the work area (to the top
  // when it would reach past the bottom).
  void KeepInWorkArea();
  void UpdateCount();
  void SavePosition();
  QMenu* CreateMenu();
  QByteArray PictureBytes() const;

  TQuery& qryImg_;
  int& imgPos_;
  std::string key_;
  QScrollArea* cxScrollBox_;
  QLabel* img_;
  QLabel* lblcount_;
  QToolButton* buttons_[4];
  QMenu* popCopy_ = nullptr;
  bool positionSaved_ = false;
};

}  // namespace kv::views
