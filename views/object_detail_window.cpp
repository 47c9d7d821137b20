/*
 * The object detail window. It shows the host's current object, its adverts, their pictures and
 * property lines, and its extra numbers and sale rows, all read from data sets the host owns and
 * keeps positioned. Bound fields are listed in bindings_ and filled by RefreshFields, and each
 * data set's change listener calls the matching Refresh routine. The loading_ counter (Loading)
 * keeps a refresh, or a cursor move made here, from starting those listeners again. Edits go
 * straight into the data sets and are posted or cancelled by CheckSaveChanges, which each way of
 * closing runs. Deletes and the picture swap run in database transactions and read the panes again
 * afterwards.
 */
#include "views/object_detail_window.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "data/prompts.h"
#include "platform/registry_store.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "views/ask_dialog.h"
#include "views/price_chart_pane.h"

namespace kv::views {

namespace {

// Data roles of the picture lists' items: the stored bytes feed copying and saving, and the ids
// let OpenObjectPicture find a picture and its advert again.
constexpr int kBytesRole = Qt::UserRole + 1;   // the picture's own bytes
constexpr int kIdRole = Qt::UserRole + 2;      // IOZ_img.id
constexpr int kAdvertRole = Qt::UserRole + 3;  // IOZ_img.IOZ_txt_id

// Guards a refresh against the data change it causes itself (moving a data
// set to read its rows tells its listeners again).
struct Loading {
  // A counter rather than a flag, so guards nest: an inner guard ending leaves the outer one still
  // in force.
  explicit Loading(int& n) : n_(n) { ++n_; }
  ~Loading() { --n_; }
  int& n_;
};

// True while the data set holds an unsaved edit or insert.
bool Pending(TDataSet* ds) {
  return ds && (ds->State() == DataSetState::kEdit || ds->State() == DataSetState::kInsert);
}

// False for a missing, closed or empty data set.
bool HasRows(TDataSet* ds) {
  return ds && ds->Active() && !ds->IsEmpty();
}

QByteArray Bytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// A picture decoded at about the size it is shown: the JPEG decoder scales
// while it decodes, which is what keeps a card view of many pictures quick.
QPixmap Thumbnail(const QByteArray& bytes, QSize box) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize full = reader.size();
  if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
    reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
  QImage image = reader.read();
  // Bytes that cannot be decoded, empty ones included, give a null pixmap, which the card draws as
  // "(geen foto)".
  if (image.isNull()) return {};
  // Scales again when the reader returned more than the box, so the result always fits it.
  if (image.width() > box.width() || image.height() > box.height())
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return QPixmap::fromImage(image);
}

// A card: an optional caption (the advert's site) above a picture.
class CardDelegate : public QStyledItemDelegate {
 public:
  CardDelegate(QSize card, QSize picture, bool caption, QObject* parent)
      : QStyledItemDelegate(parent), card_(card), picture_(picture), caption_(caption) {}

  // Every card has the same fixed size, which matches setUniformItemSizes and the grid size of
  // NewCardView.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return card_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    // A margin of 2 pixels around each card, and 3 more inside its border for the content.
    const QRect r = option.rect.adjusted(2, 2, -2, -2);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(selected ? option.palette.highlight().color() : QColor(0xc8, 0xd0, 0xdc));
    painter->setBrush(selected ? option.palette.highlight().color().lighter(180) : Qt::white);
    painter->drawRect(r.adjusted(0, 0, -1, -1));
    QRect pictureArea = r.adjusted(3, 3, -3, -3);
    if (caption_) {
      // The caption takes a strip 16 pixels high, and the picture area starts 2 pixels below it.
      QRect textArea(pictureArea.left(), pictureArea.top(), pictureArea.width(), 16);
      painter->setPen(option.palette.text().color());
      QFont f = option.font;
      f.setBold(true);
      painter->setFont(f);
      painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                        painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight,
                                                          textArea.width()));
      pictureArea.setTop(textArea.bottom() + 2);
    }
    const QPixmap pixmap = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!pixmap.isNull()) {
      // Fits the picture to the smaller of the picture area and the designed box, keeping its
      // proportions.
      QSize shown =
          pixmap.size().scaled(pictureArea.size().boundedTo(picture_), Qt::KeepAspectRatio);
      // A picture that already fits is drawn at its own size. Example: 60x40 in a 121x107 box
      // would scale to 121x81, but stays 60x40.
      if (pixmap.width() <= shown.width() && pixmap.height() <= shown.height())
        shown = pixmap.size();
      QRect target(QPoint(0, 0), shown);
      target.moveCenter(pictureArea.center());
      painter->drawPixmap(target, pixmap);
    } else {
      painter->setPen(option.palette.placeholderText().color());
      painter->drawText(pictureArea, Qt::AlignCenter, "(geen foto)");
    }
    painter->restore();
  }

 private:
  QSize card_, picture_;
  bool caption_;
};

// With `columns` the cards wrap into as many columns as fit the width; without it they form one
// column. Right clicks are left to the window's own menu.
QListWidget* NewCardView(QWidget* parent, const char* name, QSize card, QSize picture, bool caption,
                         bool columns) {
  auto* view = new QListWidget(parent);
  view->setObjectName(name);
  view->setItemDelegate(new CardDelegate(card, picture, caption, view));
  view->setUniformItemSizes(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  if (columns) {
    // As many columns as fit.
    view->setViewMode(QListView::IconMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Static);
    view->setGridSize(card);
  }
  view->setSpacing(0);
  return view;
}

void SaveWithDialog(QWidget* parent, const QByteArray& bytes) {
  // Nothing to save for a picture without bytes, and nothing when the dialog is cancelled.
  if (bytes.isEmpty()) return;
  QString name = QFileDialog::getSaveFileName(parent, "Foto opslaan", "foto.jpg",
                                              "JPEG (*.jpg *.jpeg);;PNG (*.png)");
  if (name.isEmpty()) return;
  QImage image = QImage::fromData(bytes);
  const bool png = name.endsWith(".png", Qt::CaseInsensitive);
  // A JPEG is written as it is stored; any other choice is encoded anew.
  if (!png && bytes.startsWith("\xFF\xD8")) {
    QFile file(name);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) return;
  } else if (!image.isNull() && image.save(name, png ? "PNG" : "JPG")) {
    return;
  }
  // Thrown when the file could not be written or the bytes could not be decoded; the caller shows
  // the message.
  throw std::runtime_error(("De foto kon niet worden opgeslagen als " + name).toStdString());
}

}  // namespace

