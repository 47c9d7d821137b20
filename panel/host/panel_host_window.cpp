/*
 * Builds the example host's window: a read-only table of adverts, loaded once from IOZ_txt, in a
 * splitter beside the widget the panel hands out. When the current row changes, that row's five
 * values go to PanelShowrecord. One button adds or removes the panel through SetPanelShown, and
 * the other opens the full viewer through ShowIOZ. The model's columns follow kColumns, so
 * AdvertValues returns its values in the order PanelShowrecord takes them.
 */
#include "panel/host/panel_host_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "storage/dataset/query.h"

namespace kv::panelhost {

namespace {
// The list shows the adverts on the panel's own field list.
const char* const kColumns[] = {"Site", "Place", "Street_nr", "Price", "Picture"};
// Enough for an example; a real host pages through its own list.
constexpr int kMaxAdverts = 5000;
}  // namespace

PanelHostWindow::PanelHostWindow(karvelin::IWozPlugin& panel, Database& db, QWidget* parent)
    : QMainWindow(parent), panel_(panel) {
  setWindowTitle("Karvelin! paneel - voorbeeld");
  auto* centre = new QWidget(this);
  auto* layout = new QVBoxLayout(centre);
  auto* buttons = new QHBoxLayout();
  btnPanel_ = new QPushButton("Paneel verbergen", centre);
  btnPanel_->setObjectName("btnPanel");
  auto* btnViewer = new QPushButton("Volledige viewer...", centre);
  btnViewer->setObjectName("btnViewer");
  buttons->addWidget(btnPanel_);
  buttons->addWidget(btnViewer);
  buttons->addStretch();
  layout->addLayout(buttons);

  splitter_ = new QSplitter(Qt::Horizontal, centre);
  // Column c is the same field in the model, in the query in LoadAdverts and in the arguments of
  // PanelShowrecord.
  model_ = new QStandardItemModel(0, 5, this);
  for (int c = 0; c < 5; ++c) model_->setHeaderData(c, Qt::Horizontal, kColumns[c]);
  adverts_ = new QTableView(splitter_);
  adverts_->setObjectName("adverts");
  adverts_->setModel(model_);
  adverts_->setSelectionBehavior(QAbstractItemView::SelectRows);
  adverts_->setSelectionMode(QAbstractItemView::SingleSelection);
  adverts_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  adverts_->verticalHeader()->hide();
  splitter_->addWidget(adverts_);
  layout->addWidget(splitter_, 1);
  setCentralWidget(centre);
  resize(1100, 420);

  // Loaded before the columns are sized, so the widths fit the data.
  LoadAdverts(db);
  adverts_->resizeColumnsToContents();
  // setModel replaces the selection model, so this connection must come after it.
  connect(adverts_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &PanelHostWindow::CurrentRowChanged);
  // The toggle goes by whether a panel widget is held, not by visibility; a null panelWidget_
  // means the panel is away.
  connect(btnPanel_, &QPushButton::clicked, this, [this] { SetPanelShown(!panelWidget_); });
  connect(btnViewer, &QPushButton::clicked, this, [this] { panel_.ShowIOZ("Office2010Blue"); });
  SetPanelShown(true);
}

void PanelHostWindow::LoadAdverts(Database& db) {
  TQuery q(db);
  q.SetSQL("select Site, Place, Street_nr, Price, Picture from IOZ_txt order by Place, Street_nr");
  q.Open();
  // With 6000 adverts, only the first 5000 in Place, Street_nr order are listed, each field as
  // text.
  for (int row = 0; !q.Eof() && row < kMaxAdverts; ++row, q.Next()) {
    QList<QStandardItem*> items;
    for (int c = 0; c < 5; ++c) items << new QStandardItem(app::ToQt(q.Fields()[c].AsString()));
    model_->appendRow(items);
  }
}

QStringList PanelHostWindow::AdvertValues(int row) const {
  QStringList values;
  // A row outside the model gives an invalid index and so five empty strings.
  for (int c = 0; c < 5; ++c) values << model_->index(row, c).data().toString();
  return values;
}

void PanelHostWindow::SetPanelShown(bool shown) {
  // GetWozPanel returns the same frame on later calls, because the plugin keeps it and PanelHide
  // only detaches it. The frame is therefore added to the splitter again each time it is shown,
  // and the two sides are split in half.
  if (shown && !panelWidget_) {
    panelWidget_ = panel_.GetWozPanel();
    splitter_->addWidget(panelWidget_);
    panelWidget_->show();
    splitter_->setSizes({width() / 2, width() / 2});
    btnPanel_->setText("Paneel verbergen");
    // GetWozPanel leaves the panel in its empty state, so the current row is shown at once; if no
    // row is current, nothing changes.
    CurrentRowChanged();
  } else if (!shown && panelWidget_) {
    // The widget stays owned by the plugin; here only the pointer is dropped.
    panel_.PanelHide();
    panelWidget_ = nullptr;
    btnPanel_->setText("Paneel tonen");
  }
}

void PanelHostWindow::CurrentRowChanged() {
  const int row = adverts_->currentIndex().row();
  // When no row is current, row is -1.
  if (row < 0) return;
  QStringList v = AdvertValues(row);
  panel_.PanelShowrecord(v[0], v[1], v[2], v[3], v[4]);
}

}  // namespace kv::panelhost
