// The object detail window ("WOZ Informatie Detail scherm"): one object of
// the main window's list at full size, with its adverts, pictures, property
// lines, extra WOZ numbers and sale rows. It owns no data: every control
// shows a data set of the window that opened it (TObjectDetailHost), so it
// always shows that window's current object and advert.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "views/object_detail_host.h"
#include "views/record_list_model.h"

class QGridLayout;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTreeWidget;

namespace kv {
class TDataSet;
}

namespace kv::views {

class PriceChartPane;

class TfrmWozDet : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmWozDet(TObjectDetailHost& host, QWidget* parent = nullptr);
  ~TfrmWozDet() override;

  // The save question for pending edits of the object or its advert.
  void CheckSaveChanges();
  // Header bar and page buttons.
  void btnPrevClick();
  void btnNextClick();
  void btnDeleteClick();
  // "Verwijder Advertentie": the advert qryIOZ stands on.
  void DeleteAdvertClick();
  // "Verplaats naar eerste positie": the focused picture of the advert
  // becomes its first by swapping the two rows' pictures.
  void MovePictureToFirst(int row);
  void btnNewObjNrClick();
  void btnSaveObjNrClick();
  void btnNewPriceClick();
  void btnSavePriceClick();
  // Opens the picture window on picture `row` of the current advert
  // ("Foto's"), or on picture `row` of the object ("Alle foto's").
  void OpenPicture(int row);
  void OpenObjectPicture(int row);

  // Controls, named as the window's design names them (tests read them).
  QTabWidget* cxPageDet;
  QTabWidget* cxPage;
  QLineEdit* dbedtObjId;
  QPlainTextEdit* dbText;
  QTableView* tvPriceGridDet;
  QTableView* cxGridAddobjDBTV;
  QTableView* cxGridPriceTV;
  QListWidget* cxGridFotoDetVw;
  QListWidget* cxImgGridDBLV;
  QTreeWidget* tvPropGrid;
  PriceChartPane* chart;
  QPushButton *btnPrev, *btnNext, *btnPrint, *btnPreview, *btnDesigner, *btnDelete, *btnMorObjNr,
      *btnNewObjNr, *btnSaveObjNr, *btnNewPrice, *btnSavePrice, *Button1;
  // The read-only field showing `field` ("Street_nr", "Site", ...).
  QLineEdit* Field(const std::string& field) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  struct Binding {
    QLineEdit* edit;
    TDataSet* ds;
    std::string field;
  };

  QWidget* CreateHeader();
  QWidget* CreateObjectGroup();
  QWidget* CreateAdvertPage();
  QWidget* CreateGridPage(QTableView*& grid, RecordListModel*& model, TDataSet* ds,
                          const std::vector<RecordColumn>& columns, QPushButton*& btnNew,
                          QPushButton*& btnSave, const char* gridName);
  QLineEdit* NewField(TDataSet* ds, const std::string& field);
  QLineEdit* AddField(QGridLayout* grid, int row, int column, const QString& caption, TDataSet* ds,
                      const std::string& field);
  void ReadStoredPosition();
  void FormCloseQuery();
  void FormClose();

  // Each control group follows its data set.
  void Listen();
  void RefreshAll();
  void RefreshFields(TDataSet* ds);
  void RefreshAdverts();
  void RefreshPictures();
  void RefreshAllPictures();
  void RefreshProperties();
  void RefreshChart();
  void AdvertChosen(int row);
  void dbTextChanged();
  void dbedtObjIdEdited(const QString& text);
  void ShowPictureMenu(QListWidget* list, const QPoint& at, bool withMove);
  // Deletes the object's extra numbers, sale rows and its own row, when
  // tbladdinfo stands on the object the list shows.
  void DeleteObjectRow();
  // Reloads every data set after a failed delete, so the window shows the
  // rows as they are again.
  void ReloadAfterFailure();

  TObjectDetailHost& host_;
  DetailDataSets d_;
  std::vector<Binding> bindings_;
  RecordListModel* advModel_ = nullptr;
  RecordListModel* objNrModel_ = nullptr;
  RecordListModel* priceModel_ = nullptr;
  int loading_ = 0;
  bool closeQueried_ = false;
  bool closed_ = false;
};

}  // namespace kv::views