// `d_` is a copy of the host's data set pointers taken once. The widgets are built first, the
// buttons are connected once they exist, and listening starts only after that, because the
// listeners fill those widgets.
TfrmWozDet::TfrmWozDet(TObjectDetailHost& host, QWidget* parent)
    : QDialog(parent), host_(host), d_(host.DetailData()) {
  setObjectName("frmWozDet");
  setWindowTitle("WOZ Informatie Detail scherm");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addWidget(CreateHeader());
  layout->addWidget(CreateObjectGroup());

  cxPageDet = new QTabWidget(this);
  cxPageDet->setObjectName("cxPageDet");
  // The three page tabs stand on the right side.
  cxPageDet->setTabPosition(QTabWidget::East);
  cxPageDet->setUsesScrollButtons(true);
  // Three captions on their side must fit the page's height at the design
  // size of the window.
  cxPageDet->tabBar()->setStyleSheet("QTabBar::tab { padding: 6px 2px; font-size: 8pt; }");
  cxPageDet->addTab(CreateAdvertPage(), "Advertenties");
  cxPageDet->addTab(CreateGridPage(cxGridAddobjDBTV, objNrModel_, d_.tblAddObj,
                                   {{"Object nummer", "WOZ_ObjectId", 160, true},
                                    {"Opmerking", "Notes", 400, true}},
                                   btnNewObjNr, btnSaveObjNr, "cxGridAddobjDBTV"),
                    "Extra object nummers");
  cxPageDet->addTab(CreateGridPage(cxGridPriceTV, priceModel_, d_.tblAddPrice,
                                   {{"Verkoopprijs", "Price", 100, true},
                                    {"Verkoop datum", "OnDate", 100, true},
                                    {"Bron", "Source", 120, true},
                                    {"Opmerkingen", "Notes", 300, true}},
                                   btnNewPrice, btnSavePrice, "cxGridPriceTV"),
                    "Verkoop informatie");
  layout->addWidget(cxPageDet, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  Button1 = new QPushButton("Sluiten", this);
  Button1->setObjectName("Button1");
  bottom->addWidget(Button1);
  layout->addLayout(bottom);

  // CheckSaveChanges asks about unsaved edits before the dialog ends. The run in FormCloseQuery
  // that follows then finds nothing pending.
  connect(Button1, &QPushButton::clicked, this, [this] {
    CheckSaveChanges();
    accept();
  });
  connect(btnPrev, &QPushButton::clicked, this, &TfrmWozDet::btnPrevClick);
  connect(btnNext, &QPushButton::clicked, this, &TfrmWozDet::btnNextClick);
  connect(btnDelete, &QPushButton::clicked, this, &TfrmWozDet::btnDeleteClick);
  connect(btnPrint, &QPushButton::clicked, this,
          [this] { host_.RunFRPrtDesigner("Adres", "Print"); });
  connect(btnPreview, &QPushButton::clicked, this,
          [this] { host_.RunFRPrtDesigner("Adres", "Preview"); });
  connect(btnDesigner, &QPushButton::clicked, this,
          [this] { host_.RunFRPrtDesigner("Adres", "Design"); });
  // Index 1 is the "Extra object nummers" page.
  connect(btnMorObjNr, &QPushButton::clicked, this, [this] { cxPageDet->setCurrentIndex(1); });
  connect(btnNewObjNr, &QPushButton::clicked, this, &TfrmWozDet::btnNewObjNrClick);
  connect(btnSaveObjNr, &QPushButton::clicked, this, &TfrmWozDet::btnSaveObjNrClick);
  connect(btnNewPrice, &QPushButton::clicked, this, &TfrmWozDet::btnNewPriceClick);
  connect(btnSavePrice, &QPushButton::clicked, this, &TfrmWozDet::btnSavePriceClick);

  // The design size, centred on the screen; a stored place and size win.
  resize(800, 600);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r(QPoint(0, 0), size());
    r.moveCenter(screen->geometry().center());
    move(r.topLeft());
  }
  // A stored place and size, where found, replace the centred design geometry.
  ReadStoredPosition();

  // In read-only mode the object number and the advert text cannot be changed; the other fields
  // are read only always.
  if (host_.DetailReadOnly()) {
    dbedtObjId->setReadOnly(true);
    QPalette p = dbedtObjId->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    dbedtObjId->setPalette(p);
    dbText->setEnabled(false);
  }
  if (HasRows(d_.qryImg)) d_.qryImg->First();
  // The picture window starts from the first picture of the current advert.
  host_.DetailImgPos() = 1;

  // The advert grid's stored layout; one that cannot be read is ignored.
  try {
    platform::RegistryStore reg;
    const std::string key = host_.SettingsKey() + "\\IOZ\\cxPriceDet";
    if (reg.KeyExists(key) && reg.OpenKey(key, false)) {
      std::vector<uint8_t> state = reg.ReadBinary("PriceGridDet");
      // A state Qt cannot restore is refused by restoreState, and the header keeps the designed
      // column widths.
      tvPriceGridDet->horizontalHeader()->restoreState(Bytes(state));
    }
  } catch (...) {
  }

  Listen();
  // Fills every pane once, now that the widgets and listeners exist.
  RefreshAll();
}

TfrmWozDet::~TfrmWozDet() {
  // Removes the listeners registered under this window, so the host's data sets stop calling into
  // a destroyed window. tblImg and qryObj are never listened to.
  for (TDataSet* ds :
       std::initializer_list<TDataSet*>{d_.tbladdinfo, d_.qryIOZ, d_.qryImg, d_.qryAllImg,
                                        d_.qryProp, d_.tblAddObj, d_.tblAddPrice})
    if (ds) ds->RemoveDataChangeListeners(this);
}

