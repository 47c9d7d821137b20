// The window shown while the main window starts: title, version and the
// maker's name, which opens the maker's web site.
#pragma once

#include <QWidget>

namespace kv::app {

class TfrmWOZSplash : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmWOZSplash(QWidget* parent = nullptr);
};

// The maker's web site, opened from the splash window and the help tab. The
// real address is not known here yet; .example keeps it from reaching anyone.
extern const char kMakerWebSite[];

}  // namespace kv::app
