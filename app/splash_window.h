// The window shown while the main window starts: title, version and the
// maker's name, a link to the maker's web site (which the main window
// opens: its address is a setting).
#pragma once

#include <QWidget>

namespace kv::app {

class TfrmWOZSplash : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmWOZSplash(QWidget* parent = nullptr);

 signals:
  // The maker's name was clicked.
  void makerLinkActivated();
};

// The maker's web site when the settings file names none (section
// "Internet", WebSite), opened from the splash window and the help tab. The
// real address is not known here yet; .example keeps it from reaching anyone.
extern const char kMakerWebSite[];

}  // namespace kv::app
