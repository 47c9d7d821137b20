// The preview of a prepared report: one page at a time at zoom 1.0 to
// start, zoom in and out, the page width, page navigation, finding text,
// and the buttons for printing, exporting and the page setup, which the
// program that opened the preview carries out.
#pragma once

#include <QDialog>
#include <functional>

#include "reports/prepared_page.h"
#include "reports/report_export.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolBar;

namespace kv::reports {

class PreviewPage;

class TfrxPreviewForm : public QDialog {
  Q_OBJECT
 public:
  TfrxPreviewForm(const std::vector<PreparedPage>& pages, QWidget* parent = nullptr);

  std::function<void()> onPrint;
  std::function<void(ExportFilter)> onExport;
  std::function<void()> onPageSetup;

  int PageCount() const { return int(pages_.size()); }
  int CurrentPage() const { return page_; }  // 0-based
  double Zoom() const { return zoom_; }
  void SetPage(int page);
  void SetZoom(double zoom);
  void ZoomToWidth();
  // Finds `text` (without regard to case) after the last find, from the
  // current page on and round to the start; false when nowhere.
  bool Find(const QString& text);
  QLineEdit* FindEdit() const { return findEdit_; }
  QToolBar* ToolBar() const { return toolBar_; }

 private:
  void Update();

  const std::vector<PreparedPage>& pages_;
  int page_ = 0;
  double zoom_ = 1.0;
  // The object last found: its page and index on it.
  int foundPage_ = -1, foundObject_ = -1;
  QToolBar* toolBar_;
  QScrollArea* scroll_;
  PreviewPage* view_;
  QLabel* pageLabel_;
  QLineEdit* findEdit_;
};

}  // namespace kv::reports
