/*
 * The export settings dialog, built in code. FormCreate loads the stored choices into the controls
 * through a RegistryStore that SaveSet later writes back with. FormShow updates the object count
 * and centres the window on each showing, and Settings hands the choices to the export. The naming
 * items are reordered by a drag that the event filter on the list's viewport runs itself. A press
 * records OldPoint and AllowDrag, a move past the threshold starts the drag (StartDrag), each move
 * sets the cursor (DragOver), and the release moves the item (DragDrop) and resets the state
 * (EndDrag).
 */
#include "views/export_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include "platform/registry_store.h"
#include "views/record_list_model.h"

namespace kv::views {

namespace {

// The designed texts and order of the naming items. Their texts hold the words PictureFileName
// looks for, and they are the keys of the "pn_" values, so a stored order must have exactly this
// count of four.
const char* const kNamingItems[] = {"Uniek nummer", "WOZ Object nr", "Plaats", "Straat"};

// A list as one text, the way the settings have always kept it: items
// joined by commas, an item with a blank, comma, quote or control
// character in double quotes with its quotes doubled.
std::string CommaText(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) text += ',';
    const std::string& s = items[i];
    // An empty item is quoted so that it is stored as "" and comes back as an item. Example:
    // {"Uniek nummer", "Plaats"} becomes "Uniek nummer",Plaats with the first item in quotes,
    // because of its blank.
    bool quote = s.empty();
    for (char c : s)
      if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') quote = true;
    if (!quote) {
      text += s;
      continue;
    }
    text += '"';
    for (char c : s) {
      // A quote inside an item is doubled: a"b is written as "a""b".
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

// Reads such a text back. Outside quotes a blank ends an item as a comma
// does; a comma at the very end adds an empty item.
std::vector<std::string> ParseCommaText(const std::string& text) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = text.size();
  // Every byte up to and including the blank counts as a blank, control characters too.
  auto skipBlanks = [&] {
    while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string item;
    // A quoted item runs to its closing quote, and "" inside it gives one quote. Without a closing
    // quote the item takes the rest of the text.
    if (text[i] == '"') {
      for (++i; i < n; ++i) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          item += text[i];
        }
      }
    } else {
      while (i<n&& static_cast<unsigned char>(text[i])> ' ' && text[i] != ',') item += text[i++];
    }
    items.push_back(item);
    skipBlanks();
    if (i < n && text[i] == ',') {
      ++i;
      // Example: "a," gives {"a", ""}, while "a" alone gives {"a"}.
      if (i == n) items.emplace_back();
      skipBlanks();
    }
  }
  return items;
}

// Builds a titled group of radio buttons whose ids are their positions in `items`, so checkedId()
// is the chosen index. The group box and the button group get the same object name.
QButtonGroup* RadioGroup(QWidget* parent, QVBoxLayout* layout, const QString& title,
                         const QStringList& items, const char* name) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(name);
  auto* boxLayout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(parent);
  group->setObjectName(name);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], box);
    group->addButton(button, i);
    boxLayout->addWidget(button);
  }
  // The first choice starts checked, so checkedId() is never -1 even when no stored value is
  // found.
  group->button(0)->setChecked(true);
  layout->addWidget(box);
  return group;
}

}  // namespace

TfrmIOZExport::TfrmIOZExport(const std::string& settingsKey, QWidget* parent)
    : QDialog(parent), settingsKey_(settingsKey) {
  setObjectName("frmIOZExport");
  setWindowTitle("Export instellingen");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

  auto* frame = new QGroupBox("Export instellingen", this);
  auto* layout = new QVBoxLayout(frame);
  lblExplain = new QLabel(frame);
  lblExplain->setObjectName("lblExplain");
  QFont bold = lblExplain->font();
  bold.setBold(true);
  lblExplain->setFont(bold);
  layout->addWidget(lblExplain);

  rdAdv = RadioGroup(frame, layout, "Advertentie export instellingen",
                     {"Exporteer alle advertenties van een object.",
                      "Exporteer alleen de advertenties van een object die voldoen aan "
                      "\"Eerste\" en/of \"Gewijzigd\" datum reeks.",
                      "XML: Exporteer geen advertenties. Alleen de objecten."},
                     "rdAdv");

  chkTxt = new QCheckBox("Exporteer Teksten", frame);
  chkTxt->setObjectName("chkTxt");
  chkImg = new QCheckBox("Exporteer foto's", frame);
  chkImg->setObjectName("chkImg");
  chkKenm = new QCheckBox("Exporteer kenmerken", frame);
  chkKenm->setObjectName("chkKenm");
  for (QCheckBox* c : {chkTxt, chkImg, chkKenm}) layout->addWidget(c);
  // Both check boxes decide whether the naming list can be used. The clicked signal comes only
  // from the person, so FormShow repeats the check.
  connect(chkImg, &QCheckBox::clicked, this, &TfrmIOZExport::chkImgClick);
  connect(chkKenm, &QCheckBox::clicked, this, &TfrmIOZExport::chkImgClick);

  layout->addWidget(new QLabel("Naamgeving foto en/of kenmerken", frame));
  chkBox = new QListWidget(frame);
  chkBox->setObjectName("chkBox");
  chkBox->setToolTip("Sleep de items in de volgorde zoals u ze wilt hebben");
  chkBox->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const char* text : kNamingItems) {
    auto* item = new QListWidgetItem(text, chkBox);
    // The items can be checked only. Reordering goes through the event filter, not through Qt's
    // own drag and drop.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  // The list is exactly four rows high (the count of kNamingItems), plus its frame and 4 pixels,
  // so all items show without scrolling.
  chkBox->setFixedHeight(chkBox->sizeHintForRow(0) * 4 + 2 * chkBox->frameWidth() + 4);
  // Mouse events of a list arrive at its viewport, so the filter is installed there.
  chkBox->viewport()->installEventFilter(this);
  layout->addWidget(chkBox);

  rdFormat = RadioGroup(frame, layout, "Export formaat",
                        {"Exporteer in CSV formaat.", "Exporteer in XML formaat"}, "rdFormat");

  btnCancel = new QPushButton("Annuleer", this);
  btnCancel->setObjectName("btnCancel");
  btnOk = new QPushButton("Exporteer", this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnOk);

  auto* outer = new QVBoxLayout(this);
  outer->addWidget(frame);
  outer->addLayout(buttons);
  // Runs after every control exists, since it sets them from the stored values.
  FormCreate();
}

