// Keeps the window painting while a query of the object list runs: the
// query's progress moves a bar in the status bar and lets paint and timer
// events through, but no input, so nothing can start another query
// meanwhile. Quick queries show nothing.
#pragma once

#include <QElapsedTimer>

class QProgressBar;

namespace kv {
class TQuery;
}

namespace kv::app {

class QueryProgress {
 public:
  QueryProgress(TQuery& query, QProgressBar* bar);
  ~QueryProgress();
  QueryProgress(const QueryProgress&) = delete;
  QueryProgress& operator=(const QueryProgress&) = delete;

  // True while any list query runs with its progress shown: the window
  // must not close under it.
  static bool Running();

 private:
  void Report(int percent);

  TQuery& query_;
  QProgressBar* bar_;
  QElapsedTimer sinceStart_;
  QElapsedTimer sincePaint_;
};

}  // namespace kv::app