QWidget* TfrmWozDet::CreateHeader() {
  auto* bar = new QWidget(this);
  bar->setObjectName("pnlObjHeader");
  bar->setFixedHeight(38);
  bar->setAutoFillBackground(true);
  QPalette p = bar->palette();
  p.setColor(QPalette::Window, QColor(0xdf, 0xe8, 0xf6));
  bar->setPalette(p);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 4, 6, 4);
  // All header buttons share a minimum width of 70; the arrow buttons are narrowed to 36
  // afterwards.
  auto button = [bar](const char* name, const QString& text, const char* hint) {
    auto* b = new QPushButton(text, bar);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setMinimumWidth(70);
    return b;
  };
  btnPrev = button("btnPrev", QString::fromUtf8("\u25C0"), "Ga naar vorig object");
  btnPrev->setMinimumWidth(36);
  btnPrint = button("btnPrint", "Print", "Print object");
  btnPreview = button("btnPreview", "Preview", "Printpreview object");
  btnDesigner = button("btnDesigner", "Ontwerp", "Print ontwerper");
  btnDelete = button("btnDelete", "Verwijder", "Verwijder");
  btnNext = button("btnNext", QString::fromUtf8("\u25B6"), "Ga naar volgend object");
  btnNext->setMinimumWidth(36);
  row->addWidget(btnPrev);
  row->addSpacing(12);
  for (QPushButton* b : {btnPrint, btnPreview, btnDesigner, btnDelete}) row->addWidget(b);
  row->addStretch();
  row->addWidget(btnNext);
  return bar;
}

// Makes a read-only field bound to `field` of `ds`. RefreshFields fills it, and its object name
// "dbedt" + field lets tests find it.
QLineEdit* TfrmWozDet::NewField(TDataSet* ds, const std::string& field) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromStdString("dbedt" + field));
  edit->setReadOnly(true);
  // Read-only fields look like the window, not like something to type in.
  QPalette p = edit->palette();
  p.setColor(QPalette::Base, p.color(QPalette::Button));
  edit->setPalette(p);
  bindings_.push_back({edit, ds, field});
  return edit;
}

QLineEdit* TfrmWozDet::AddField(QGridLayout* grid, int row, int column, const QString& caption,
                                TDataSet* ds, const std::string& field) {
  auto* label = new QLabel(caption);
  QLineEdit* edit = NewField(ds, field);
  grid->addWidget(label, row, column);
  grid->addWidget(edit, row, column + 1);
  label->setBuddy(edit);
  return edit;
}

// The first binding of that field name. The bound names of the object and the advert are all
// distinct, so a name finds one field.
QLineEdit* TfrmWozDet::Field(const std::string& field) const {
  for (const Binding& b : bindings_)
    if (b.field == field) return b.edit;
  return nullptr;
}

QWidget* TfrmWozDet::CreateObjectGroup() {
  auto* holder = new QWidget(this);
  holder->setFixedHeight(178);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);

  auto* group = new QGroupBox("Object basis informatie", holder);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->setSpacing(3);
  groupLayout->setContentsMargins(8, 4, 8, 4);
  auto* woz = new QHBoxLayout;
  woz->addWidget(new QLabel("WOZ Administratie Object nr:"));
  dbedtObjId = new QLineEdit;
  dbedtObjId->setObjectName("dbedtObjId");
  dbedtObjId->setToolTip("WOZ Objectnummer");
  dbedtObjId->setMinimumWidth(150);
  woz->addWidget(dbedtObjId, 1);
  btnMorObjNr = new QPushButton("Extra nummers...");
  btnMorObjNr->setObjectName("btnMorObjNr");
  woz->addWidget(btnMorObjNr);
  groupLayout->addLayout(woz);
  // The object number is bound like the other fields but stays editable. textEdited fires only on
  // typing, not on setText, so a refresh never writes back.
  bindings_.push_back({dbedtObjId, d_.tbladdinfo, "WOZ_ObjectId"});
  connect(dbedtObjId, &QLineEdit::textEdited, this, &TfrmWozDet::dbedtObjIdEdited);

  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(3);
  auto* address = new QLabel("Object Adres:");
  QFont f = address->font();
  f.setBold(true);
  f.setUnderline(true);
  address->setFont(f);
  grid->addWidget(address, 0, 0);
  // "&&" shows a single ampersand, because one "&" would mark a shortcut letter.
  AddField(grid, 1, 0, "Straat && nr:", d_.tbladdinfo, "Street_nr");
  AddField(grid, 2, 0, "Postcode:", d_.tbladdinfo, "ZipCode");
  AddField(grid, 3, 0, "Plaats:", d_.tbladdinfo, "Place");
  AddField(grid, 0, 3, "Object sector:", d_.tbladdinfo, "Sectie");
  AddField(grid, 1, 3, "Voor het eerst gevonden:", d_.tbladdinfo, "First_Retrieved");
  AddField(grid, 2, 3, "Voor het laatst gevonden:", d_.tbladdinfo, "Last_Found_on");
  AddField(grid, 3, 3, "Laatste wijziging op:", d_.tbladdinfo, "Changed_On");
  AddField(grid, 4, 3, "Verkocht op:", d_.tbladdinfo, "Sold_On");
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(4, 2);
  grid->setColumnMinimumWidth(2, 16);
  groupLayout->addLayout(grid);
  row->addWidget(group, 1);

  auto* priceGroup = new QGroupBox("Prijsontwikkeling", holder);
  priceGroup->setFixedWidth(159);
  auto* priceLayout = new QVBoxLayout(priceGroup);
  priceLayout->setContentsMargins(2, 2, 2, 2);
  chart = new PriceChartPane(priceGroup);
  priceLayout->addWidget(chart);
  row->addWidget(priceGroup);
  return holder;
}

