#include "app/query_progress.h"

#include <QApplication>
#include <QProgressBar>

#include "storage/dataset/query.h"

namespace kv::app {

namespace {

// A query shorter than this shows no bar; while one runs, the window is
// painted about this often.
constexpr qint64 kShowAfterMs = 300;
constexpr qint64 kPaintEveryMs = 50;

int running = 0;

}  // namespace

QueryProgress::QueryProgress(TQuery& query, QProgressBar* bar) : query_(query), bar_(bar) {
  ++running;
  sinceStart_.start();
  sincePaint_.start();
  query_.OnQueryProgress = [this](TQuery&, int percent, bool&) { Report(percent); };
}

QueryProgress::~QueryProgress() {
  query_.OnQueryProgress = nullptr;
  if (bar_) bar_->hide();
  --running;
}

bool QueryProgress::Running() {
  return running > 0;
}

void QueryProgress::Report(int percent) {
  if (sinceStart_.elapsed() < kShowAfterMs || sincePaint_.elapsed() < kPaintEveryMs) return;
  if (bar_) {
    bar_->setValue(percent);
    bar_->show();
  }
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  sincePaint_.start();
}

}  // namespace kv::app