TfrmIOZExport::~TfrmIOZExport() = default;

void TfrmIOZExport::FormCreate() {
  // Kept as a member so that SaveSet writes through the same store.
  RegEntries = std::make_unique<platform::RegistryStore>();
  auto& reg = *RegEntries;
  // Every value is read on its own: one that is missing or damaged keeps
  // the control as designed. Without the key every read fails the same way.
  reg.OpenKey(settingsKey_ + "\\IOZ\\export", true);
  try {
    // button() gives null for an id without a button, so a stored value outside 0 to 2 keeps the
    // designed choice.
    if (QAbstractButton* b = rdAdv->button(reg.ReadInteger("exp_adv"))) b->setChecked(true);
  } catch (...) {
  }
  for (auto [box, name] : {std::pair{chkImg, "exp_img"}, std::pair{chkTxt, "exp_txt"},
                           std::pair{chkKenm, "exp_ken"}}) {
    try {
      box->setChecked(reg.ReadBool(name));
    } catch (...) {
    }
  }
  std::vector<std::string> order;
  try {
    order = ParseCommaText(reg.ReadString("photoName"));
  } catch (...) {
  }
  // A stored order of another length belongs to another list of items.
  if (!order.empty() && int(order.size()) == chkBox->count()) {
    for (int i = 0; i < chkBox->count(); ++i) {
      // The stored texts replace the designed ones in their stored order. The check marks are
      // cleared here and set again by the loop below.
      chkBox->item(i)->setText(EngineText(order[size_t(i)]));
      chkBox->item(i)->setCheckState(Qt::Unchecked);
    }
  }
  // The first item that cannot be read ends the reading and checks the
  // first item instead, so at the first use "Uniek nummer" is on.
  for (int i = 0; i < chkBox->count(); ++i) {
    // Each item is read under its own text, e.g. "pn_Plaats". The "pn_pos_" value is read only to
    // require that it exists, because the order comes from "photoName".
    const std::string text = EngineBytes(chkBox->item(i)->text());
    try {
      const bool checked = reg.ReadBool("pn_" + text);
      reg.ReadInteger("pn_pos_" + text);
      chkBox->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    } catch (...) {
      // Items before the failing one keep what they read. Item 0 is the first item in the current
      // order, which after a stored reorder need not be "Uniek nummer".
      chkBox->item(0)->setCheckState(Qt::Checked);
      break;
    }
  }
}

void TfrmIOZExport::SaveSet() {
  auto& reg = *RegEntries;
  // Without the key nothing is written, and the stored values stay as they were.
  if (!reg.OpenKey(settingsKey_ + "\\IOZ\\export", true)) return;
  std::vector<std::string> texts;
  // The texts in the list's current order, so "photoName" records the order the person dragged;
  // "pn_pos_" stores each item's index in it.
  for (int i = 0; i < chkBox->count(); ++i) texts.push_back(EngineBytes(chkBox->item(i)->text()));
  reg.WriteString("photoName", CommaText(texts));
  reg.WriteInteger("exp_adv", rdAdv->checkedId());
  reg.WriteBool("exp_img", chkImg->isChecked());
  reg.WriteBool("exp_txt", chkTxt->isChecked());
  reg.WriteBool("exp_ken", chkKenm->isChecked());
  for (int i = 0; i < chkBox->count(); ++i) {
    reg.WriteBool("pn_" + texts[size_t(i)], chkBox->item(i)->checkState() == Qt::Checked);
    reg.WriteInteger("pn_pos_" + texts[size_t(i)], i);
  }
  reg.Flush();
}