QWidget* TfrmWozDet::CreateAdvertPage() {
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(2, 2, 2, 2);

  auto* all = new QGroupBox("Alle advertenties", page);
  all->setFixedWidth(209);
  auto* allLayout = new QVBoxLayout(all);
  allLayout->setContentsMargins(2, 2, 2, 2);
  tvPriceGridDet = new QTableView(all);
  tvPriceGridDet->setObjectName("tvPriceGridDet");
  advModel_ = new RecordListModel(
      *d_.qryIOZ, {{"Bron", "Site", 52}, {"Datum", "Retrieved_on", 72}, {"Prijs", "Price", 60}},
      this);
  tvPriceGridDet->setModel(advModel_);
  tvPriceGridDet->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvPriceGridDet->setSelectionMode(QAbstractItemView::SingleSelection);
  tvPriceGridDet->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvPriceGridDet->verticalHeader()->hide();
  tvPriceGridDet->verticalHeader()->setDefaultSectionSize(20);
  tvPriceGridDet->setAlternatingRowColors(true);
  // Three columns in the narrow group: a date must show in full.
  QFont small = tvPriceGridDet->font();
  small.setPointSize(8);
  tvPriceGridDet->setFont(small);
  tvPriceGridDet->horizontalHeader()->setStretchLastSection(true);
  for (int i = 0; i < advModel_->columnCount(); ++i)
    tvPriceGridDet->setColumnWidth(i, advModel_->Columns()[size_t(i)].width);
  // The grid's row follows the person's choice. RefreshAdverts sets the row itself under loading_,
  // and this check keeps that from counting as a choice.
  connect(tvPriceGridDet->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (!loading_ && current.isValid()) AdvertChosen(current.row());
          });
  allLayout->addWidget(tvPriceGridDet);
  row->addWidget(all);

  auto* details = new QGroupBox("Advertentie details", page);
  details->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(details, &QWidget::customContextMenuRequested, this, [this, details](const QPoint& at) {
    QMenu menu(this);
    menu.setObjectName("popAdv");
    // The only item of the details group's context menu: deleting the advert shown.
    menu.addAction("Verwijder Advertentie", this, &TfrmWozDet::DeleteAdvertClick);
    menu.exec(details->mapToGlobal(at));
  });
  auto* detailsLayout = new QVBoxLayout(details);
  detailsLayout->setContentsMargins(4, 4, 4, 4);
  auto* fields = new QGridLayout;
  fields->setVerticalSpacing(2);
  AddField(fields, 0, 0, "Bron:", d_.qryIOZ, "Site");
  AddField(fields, 1, 0, "Datum advertentie:", d_.qryIOZ, "Retrieved_on");
  AddField(fields, 2, 0, "Prijs vermeld in advertentie:", d_.qryIOZ, "Price");
  AddField(fields, 3, 0, "Type volgens advertentie:", d_.qryIOZ, "Type");
  AddField(fields, 4, 0, "Foto's aanwezig in advertentie:", d_.qryIOZ, "Picture");
  fields->addWidget(new QLabel("(unit) (kk) zoals vermeld in advertentie:"), 5, 0);
  auto* unitKk = new QHBoxLayout;
  // Unit and KK share one row, as two bound fields next to each other.
  for (const char* name : {"Unit", "KK"}) unitKk->addWidget(NewField(d_.qryIOZ, name));
  fields->addLayout(unitKk, 5, 1);
  fields->setColumnStretch(1, 1);
  detailsLayout->addLayout(fields);

  cxPage = new QTabWidget(details);
  cxPage->setObjectName("cxPage");
  // Five tabs need more room than the page has at the design width.
  cxPage->setUsesScrollButtons(true);
  cxPage->setElideMode(Qt::ElideNone);
  dbText = new QPlainTextEdit;
  dbText->setObjectName("dbText");
  dbText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // textChanged fires for setPlainText as well; dbTextChanged ignores those calls through
  // loading_.
  connect(dbText, &QPlainTextEdit::textChanged, this, &TfrmWozDet::dbTextChanged);
  cxPage->addTab(dbText, "Tekst");

  auto* fotos = new QWidget;
  auto* fotosLayout = new QVBoxLayout(fotos);
  fotosLayout->setContentsMargins(0, 0, 0, 0);
  fotosLayout->setSpacing(0);
  auto* hint = new QLabel("Dubbelklik op een foto om het originale formaat te zien");
  QFont bold = hint->font();
  bold.setBold(true);
  hint->setFont(bold);
  hint->setFixedHeight(17);
  // The hint may be cut short on a narrow page; it must not widen the window.
  hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  fotosLayout->addWidget(hint);
  cxGridFotoDetVw =
      NewCardView(fotos, "cxGridFotoDetVw", QSize(129, 115), QSize(121, 107), false, true);
  fotosLayout->addWidget(cxGridFotoDetVw);
  connect(cxGridFotoDetVw, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OpenPicture(cxGridFotoDetVw->row(item)); });
  connect(cxGridFotoDetVw, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowPictureMenu(cxGridFotoDetVw, at, true); });
  cxPage->addTab(fotos, "Foto's");

  tvPropGrid = new QTreeWidget;
  tvPropGrid->setObjectName("tvPropGrid");
  tvPropGrid->setHeaderLabels({"Item", "Waarde"});
  tvPropGrid->setColumnWidth(0, 180);
  tvPropGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvPropGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvPropGrid->setRootIsDecorated(false);
  tvPropGrid->setItemsExpandable(false);
  cxPage->addTab(tvPropGrid, "Kenmerken");
  cxPage->addTab(new QWidget, "Makelaar");
  cxPage->addTab(new QWidget, "Kopie webpagina");
  detailsLayout->addWidget(cxPage, 1);
  row->addWidget(details, 1);

  auto* allPictures = new QGroupBox("Alle foto's", page);
  allPictures->setFixedWidth(156);
  auto* allPicturesLayout = new QVBoxLayout(allPictures);
  allPicturesLayout->setContentsMargins(2, 2, 2, 2);
  cxImgGridDBLV =
      NewCardView(allPictures, "cxImgGridDBLV", QSize(136, 96), QSize(128, 68), true, false);
  allPicturesLayout->addWidget(cxImgGridDBLV);
  connect(cxImgGridDBLV, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OpenObjectPicture(cxImgGridDBLV->row(item)); });
  connect(cxImgGridDBLV, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowPictureMenu(cxImgGridDBLV, at, false); });
  row->addWidget(allPictures);
  return page;
}

