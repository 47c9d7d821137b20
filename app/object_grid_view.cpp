#include "app/object_grid_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include "app/grid_texts.h"

namespace kv::app {

ObjectGridView::ObjectGridView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A double click opens the object; a click on the current cell, F2 or
  // typing edits the two editable columns.
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setAlternatingRowColors(true);
  setWordWrap(false);
  verticalHeader()->setDefaultSectionSize(20);
  verticalHeader()->setFixedWidth(14);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setStretchLastSection(false);
}

void ObjectGridView::CommitPendingEdit() {
  if (state() != EditingState) return;
  QPointer<QWidget> editor = QApplication::focusWidget();
  if (!editor || !viewport()->isAncestorOf(editor)) return;
  commitData(editor);
  if (editor) closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void ObjectGridView::keyboardSearch(const QString& search) {
  if (search.isEmpty() || !currentIndex().isValid()) {
    typed_.clear();
    return;
  }
  if (!lastKey_.isValid() || lastKey_.elapsed() > QApplication::keyboardInputInterval())
    typed_.clear();
  typed_ += search;
  emit incrementalSearch(currentIndex().column(), typed_);
  // The pause counts from the end of the search: on a large list the search
  // itself may take longer than the typing interval.
  lastKey_.start();
}

void ObjectGridView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && state() != EditingState) {
    emit deleteRequested();
    return;
  }
  QTableView::keyPressEvent(event);
}

void ObjectGridView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  if (model() && model()->rowCount() > 0) return;
  QPainter p(viewport());
  p.setPen(QColor(0x60, 0x70, 0x88));
  p.drawText(viewport()->rect().adjusted(0, 16, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
             GridText("<No data to display>"));
}

}  // namespace kv::app