TExportSettings TfrmIOZExport::Settings() const {
  TExportSettings s;
  // Only id 1 gives XML; any other id, including the default 0, gives CSV.
  s.format = rdFormat->checkedId() == 1 ? ExportFormat::kXml : ExportFormat::kCsv;
  // The index of the advert choice: 0 all adverts, 1 those within the date ranges, 2 none (objects
  // only).
  s.adverts = rdAdv->checkedId();
  s.texts = chkTxt->isChecked();
  s.pictures = chkImg->isChecked();
  s.properties = chkKenm->isChecked();
  for (int i = 0; i < chkBox->count(); ++i)
    if (chkBox->item(i)->checkState() == Qt::Checked)
      s.namingItems.push_back(EngineBytes(chkBox->item(i)->text()));
  return s;
}

void TfrmIOZExport::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmIOZExport::FormShow() {
  // Brings the list's enabled state in line with check boxes that FormCreate set, since setChecked
  // sends no clicked signal.
  chkImgClick();
  lblExplain->setText(QString("Uw selectie bevat : %1 objecten").arg(objectCount_));
  // The label's new text may change the dialog's size, so it is sized again before it is centred.
  adjustSize();
  if (QScreen* s = screen()) move(s->geometry().center() - rect().center());
}

void TfrmIOZExport::chkImgClick() {
  chkBox->setEnabled(chkImg->isChecked() || chkKenm->isChecked());
}

// Builds a style option for the item as the list draws it, and asks the style where the check
// indicator lies in it.
bool TfrmIOZExport::OnCheckBox(const QPoint& at) const {
  QListWidgetItem* item = chkBox->itemAt(at);
  if (!item) return false;
  QStyleOptionViewItem option;
  option.initFrom(chkBox);
  option.rect = chkBox->visualItemRect(item);
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  option.text = item->text();
  option.checkState = item->checkState();
  const QRect box =
      chkBox->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, chkBox);
  // The whole strip of the check box counts, as its margin is easily hit.
  return at.x() <= box.right() + 1;
}

void TfrmIOZExport::StartDrag(const QPoint& at) {
  // The item the person took hold of: where the button went down, since the
  // pointer may already have crossed into the next item.
  Q_UNUSED(at);
  // A press outside every item gives a negative index, and DragOver then refuses every drop.
  AItemIndex = chkBox->row(chkBox->itemAt(OldPoint));
  dragging_ = true;
}

bool TfrmIOZExport::DragOver(const QPoint& at) const {
  if (!dragging_ || AItemIndex < 0 || AItemIndex >= chkBox->count()) return false;
  QListWidgetItem* item = chkBox->itemAt(at);
  // The item under the pointer must exist and differ from the dragged one; the empty space and the
  // item itself take nothing.
  return item && chkBox->row(item) != AItemIndex;
}

void TfrmIOZExport::DragDrop(const QPoint& at) {
  // Example with A,B,C,D: dragging A (row 0) onto C gives B,C,A,D, after C, because the take
  // shifts C to row 1. Dragging D (row 3) onto B gives A,D,B,C, before B.
  const int to = chkBox->row(chkBox->itemAt(at));
  // The item keeps its check state; those between shift by one.
  QListWidgetItem* item = chkBox->takeItem(AItemIndex);
  chkBox->insertItem(to, item);
  chkBox->setCurrentRow(to);
}

void TfrmIOZExport::EndDrag() {
  dragging_ = false;
  AItemIndex = -1;
  // Gives the viewport back its normal cursor after the drag and forbidden cursors of the drag.
  chkBox->viewport()->unsetCursor();
}

bool TfrmIOZExport::eventFilter(QObject* watched, QEvent* event) {
  if (watched != chkBox->viewport()) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      // Only a left press beside the check box may start a drag, so clicking a check box only
      // toggles it.
      AllowDrag = e->button() == Qt::LeftButton && !OnCheckBox(e->position().toPoint());
      OldPoint = e->position().toPoint();
      // The press is passed on, so the list still selects and toggles as usual.
      return false;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      const QPoint at = e->position().toPoint();
      if (!dragging_) {
        if (!(e->buttons() & Qt::LeftButton) || !AllowDrag) return false;
        // The pointer must move more than 2 pixels sideways or more than the platform's drag
        // distance up or down before a drag starts; smaller moves stay an ordinary click.
        if (std::abs(at.x() - OldPoint.x()) <= 2 &&
            std::abs(at.y() - OldPoint.y()) <= QApplication::startDragDistance())
          return false;
        StartDrag(at);
      }
      chkBox->viewport()->setCursor(DragOver(at) ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
      return true;  // the list does not select along while an item is dragged
    }
    case QEvent::MouseButtonRelease: {
      if (!dragging_) return false;
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      if (DragOver(at)) DragDrop(at);
      EndDrag();
      // The release of a drag is kept from the list, so it is not taken as a click on the item
      // under the pointer.
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kv::views
