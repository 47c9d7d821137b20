// The object list of the main window: the filter panel, the search box,
// sorting, the column filter, the counts, and deleting and editing objects.
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/busy_cursor.h"
#include "app/column_filter_dialog.h"
#include "app/core/dataset_row_source.h"
#include "app/dataset_model.h"
#include "app/dutch_date.h"
#include "app/filter_bar.h"
#include "app/filter_panel.h"
#include "app/grid_texts.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/query_progress.h"
#include "data/prompts.h"
#include "data/tdm_karvelin.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/format/date_time.h"

namespace kv::app {

namespace {

// Keeps a dataset's listeners quiet while it is moved about, and tells
// them once at the end.
class ControlsDisabled {
 public:
  explicit ControlsDisabled(TDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
  ~ControlsDisabled() { ds_.EnableControls(); }

 private:
  TDataSet& ds_;
};

}  // namespace

void TfrmIOZ::btnExpClick() {
  BusyCursor busy;
  filterPanel_->FillMissingTillDates(QDate::currentDate());
  BuildFilter(true);
}

void TfrmIOZ::btnCancelClick() {
  BuildFilter(false);
}

void TfrmIOZ::BuildFilter(bool apply) {
  parts_.where.clear();
  if (apply) parts_.where = BuildWhereText(filterPanel_->Values());
  RequeryObjects();
}

void TfrmIOZ::RequeryObjects() {
  ResetFind();
  if (!qryObj_) return;
  // A sort or filter of a large list takes a moment.
  BusyCursor busy;
  {
    ControlsDisabled quiet(*qryObj_);
    QueryProgress progress(*qryObj_, queryProgress_);
    try {
      qryObj_->Close();
      qryObj_->SetSQL(parts_.ListStatement());
      qryObj_->Open();
    } catch (...) {
      // The list stays closed until the next statement that runs.
      objModel_->Reload();
      throw;
    }
    objModel_->Reload();
  }
  for (TQuery* q : {qryIOZ_.get(), qryImg_.get(), qryProp_.get()})
    if (q->Active()) q->Refresh();
}

void TfrmIOZ::UpdateCounts() {
  if (!tbladdinfo_ || !qryObj_) return;
  if (tbladdinfo_->Active()) tbladdinfo_->Refresh();
  if (tblIOZ_->Active()) SetStatus(1, QString("Advertenties: %1").arg(tblIOZ_->RecordCount()));
  if (tblImg_->Active()) SetStatus(2, QString("Foto's: %1").arg(tblImg_->RecordCount()));
  if (tbladdinfo_->Active()) SetStatus(0, QString("Objecten: %1").arg(tbladdinfo_->RecordCount()));
  if (StatementIsFiltered(qryObj_->SQL()) && qryObj_->Active())
    SetStatus(3, QString("Filter: Actief ( %1 objecten)").arg(qryObj_->RecordCount()));
  else
    SetStatus(3, "Filter: Niet actief");
}

void TfrmIOZ::ResetFind() {
  FNextRecNo = 0;
  btnFind_->setText("Zoek");
}

void TfrmIOZ::btnFindClick() {
  QString text = edtFind_->text();
  if (text.trimmed().isEmpty() || !qryObj_) return;
  {
    BusyCursor busy;
    if (FNextRecNo == 0) {
      qryObjFilter_->Close();
      qryObjFilter_->SetSQL(parts_.SearchStatement(FromQt(text)));
      QueryProgress progress(*qryObjFilter_, queryProgress_);
      qryObjFilter_->Open();
      UpdateCounts();
    } else {
      qryObjFilter_->Next();
    }
  }
  if (qryObjFilter_->Eof()) {
    prompts_.ShowMessage("Niet gevonden");
    ResetFind();
    return;
  }
  BusyCursor busy;
  FNextRecNo = qryObj_->Active() ? int(std::max(1u, qryObj_->RecNo())) : 1;
  qryObj_->Locate("Key", {qryObjFilter_->FieldByName("Key").AsString()});
  btnFind_->setText(QString("Volgende[%1]").arg(qryObjFilter_->RecordCount()));
}

void TfrmIOZ::btnRefreshClick() {
  if (!qryObj_) return;
  RequeryObjects();
}

void TfrmIOZ::tvObjGridDataControllerSortingChanged() {
  if (!FSortActive || !objModel_) return;
  std::string key;
  if (qryObj_->Active() && !qryObj_->IsEmpty()) key = qryObj_->FieldByName("Key").AsString();
  parts_.order = BuildOrderText(objModel_->SortFields());
  RequeryObjects();
  if (!key.empty()) qryObj_->Locate("Key", {key});
}

void TfrmIOZ::tvObjGridDataControllerFilterChanged() {
  parts_.filter = columnFilterOn_ ? columnFilter_.Text() : std::string();
  MarkFilteredColumns();
  // The bar says what the filter is, also while it is switched off.
  filterBar_->Show(ToQt(columnFilter_.DisplayText([this](const std::string& field) {
                     if (objModel_)
                       for (const GridColumn& c : objModel_->Columns())
                         if (c.field == field) return FromQt(c.caption);
                     return field;
                   })),
                   columnFilterOn_);
  RequeryObjects();
}

void TfrmIOZ::SetColumnFilter(const std::string& field, std::vector<ColumnFilterChoice> choices) {
  bool isDate = false;
  if (objModel_)
    for (const GridColumn& c : objModel_->Columns())
      if (c.field == field) isDate = c.isDate;
  columnFilter_.Set(field, std::move(choices), isDate);
  // A filter that is changed is one the person wants to see applied.
  columnFilterOn_ = true;
  tvObjGridDataControllerFilterChanged();
}

void TfrmIOZ::SearchInColumn(int column, const QString& text) {
  if (!qryObj_ || !qryObj_->Active() || qryObj_->IsEmpty() || !objModel_ || column < 0 ||
      column >= objModel_->columnCount() || text.isEmpty())
    return;
  const GridColumn& c = objModel_->Columns()[size_t(column)];
  // Dates are shown otherwise than the engine writes them; a typed date
  // would never match.
  if (c.isDate) return;
  ControlsDisabled quiet(*qryObj_);
  const uint32_t before = qryObj_->RecNo();
  if (!qryObj_->Locate(c.field, {FromQt(text)}, true, true)) qryObj_->SetRecNo(before);
}

void TfrmIOZ::MarkFilteredColumns() {
  if (!objModel_) return;
  std::vector<int> filtered;
  const auto& columns = objModel_->Columns();
  for (size_t i = 0; i < columns.size() && columnFilterOn_; ++i) {
    const auto* choices = columnFilter_.Find(columns[i].field);
    if (choices && !choices->empty()) filtered.push_back(int(i));
  }
  objModel_->SetFilteredColumns(std::move(filtered));
}

void TfrmIOZ::FocusObjectRow(int row) {
  if (!objModel_) return;
  tvObjGrid_->setCurrentIndex(objModel_->index(row, 0));
}

void TfrmIOZ::SyncGridToDataSet() {
  if (syncing_ || !objModel_ || !qryObj_->Active()) return;
  int row = qryObj_->IsEmpty() ? -1 : int(qryObj_->RecNo()) - 1;
  if (tvObjGrid_->currentIndex().row() == row) return;
  syncing_ = true;
  QModelIndex index = objModel_->index(row, std::max(0, tvObjGrid_->currentIndex().column()));
  tvObjGrid_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (index.isValid()) tvObjGrid_->scrollTo(index);
  syncing_ = false;
}

void TfrmIOZ::GridCurrentRowChanged(int row) {
  if (syncing_ || !qryObj_ || !qryObj_->Active() || row < 0) return;
  if (int(qryObj_->RecNo()) == row + 1) return;
  syncing_ = true;
  {
    // One data change at the end, not one per record passed.
    ControlsDisabled quiet(*qryObj_);
    qryObj_->SetRecNo(uint32_t(row) + 1);
  }
  syncing_ = false;
}

void TfrmIOZ::ShowObjectGridHeaderMenu(const QPoint& pos) {
  int column = tvObjGrid_->horizontalHeader()->logicalIndexAt(pos);
  if (column < 0 || !objModel_) return;
  QMenu menu(this);
  auto setSort = [this, column](int mode) {
    auto sort = objModel_->SortColumns();
    std::erase_if(sort, [&](auto& s) { return s.first == column; });
    if (mode >= 0) sort.insert(sort.begin(), {column, mode == 1});
    objModel_->SetSortColumns(sort);
  };
  connect(menu.addAction(GridText("Sort Ascending")), &QAction::triggered, this,
          [=, this] { setSort(0); });
  connect(menu.addAction(GridText("Sort Descending")), &QAction::triggered, this,
          [=, this] { setSort(1); });
  connect(menu.addAction(GridText("Clear Sorting")), &QAction::triggered, this,
          [=, this] { setSort(-1); });
  menu.addSeparator();
  connect(menu.addAction(GridText("Click here to define a filter")), &QAction::triggered, this,
          [=, this] { ShowColumnFilterMenu(column); });
  const std::string& field = objModel_->Columns()[size_t(column)].field;
  if (columnFilter_.Find(field)) {
    connect(menu.addAction("Filter verwijderen"), &QAction::triggered, this, [=, this] {
      columnFilter_.Set(field, {});
      tvObjGridDataControllerFilterChanged();
    });
  }
  menu.addSeparator();
  connect(menu.addAction(GridText("Best Fit")), &QAction::triggered, this,
          [=, this] { tvObjGrid_->resizeColumnToContents(column); });
  connect(menu.addAction(GridText("Best Fit (all columns)")), &QAction::triggered, this,
          [=, this] { tvObjGrid_->resizeColumnsToContents(); });

  // Columns can be hidden and shown again; the last one stays.
  menu.addSeparator();
  QHeaderView* header = tvObjGrid_->horizontalHeader();
  QAction* remove = menu.addAction(GridText("Remove This Column"));
  remove->setEnabled(header->count() - header->hiddenSectionCount() > 1);
  connect(remove, &QAction::triggered, this, [=] { header->hideSection(column); });
  QMenu* chooser = menu.addMenu(GridText("Field Chooser"));
  for (int c = 0; c < header->count(); ++c) {
    if (!header->isSectionHidden(c)) continue;
    connect(chooser->addAction(objModel_->Columns()[size_t(c)].caption), &QAction::triggered, this,
            [=] { header->showSection(c); });
  }
  chooser->setEnabled(!chooser->isEmpty());
  menu.exec(tvObjGrid_->horizontalHeader()->mapToGlobal(pos));
}

std::unique_ptr<ColumnFilterDialog> TfrmIOZ::NewColumnFilterDialog(int column) {
  const GridColumn& c = objModel_->Columns()[size_t(column)];
  QStringList valueList;
  TQuery* values = c.field == "Place"    ? qryDistPlace_.get()
                   : c.field == "Sectie" ? qryDistSectie_.get()
                                         : nullptr;
  if (values) {
    // The value list is read again after an object was deleted.
    bool& stale = c.field == "Place" ? FDistPlaceDelete : FDistSectieDelete;
    if (stale || !values->Active()) {
      values->Close();
      values->Open();
      stale = false;
    }
    TField& field = values->Fields().at(0);
    for (values->First(); !values->Eof(); values->Next())
      if (!field.IsNull()) valueList << ToQt(field.AsString());
  }
  const std::vector<ColumnFilterChoice>* current = columnFilter_.Find(c.field);
  return std::make_unique<ColumnFilterDialog>(
      c.caption, c.isDate, current ? *current : std::vector<ColumnFilterChoice>{}, valueList, this);
}

void TfrmIOZ::ShowColumnFilterMenu(int column) {
  std::unique_ptr<ColumnFilterDialog> dialog = NewColumnFilterDialog(column);
  if (dialog->exec() != QDialog::Accepted) return;
  SetColumnFilter(objModel_->Columns()[size_t(column)].field, dialog->Choices());
}

void TfrmIOZ::DeleteSelectedObjects() {
  if (!qryObj_ || !qryObj_->Active() || qryObj_->IsEmpty()) return;
  std::vector<int> rows;
  for (const QModelIndex& i : tvObjGrid_->selectionModel()->selectedRows()) rows.push_back(i.row());
  if (rows.empty() && tvObjGrid_->currentIndex().isValid())
    rows.push_back(tvObjGrid_->currentIndex().row());
  if (rows.empty()) return;
  std::sort(rows.begin(), rows.end());
  if (!prompts_.Confirm(rows.size() > 1 ? "Delete all selected records?" : "Delete record?"))
    return;

  struct Object {
    std::string key, place, street;
  };
  std::vector<Object> objects;
  {
    ControlsDisabled quiet(*qryObj_);
    for (int row : rows) {
      if (!qryObj_->SetRecNo(uint32_t(row) + 1)) continue;
      objects.push_back({qryObj_->FieldByName("Key").AsString(),
                         qryObj_->FieldByName("Place").AsString(),
                         qryObj_->FieldByName("Street_nr").AsString()});
    }
  }
  // The list is read again whatever happens: the objects deleted before a
  // failure are gone for good and must leave the grid and the counts.
  auto refresh = [this] {
    tbladdinfo_->Close();
    tbladdinfo_->Open();
    RequeryObjects();
  };
  try {
    for (const Object& o : objects) DeleteObject(o.key, o.place, o.street);
  } catch (...) {
    refresh();
    UpdateCounts();
    throw;
  }
  // The focus stays where the first deleted row was.
  refresh();
  if (!qryObj_->IsEmpty()) {
    ControlsDisabled quiet(*qryObj_);
    qryObj_->SetRecNo(std::min(uint32_t(rows.front()) + 1, qryObj_->RecordCount()));
  }
  UpdateCounts();
}

void TfrmIOZ::DeleteObject(const std::string& key, const std::string& place,
                           const std::string& street) {
  FDistSectieDelete = FDistPlaceDelete = true;
  Database& db = dm_.db_Karvelin();
  // All of an object goes, or nothing: a failure half-way must not leave
  // an object without its WOZ numbers or adverts without pictures.
  db.StartTransaction();
  try {
    if (LocateObjectRow(key)) {
      std::string stored = tbladdinfo_->FieldByName("Key").AsString();
      for (TTable* detail : {tblAddObj_.get(), tblAddPrice_.get()}) {
        detail->SetRange({stored}, {stored});
        while (!detail->IsEmpty()) {
          detail->First();
          detail->Delete();
        }
        detail->CancelRange();
      }
      tbladdinfo_->Delete();
    }
    TQuery adverts(db, "adverts");
    adverts.SetSQL(
        "select Id from IOZ_txt where UPPER(street_nr)= UPPER(:Street_nr) and "
        "UPPER(place)=UPPER( :place)");
    adverts.ParamByName("Street_nr").SetAsString(street);
    adverts.ParamByName("place").SetAsString(place);
    adverts.Open();
    std::vector<int64_t> ids;
    for (; !adverts.Eof(); adverts.Next()) ids.push_back(adverts.FieldByName("Id").AsLargeInt());
    adverts.Close();
    TQuery command(db, "command");
    for (int64_t id : ids) {
      for (const char* sql :
           {"delete from IOZ_img where IOZ_txt_id=:id", "delete from IOZ_prop where IOZ_txt_id=:id",
            "delete from IOZ_txt where Id=:id"}) {
        command.SetSQL(sql);
        command.ParamByName("id").SetAsLargeInt(id);
        command.ExecSQL();
      }
    }
    db.Commit();
  } catch (...) {
    db.Rollback();
    throw;
  }
  for (TTable* t : {tbladdinfo_.get(), tblImg_.get(), tblIOZ_.get()})
    if (t->Active()) t->Refresh();
}

namespace {

// Puts a cell's value into its field: a date (invalid = none) or a text
// (empty = none).
void StoreCellValue(TField& field, const std::optional<QDate>& date, const QVariant& value) {
  if (date) {
    if (!date->isValid())
      field.Clear();
    else
      field.SetAsDateTime(double(DayNumber(date->year(), date->month(), date->day())) *
                          double(kMsPerDay));
    return;
  }
  QString text = value.toString();
  if (text.isEmpty())
    field.Clear();
  else
    field.SetAsString(FromQt(text));
}

}  // namespace

bool TfrmIOZ::SaveObjectCell(int row, int column, const QVariant& value) {
  if (!qryObj_ || !qryObj_->Active()) return false;
  const GridColumn& c = objModel_->Columns()[size_t(column)];
  // The editor hands its value back whenever it closes; an unchanged value
  // must not cost a write.
  if (objModel_->data(objModel_->index(row, column), Qt::EditRole) == value) return true;
  std::optional<QDate> date;
  if (c.isDate) {
    // Typed as shown (dd-MM-yyyy, short forms too); empty clears the date.
    QString text = value.typeId() == QMetaType::QDate ? DutchDateText(value.toDate())
                                                      : value.toString().trimmed();
    date = ParseDutchDate(text);
    if (!date->isValid() && !text.isEmpty()) {
      ShowMessageLater(FromQt(QString("\"%1\" is geen geldige datum (dd-mm-jjjj).").arg(text)));
      return false;
    }
  }
  // The row the grid shows must still be the row the list stands on: a
  // record another user deleted drops out of a live list, and the same
  // position would then be another object.
  const auto shownText = [&](const char* field) {
    for (size_t i = 0; i < objModel_->Columns().size(); ++i)
      if (objModel_->Columns()[i].field == field)
        return objModel_->index(row, int(i)).data(Qt::DisplayRole).toString();
    return QString();
  };
  const QString shownPlace = shownText("Place"), shownStreet = shownText("Street_nr");
  // One data change for the whole edit: the panes of the current object
  // follow it once.
  const bool sameRow = qryObj_->RecNo() == uint32_t(row) + 1;
  std::optional<ControlsDisabled> quiet(std::in_place, *qryObj_);
  std::string key;
  bool sameObject = false;
  if (qryObj_->SetRecNo(uint32_t(row) + 1)) {
    key = qryObj_->FieldByName("Key").AsString();
    sameObject = ToQt(qryObj_->FieldByName("Place").AsString()) == shownPlace &&
                 ToQt(qryObj_->FieldByName("Street_nr").AsString()) == shownStreet;
  }
  if (!sameObject || !LocateObjectRow(key)) {
    quiet.reset();
    // Deleted meanwhile (by another user of the database): say so rather
    // than drop the typed value without a word, or store it elsewhere.
    ShowMessageLater("Dit object bestaat niet meer; de wijziging is niet opgeslagen.");
    RequeryObjects();
    return false;
  }

  if (qryObj_->CanModify()) {
    // The list is live: the row is posted through it to the object's own
    // record, and only this row is shown anew. A new list would cost a
    // million-object query and lose the scroll position.
    qryObj_->Edit();
    try {
      StoreCellValue(qryObj_->FieldByName(c.field), date, value);
      qryObj_->Post();
    } catch (...) {
      qryObj_->Cancel();
      throw;
    }
    postingCell_ = sameRow;
    quiet.reset();
    postingCell_ = false;
    qryObjAfterPost(key, qryObj_->FieldByName("WOZ_ObjectId"));
    objModel_->RefreshRow(row);
    return true;
  }
  quiet.reset();

  // A list that is a copy: the value goes to the object's own row, and the
  // copy is made again.
  tbladdinfo_->Edit();
  try {
    StoreCellValue(tbladdinfo_->FieldByName(c.field), date, value);
    tbladdinfo_->Post();
  } catch (...) {
    tbladdinfo_->Cancel();
    throw;
  }
  RequeryObjects();
  qryObj_->Locate("Key", {key});
  return true;
}

void TfrmIOZ::qryObjAfterPost(const std::string& key, const TField& wozObjectId) {
  // The object's own row takes the list row's WOZ number. Through a live
  // list it is that row already, and nothing is written a second time.
  if (!LocateObjectRow(key)) return;
  TField& own = tbladdinfo_->FieldByName("WOZ_ObjectId");
  if (own.IsNull() == wozObjectId.IsNull() && own.AsString() == wozObjectId.AsString()) return;
  tbladdinfo_->Edit();
  try {
    if (wozObjectId.IsNull())
      own.Clear();
    else
      own.SetAsString(wozObjectId.AsString());
    tbladdinfo_->Post();
  } catch (...) {
    tbladdinfo_->Cancel();
    throw;
  }
}

}  // namespace kv::app