// The grid, its model and the two buttons come back through the reference arguments, so each page
// fills its own members. These grids can be edited, unlike the advert grid.
QWidget* TfrmWozDet::CreateGridPage(QTableView*& grid, RecordListModel*& model, TDataSet* ds,
                                    const std::vector<RecordColumn>& columns, QPushButton*& btnNew,
                                    QPushButton*& btnSave, const char* gridName) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  grid = new QTableView(page);
  grid->setObjectName(gridName);
  model = new RecordListModel(*ds, columns, this);
  grid->setModel(model);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->verticalHeader()->hide();
  grid->setAlternatingRowColors(true);
  grid->setWordWrap(true);
  grid->horizontalHeader()->setStretchLastSection(true);
  // Rows grow with their text.
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  for (size_t i = 0; i < columns.size(); ++i) grid->setColumnWidth(int(i), columns[i].width);
  layout->addWidget(grid, 1);
  auto* buttons = new QHBoxLayout;
  btnNew = new QPushButton("Nieuw", page);
  btnSave = new QPushButton("Bewaar", page);
  buttons->addWidget(btnNew);
  buttons->addWidget(btnSave);
  buttons->addStretch();
  layout->addLayout(buttons);
  return page;
}

void TfrmWozDet::ReadStoredPosition() {
  platform::RegistryStore reg;
  // Without the key the window keeps the centred design geometry.
  if (!reg.OpenKey(host_.SettingsKey() + "\\IOZDet", true)) return;
  QRect g = geometry();
  auto read = [&reg](const char* name, auto set) {
    try {
      set(reg.ReadInteger(name));
    } catch (...) {
      // A value that is missing or unreadable keeps the design value.
    }
  };
  // Top and Left move the rectangle without changing its size, and Width and Height keep its
  // top-left corner, so the four values do not disturb each other.
  read("Top", [&g](int v) { g.moveTop(v); });
  read("Left", [&g](int v) { g.moveLeft(v); });
  read("Width", [&g](int v) { g.setWidth(v); });
  read("Height", [&g](int v) { g.setHeight(v); });
  move(g.topLeft());
  resize(g.size());
}

void TfrmWozDet::Listen() {
  // Each listener does nothing while loading_ is set, so the changes a refresh causes by moving a
  // data set do not start another refresh.
  d_.tbladdinfo->AddDataChangeListener(this, [this](TDataSet&) {
    if (!loading_) RefreshFields(d_.tbladdinfo);
  });
  d_.qryIOZ->AddDataChangeListener(this, [this](TDataSet&) {
    if (!loading_) RefreshAdverts();
  });
  d_.qryImg->AddDataChangeListener(this, [this](TDataSet&) {
    if (!loading_) RefreshPictures();
  });
  d_.qryAllImg->AddDataChangeListener(this, [this](TDataSet&) {
    if (!loading_) RefreshAllPictures();
  });
  d_.qryProp->AddDataChangeListener(this, [this](TDataSet&) {
    if (!loading_) RefreshProperties();
  });
  d_.tblAddObj->AddDataChangeListener(this, [this](TDataSet&) {
    // The two grids reload their models under their own guard, since the reload itself reads the
    // data set.
    if (loading_) return;
    Loading guard(loading_);
    objNrModel_->Reload();
  });
  d_.tblAddPrice->AddDataChangeListener(this, [this](TDataSet&) {
    if (loading_) return;
    Loading guard(loading_);
    priceModel_->Reload();
  });
}

void TfrmWozDet::RefreshAll() {
  RefreshFields(d_.tbladdinfo);
  RefreshAdverts();
  RefreshPictures();
  RefreshAllPictures();
  RefreshProperties();
  RefreshChart();
  // The earlier routines take their own guards; this one covers only the two model reloads.
  Loading guard(loading_);
  objNrModel_->Reload();
  priceModel_->Reload();
}

void TfrmWozDet::RefreshFields(TDataSet* ds) {
  Loading guard(loading_);
  // The object's fields only while tbladdinfo stands on it: an object the
  // table lacks shows empty fields rather than another object's.
  const bool has = HasRows(ds) && !(ds->Eof() && ds->Bof());
  for (const Binding& b : bindings_) {
    if (b.ds != ds) continue;
    TField* field = has ? ds->FindField(b.field) : nullptr;
    // A field the data set lacks, or no current record, shows an empty text.
    const QString text = field ? FieldText(*field) : QString();
    // Typing in the field changes the record; setting the same text again
    // would move the cursor under the person's hands.
    if (b.edit->text() != text) b.edit->setText(text);
  }
  // The advert's text goes to the text page, which is not among the bindings.
  if (ds == d_.qryIOZ) {
    TField* text = has ? ds->FindField("Text") : nullptr;
    const QString value = text ? EngineText(text->AsString()) : QString();
    if (dbText->toPlainText() != value) dbText->setPlainText(value);
  }
}

