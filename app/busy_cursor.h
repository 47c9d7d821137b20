// The hourglass for as long as a scope runs, back to the normal cursor also
// when an error leaves the scope.
#pragma once

#include <QApplication>
#include <QCursor>

namespace kv::app {

class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace kv::app