void TfrmWozDet::RefreshAdverts() {
  Loading guard(loading_);
  // While the advert has an unsaved edit or insert the grid keeps its rows as they are.
  if (!Pending(d_.qryIOZ)) advModel_->Reload();
  // The data set's current record decides which grid row is selected, not the other way round.
  const int row = advModel_->CurrentRow();
  if (row >= 0)
    tvPriceGridDet->selectionModel()->setCurrentIndex(
        advModel_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  RefreshFields(d_.qryIOZ);
}

void TfrmWozDet::AdvertChosen(int row) {
  {
    Loading guard(loading_);
    // Grid rows count from 0 and records from 1: choosing row 2 moves qryIOZ to record 3, and no
    // move is made when it already stands there.
    if (int(d_.qryIOZ->RecNo()) - 1 != row) {
      d_.qryIOZ->DisableControls();
      d_.qryIOZ->SetRecNo(uint32_t(row) + 1);
      d_.qryIOZ->EnableControls();
    }
    // Reloads the chosen advert's pictures and property lines, inside the guard so their listeners
    // stay quiet; the panes are read once below.
    host_.GetAdvDetails();
  }
  RefreshFields(d_.qryIOZ);
  RefreshPictures();
  RefreshProperties();
}

void TfrmWozDet::RefreshPictures() {
  Loading guard(loading_);
  cxGridFotoDetVw->clear();
  TQuery* q = d_.qryImg;
  if (!HasRows(q)) return;
  // The walk moves qryImg, so the record it stood on is noted and taken back afterwards; RecNo 0
  // is no record.
  const uint32_t at = q->RecNo();
  q->DisableControls();
  for (q->First(); !q->Eof(); q->Next()) {
    auto* item = new QListWidgetItem(cxGridFotoDetVw);
    TField* picture = q->FindField("Picture");
    const QByteArray bytes =
        picture && !picture->IsNull() ? Bytes(picture->AsBytes()) : QByteArray();
    // Decoded at the card's picture box of 121x107.
    item->setData(Qt::DecorationRole, Thumbnail(bytes, QSize(121, 107)));
    item->setData(kBytesRole, bytes);
    if (TField* id = q->FindField("id")) item->setData(kIdRole, qlonglong(id->AsLargeInt()));
  }
  if (at > 0) q->SetRecNo(at);
  q->EnableControls();
  // Record `at` is row at - 1; with no record this is -1, which leaves no row current.
  cxGridFotoDetVw->setCurrentRow(int(at) - 1);
}

void TfrmWozDet::RefreshAllPictures() {
  Loading guard(loading_);
  cxImgGridDBLV->clear();
  TQuery* q = d_.qryAllImg;
  if (!HasRows(q)) return;
  q->DisableControls();
  for (q->First(); !q->Eof(); q->Next()) {
    auto* item = new QListWidgetItem(cxImgGridDBLV);
    // This data set's field names are in lower case, unlike qryImg's.
    TField* picture = q->FindField("picture");
    const QByteArray bytes =
        picture && !picture->IsNull() ? Bytes(picture->AsBytes()) : QByteArray();
    item->setText(EngineText(q->FieldByName("site").AsString()));
    item->setData(Qt::DecorationRole, Thumbnail(bytes, QSize(128, 68)));
    item->setData(kBytesRole, bytes);
    item->setData(kIdRole, qlonglong(q->FieldByName("id").AsLargeInt()));
    item->setData(kAdvertRole, qlonglong(q->FieldByName("ioz_txt_id").AsLargeInt()));
  }
  // The walk leaves qryAllImg on its first row rather than where it stood.
  q->First();
  q->EnableControls();
}

void TfrmWozDet::RefreshProperties() {
  Loading guard(loading_);
  tvPropGrid->clear();
  TQuery* q = d_.qryProp;
  if (!HasRows(q)) return;
  // Grouped by their header, groups sorted and always open; the lines keep
  // their own order within a group.
  std::map<QString, QTreeWidgetItem*, bool (*)(const QString&, const QString&)> groups(
      [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  std::vector<std::pair<QString, QStringList>> lines;
  const uint32_t at = q->RecNo();
  q->DisableControls();
  for (q->First(); !q->Eof(); q->Next())
    lines.push_back({EngineText(q->FieldByName("Header").AsString()),
                     {EngineText(q->FieldByName("Item").AsString()),
                      EngineText(q->FieldByName("Value").AsString())}});
  // The lines are read completely first and the position is taken back before any tree item is
  // made.
  if (at > 0) q->SetRecNo(at);
  q->EnableControls();
  for (const auto& [header, line] : lines) groups.emplace(header, nullptr);
  QFont bold = tvPropGrid->font();
  bold.setBold(true);
  // The map keeps its keys sorted, so the group rows appear in alphabetical order.
  for (auto& [header, item] : groups) {
    item = new QTreeWidgetItem(tvPropGrid, {"Sectie : " + header});
    item->setFirstColumnSpanned(true);
    item->setFont(0, bold);
    item->setBackground(0, QColor(0xe8, 0xee, 0xf7));
  }
  // Each line goes under its group in the order the data set gave it.
  for (const auto& [header, line] : lines) new QTreeWidgetItem(groups[header], line);
  tvPropGrid->expandAll();
}

void TfrmWozDet::RefreshChart() {
  chart->SetPoints(host_.PricePoints());
}

void TfrmWozDet::dbTextChanged() {
  if (loading_ || !HasRows(d_.qryIOZ)) return;
  Loading guard(loading_);
  // The first change puts the advert into edit; later changes only set the field.
  if (d_.qryIOZ->State() == DataSetState::kBrowse) d_.qryIOZ->Edit();
  // The plain text is converted back to the engine's bytes before it is stored.
  d_.qryIOZ->FieldByName("Text").SetAsString(EngineBytes(dbText->toPlainText()));
}

void TfrmWozDet::dbedtObjIdEdited(const QString& text) {
  // With no object there is no record to write to, and the typed text stays in the field only.
  if (!HasRows(d_.tbladdinfo)) return;
  Loading guard(loading_);
  if (d_.tbladdinfo->State() == DataSetState::kBrowse) d_.tbladdinfo->Edit();
  TField& field = d_.tbladdinfo->FieldByName("WOZ_ObjectId");
  // An emptied field stores null, not an empty text.
  if (text.isEmpty())
    field.Clear();
  else
    field.SetAsString(EngineBytes(text));
}

void TfrmWozDet::CheckSaveChanges() {
  // Only the object and its advert decide; pending extra numbers and sale
  // rows wait for their own "Bewaar".
  if (!Pending(d_.tbladdinfo) && !Pending(d_.qryIOZ)) return;
  // One answer applies to every pending data set, including extra numbers and sale rows waiting
  // for their own "Bewaar".
  const bool save = TfrmAsk::Ask(this) == QDialog::Accepted;
  TDataSet* sets[] = {d_.tbladdinfo, d_.qryIOZ, d_.tblAddObj, d_.tblAddPrice};
  bool saved = false;
  Loading guard(loading_);
  for (TDataSet* ds : sets) {
    if (!Pending(ds)) continue;
    if (save) {
      ds->Post();
      saved = true;
    } else {
      ds->Cancel();
    }
  }
  if (saved) {
    // After posting, the advert list and the host's object list are read again, since a saved
    // change can alter what they show.
    d_.qryIOZ->Refresh();
    host_.RefreshObjects();
  }
  // Read again whether saved or cancelled, so a cancel shows the stored values again.
  RefreshFields(d_.tbladdinfo);
  RefreshFields(d_.qryIOZ);
  objNrModel_->Reload();
  priceModel_->Reload();
}

void TfrmWozDet::btnPrevClick() {
  {
    // Every pane is read once below, not once per data set reopened.
    Loading guard(loading_);
    // At either end of the list StepObject leaves the focus where it is, and the same object's
    // data is read again.
    host_.StepObject(-1);
    host_.GetMasterDetails(false);
  }
  RefreshAll();
}

void TfrmWozDet::btnNextClick() {
  {
    // Every pane is read once below, not once per data set reopened.
    Loading guard(loading_);
    host_.StepObject(+1);
    host_.GetMasterDetails(false);
  }
  RefreshAll();
}

void TfrmWozDet::DeleteObjectRow() {
  TTable* t = d_.tbladdinfo;
  // Needs both the object row and the list's current object to compare their keys.
  if (!HasRows(t) || !HasRows(d_.qryObj)) return;
  // tbladdinfo may stand on another object when this one has no row of its
  // own: only the object the list shows is deleted.
  const std::string key = d_.qryObj->FieldByName("Key").AsString();
  if (QString::fromStdString(t->FieldByName("Key").AsString())
          .compare(QString::fromStdString(key), Qt::CaseInsensitive) != 0)
    return;
  for (TTable* detail : {d_.tblAddObj, d_.tblAddPrice}) {
    // A pending insert or edit is cancelled first, so only stored rows are left to delete.
    if (Pending(detail)) detail->Cancel();
    // Deleting from the first row until none remain removes every row, whatever the data set's
    // position does after each delete.
    while (!detail->IsEmpty()) {
      detail->First();
      detail->Delete();
    }
  }
  t->Delete();
}

// Brings the host's data sets and the panes back to what the database holds after a rollback.
void TfrmWozDet::ReloadAfterFailure() {
  try {
    host_.RefreshObjects();
    host_.GetMasterDetails(false);
    // qryAllImg is reopened only if it was open, so a closed window does not start reading it
    // again.
    if (d_.qryAllImg->Active()) {
      d_.qryAllImg->Close();
      d_.qryAllImg->Open();
    }
  } catch (...) {
    // The first error is the one to report.
  }
  // Runs even when reading again failed, so the panes match whatever the data sets now hold.
  RefreshAll();
}

void TfrmWozDet::btnDeleteClick() {
  if (!host_.DetailPrompts().Confirm(
          "Zeker weten dat u dit object uit de database wilt verwijderen?"))
    return;
  Database& db = host_.DetailDatabase();
  // All of the object goes or none of it: a failure half way must not
  // leave an object with some of its adverts, or pictures of none.
  {
    Loading guard(loading_);
    db.StartTransaction();
    try {
      // Every advert of the object is deleted before the object row, inside the same transaction.
      while (!d_.qryIOZ->IsEmpty()) {
        d_.qryIOZ->First();
        d_.qryIOZ->Delete();
      }
      DeleteObjectRow();
      db.Commit();
    } catch (...) {
      db.Rollback();
      ReloadAfterFailure();
      // The error goes on to the caller once the rollback and the reload are done.
      throw;
    }
  }
  host_.RefreshObjects();
  // The object is gone, so the window ends; done() then finds nothing to save.
  accept();
}

void TfrmWozDet::DeleteAdvertClick() {
  if (!HasRows(d_.qryIOZ)) return;
  if (!host_.DetailPrompts().Confirm(
          "Zeker weten dat u deze advertentie uit de database wilt verwijderen?"))
    return;
  Database& db = host_.DetailDatabase();
  bool last = false;
  {
    Loading guard(loading_);
    db.StartTransaction();
    try {
      d_.qryIOZ->Delete();
      // The last advert of an object takes the object row with it, and the window closes.
      last = d_.qryIOZ->IsEmpty();
      if (last) DeleteObjectRow();
      db.Commit();
    } catch (...) {
      db.Rollback();
      ReloadAfterFailure();
      throw;
    }
  }
  if (last) {
    host_.RefreshObjects();
    accept();
    return;
  }
  // The remaining adverts, their pictures and the object's price history.
  {
    Loading guard(loading_);
    // Reads the object's data again, since the deleted advert's pictures and price leave the
    // remaining panes.
    host_.GetMasterDetails(false);
    d_.qryAllImg->Close();
    d_.qryAllImg->Open();
  }
  RefreshAll();
}

// Swaps the picture bytes of the chosen row and the first row in IOZ_img. The rows keep their ids
// and order; only their pictures trade places.
void TfrmWozDet::MovePictureToFirst(int row) {
  TQuery* q = d_.qryImg;
  // Grid row r is record r + 1; a row the query cannot reach changes nothing.
  if (!HasRows(q) || row < 0 || !q->SetRecNo(uint32_t(row) + 1)) return;
  const int64_t focusedId = q->FieldByName("id").AsLargeInt();
  std::vector<uint8_t> a = q->FieldByName("Picture").AsBytes();
  q->First();
  const int64_t firstId = q->FieldByName("id").AsLargeInt();
  std::vector<uint8_t> b = q->FieldByName("Picture").AsBytes();

  TTable* t = d_.tblImg;
  Database& db = host_.DetailDatabase();
  // The two rows change together or not at all.
  db.StartTransaction();
  try {
    // The first row gets the chosen picture (a) and the chosen row gets the first one (b). A row
    // whose id tblImg cannot find is skipped.
    for (const auto& [id, bytes] : {std::pair{firstId, &a}, std::pair{focusedId, &b}}) {
      if (!t->FindKey({std::to_string(id)})) continue;
      t->Edit();
      try {
        t->FieldByName("Picture").SetAsBytes(*bytes);
        t->Post();
      } catch (...) {
        // The edit is cancelled before the error goes on, so tblImg is not left in edit for the
        // rollback.
        t->Cancel();
        throw;
      }
    }
    db.Commit(true);
  } catch (...) {
    db.Rollback();
    // Reads tblImg again after the rollback, so it shows the stored rows.
    t->Refresh();
    throw;
  }
  Loading guard(loading_);
  q->Refresh();
  q->First();
  // The moved picture is now the first, and the picture window starts from it.
  host_.DetailImgPos() = 1;
  d_.qryAllImg->Close();
  // Reopened so that the object's picture column shows the new order as well.
  d_.qryAllImg->Open();
  RefreshPictures();
  RefreshAllPictures();
}

void TfrmWozDet::btnNewObjNrClick() {
  Loading guard(loading_);
  // The new row shows as the last one in the model, and the grid's current row moves to it.
  d_.tblAddObj->Insert();
  objNrModel_->Reload();
  cxGridAddobjDBTV->setCurrentIndex(objNrModel_->index(objNrModel_->rowCount() - 1, 0));
}

void TfrmWozDet::btnSaveObjNrClick() {
  Loading guard(loading_);
  // Posts only a pending insert or edit; otherwise this just reads the grid again.
  if (Pending(d_.tblAddObj)) d_.tblAddObj->Post();
  objNrModel_->Reload();
}

void TfrmWozDet::btnNewPriceClick() {
  Loading guard(loading_);
  d_.tblAddPrice->Insert();
  priceModel_->Reload();
  cxGridPriceTV->setCurrentIndex(priceModel_->index(priceModel_->rowCount() - 1, 0));
}

void TfrmWozDet::btnSavePriceClick() {
  Loading guard(loading_);
  if (Pending(d_.tblAddPrice)) d_.tblAddPrice->Post();
  priceModel_->Reload();
}

void TfrmWozDet::OpenPicture(int row) {
  TQuery* q = d_.qryImg;
  if (!HasRows(q) || row < 0) return;
  {
    Loading guard(loading_);
    q->DisableControls();
    // Grid row r is record r + 1; the picture window shows qryImg's current record.
    q->SetRecNo(uint32_t(row) + 1);
    q->EnableControls();
  }
  // The picture window counts from the picture it opens on.
  host_.DetailImgPos() = row + 1;
  host_.ShowPictureWindow();
  // The grid follows the record qryImg stands on after the picture window closes, which may differ
  // from the one opened.
  cxGridFotoDetVw->setCurrentRow(int(q->RecNo()) - 1);
}

void TfrmWozDet::OpenObjectPicture(int row) {
  QListWidgetItem* item = cxImgGridDBLV->item(row);
  if (!item || !HasRows(d_.qryIOZ)) return;
  // Ids are compared as decimal texts, as Locate and the item data hold them.
  const std::string advert = std::to_string(item->data(kAdvertRole).toLongLong());
  const std::string id = std::to_string(item->data(kIdRole).toLongLong());
  // The picture's advert becomes the current one, so the picture window
  // steps through that advert's pictures.
  {
    Loading guard(loading_);
    d_.qryIOZ->DisableControls();
    const bool found = d_.qryIOZ->Locate("Id", {advert});
    d_.qryIOZ->EnableControls();
    // A picture whose advert is no longer in qryIOZ opens nothing.
    if (!found) return;
    host_.GetAdvDetails();
  }
  RefreshAdverts();
  RefreshPictures();
  RefreshProperties();
  TQuery* q = d_.qryImg;
  // Looks for the same picture by id among the now current advert's pictures; without a match the
  // first picture opens.
  for (int i = 0; i < cxGridFotoDetVw->count(); ++i)
    if (std::to_string(cxGridFotoDetVw->item(i)->data(kIdRole).toLongLong()) == id) {
      OpenPicture(i);
      return;
    }
  if (HasRows(q)) OpenPicture(0);
}

void TfrmWozDet::ShowPictureMenu(QListWidget* list, const QPoint& at, bool withMove) {
  QListWidgetItem* item = list->itemAt(at);
  if (!item) return;
  const QByteArray bytes = item->data(kBytesRole).toByteArray();
  const int row = list->row(item);
  QMenu menu(this);
  // The bytes are copied into each action, so the menu does not depend on the item after it was
  // built.
  menu.addAction("Kopieer foto", this,
                 [bytes] { QApplication::clipboard()->setImage(QImage::fromData(bytes)); });
  menu.addAction("Foto opslaan...", this, [this, bytes] { SaveWithDialog(this, bytes); });
  // Moving to the first place applies to the current advert's pictures only, since
  // MovePictureToFirst works on qryImg's rows.
  if (withMove) {
    menu.addSeparator();
    menu.addAction("Verplaats naar eerste positie", this, [this, row] { MovePictureToFirst(row); });
  }
  menu.exec(list->viewport()->mapToGlobal(at));
}

void TfrmWozDet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // qryAllImg is opened at the first showing only: it stays open on later showings, and after
  // FormClose it stays closed.
  if (closed_ || d_.qryAllImg->Active()) return;
  {
    Loading guard(loading_);
    d_.qryAllImg->Open();
  }
  RefreshAllPictures();
  // Each first showing starts on the text page.
  cxPage->setCurrentIndex(0);
}

void TfrmWozDet::FormCloseQuery() {
  // Runs once per window, whichever way of closing comes first.
  if (closeQueried_) return;
  closeQueried_ = true;
  CheckSaveChanges();
  try {
    platform::RegistryStore reg;
    // The place and size are read back by ReadStoredPosition at the next opening.
    if (reg.OpenKey(host_.SettingsKey() + "\\IOZDet", true)) {
      reg.WriteInteger("Left", pos().x());
      reg.WriteInteger("Top", pos().y());
      reg.WriteInteger("Width", width());
      reg.WriteInteger("Height", height());
      reg.CloseKey();
    }
  } catch (const std::exception&) {
    // A place that cannot be stored is not worth an error at closing.
  }
}

void TfrmWozDet::FormClose() {
  if (closed_) return;
  closed_ = true;
  d_.qryAllImg->Close();
  try {
    platform::RegistryStore reg;
    const std::string key = host_.SettingsKey() + "\\IOZ\\cxPriceDet";
    // The old key is removed first, so no value of an earlier layout stays beside the new one.
    reg.DeleteKey(key);
    if (reg.OpenKey(key, true)) {
      const QByteArray state = tvPriceGridDet->horizontalHeader()->saveState();
      // The grid's header state is stored as bytes, and the constructor gives it back to
      // restoreState.
      reg.WriteBinary("PriceGridDet", std::vector<uint8_t>(state.begin(), state.end()));
      reg.CloseKey();
    }
  } catch (const std::exception&) {
  }
}

void TfrmWozDet::closeEvent(QCloseEvent* event) {
  // Closing the window's frame comes here; the flags make the second of the two paths do nothing.
  FormCloseQuery();
  FormClose();
  QDialog::closeEvent(event);
}

void TfrmWozDet::done(int result) {
  // "Sluiten", a delete and Escape end here without a close event.
  FormCloseQuery();
  FormClose();
  QDialog::done(result);
}

}  // namespace kv::views
