#include "reports/report_engine.h"

#include <QFileInfo>
#include <exception>
#include <unordered_map>

#include "reports/display_format.h"
#include "reports/memo_expression.h"
#include "reports/page_renderer.h"
#include "reports/report_error.h"
#include "reports/template_reader.h"

namespace kv::reports {
namespace {

// Stand-ins for the page numbers while the pages are laid out; replaced
// once the number of pages is known. They come from the private use area,
// and are taken out of field values, so no data can forge them.
const QChar kPageMark(0xE000);
const QChar kTotalPagesMark(0xE001);

// A data band with what belongs to it.
struct Node {
  const Band* band = nullptr;
  int level = 0;
  DataLink* link = nullptr;
  const Band* header = nullptr;
  const Band* footer = nullptr;
  std::vector<const Band*> groupHeaders;  // outermost first
  std::vector<const Band*> groupFooters;  // innermost first
  std::vector<std::unique_ptr<Node>> children;
};

// A band's objects evaluated for the current rows, relative to the band.
struct FilledBand {
  double height = 0;
  std::vector<PreparedObject> objects;
};

class Preparer {
 public:
  Preparer(const ReportTemplate& t, const ReportEngine& engine, QDateTime now)
      : t_(t), engine_(engine), now_(std::move(now)) {}

  std::vector<PreparedPage> Run() {
    CheckNames();
    BuildTree();
    for (const auto& node : root_.children) node->link->First();
    StartPage(true);
    for (const auto& node : root_.children) RunNode(*node);
    if (summary_) Place(Fill(*summary_));
    EndPage();
    ResolvePageNumbers();
    return std::move(pages_);
  }

 private:
  // Every link and field the template names exists, so a misspelt name is
  // told before anything is printed.
  void CheckNames() {
    for (const Band& b : t_.bands) {
      if (!b.link.isEmpty() && !engine_.FindDataLink(b.link))
        throw ReportError(
            QString("Gegevensbron \"%1\" bestaat niet (band %2)").arg(b.link, b.name));
      CheckText(b.condition, b.name);
      for (const ReportObject& o : b.objects) {
        CheckText(o.text, o.name);
        if (!o.pictureField.isEmpty()) CheckText("[" + o.pictureField + "]", o.name);
      }
    }
  }

  void CheckText(const QString& text, const QString& owner) {
    for (const MemoSegment& s : ParseMemoText(text)) {
      if (s.kind != MemoSegment::kField) continue;
      const DataLink* link = engine_.FindDataLink(s.text);
      if (!link)
        throw ReportError(
            QString("Gegevensbron \"%1\" bestaat niet (object %2)").arg(s.text, owner));
      if (!link->HasField(s.field))
        throw ReportError(QString("Veld \"%1\" bestaat niet in gegevensbron \"%2\" (object %3)")
                              .arg(s.field, s.text, owner));
    }
  }

  void BuildTree() {
    std::vector<Node*> stack{&root_};
    const Band* header = nullptr;
    std::vector<const Band*> groups;
    auto fail = [](const Band& b, const QString& why) {
      throw ReportError(QString("Band %1 (%2): %3").arg(b.name, BandKindName(b.kind), why));
    };
    for (const Band& b : t_.bands) {
      switch (b.kind) {
        case BandKind::kReportTitle:
          title_ = &b;
          break;
        case BandKind::kPageHeader:
          pageHeader_ = &b;
          break;
        case BandKind::kColumnHeader:
          columnHeader_ = &b;
          break;
        case BandKind::kPageFooter:
          pageFooter_ = &b;
          break;
        case BandKind::kReportSummary:
          summary_ = &b;
          break;
        case BandKind::kHeader:
          if (header) fail(b, "twee headers voor één databand");
          header = &b;
          break;
        case BandKind::kGroupHeader:
          groups.push_back(&b);
          break;
        case BandKind::kMasterData:
        case BandKind::kDetailData:
        case BandKind::kSubdetailData: {
          const int level = DataLevel(b.kind);
          while (stack.back()->level >= level) stack.pop_back();
          if (stack.back()->level != level - 1) fail(b, "staat niet onder een databand");
          auto node = std::make_unique<Node>();
          node->band = &b;
          node->level = level;
          node->link = engine_.FindDataLink(b.link);
          node->header = header;
          node->groupHeaders = std::move(groups);
          header = nullptr;
          groups.clear();
          stack.back()->children.push_back(std::move(node));
          stack.push_back(stack.back()->children.back().get());
          break;
        }
        case BandKind::kFooter:
          if (stack.back() == &root_ || stack.back()->footer) fail(b, "hoort bij geen databand");
          stack.back()->footer = &b;
          break;
        case BandKind::kGroupFooter: {
          Node* owner = nullptr;
          for (auto it = stack.rbegin(); it != stack.rend() && !owner; ++it)
            if ((*it)->groupHeaders.size() > (*it)->groupFooters.size()) owner = *it;
          if (!owner) fail(b, "hoort bij geen groep");
          owner->groupFooters.push_back(&b);
          break;
        }
      }
    }
    if (header) fail(*header, "hoort bij geen databand");
    if (!groups.empty()) fail(*groups.front(), "hoort bij geen databand");
  }

  void RunNode(const Node& node) {
    DataLink& link = *node.link;
    link.First();
    if (link.Eof()) return;
    const size_t n = node.groupHeaders.size();
    std::vector<QString> prev(n);
    // What closes a group or the band is filled while its last row is
    // still current, and placed once the next row shows it is the last.
    std::vector<std::optional<FilledBand>> groupFooters(n);
    std::optional<FilledBand> footer;
    auto groupFooter = [&](size_t group) -> const Band* {
      const size_t i = n - 1 - group;
      return i < node.groupFooters.size() ? node.groupFooters[i] : nullptr;
    };
    int count = 0;
    while (!link.Eof() && (node.band->maxRows == 0 || count < node.band->maxRows)) {
      std::vector<QString> keys(n);
      for (size_t i = 0; i < n; ++i) keys[i] = Evaluate(node.groupHeaders[i]->condition, {});
      size_t changed = 0;
      // What closes the previous row's groups is placed first: it stays
      // with that row, not with this one.
      if (count > 0) {
        while (changed < n && keys[changed] == prev[changed]) ++changed;
        for (size_t i = n; i-- > changed;)
          if (groupFooters[i]) Place(std::move(*groupFooters[i]));
      }
      // A row kept together is laid out aside first, with its header,
      // group headers and details, so its height is known before it is
      // placed. Inside a row that is already held, it is held with it.
      const bool hold = node.band->keepTogether && !held_;
      if (hold) held_.emplace();
      if (count == 0 && node.header) Place(Fill(*node.header));
      for (size_t i = changed; i < n; ++i) Place(Fill(*node.groupHeaders[i]));
      prev = std::move(keys);
      Place(Fill(*node.band));
      for (const auto& child : node.children) RunNode(*child);
      if (hold) {
        std::vector<FilledBand> held = std::move(*held_);
        held_.reset();
        PlaceTogether(std::move(held));
      }
      for (size_t i = 0; i < n; ++i)
        if (const Band* f = groupFooter(i)) groupFooters[i] = Fill(*f);
      if (node.footer) footer = Fill(*node.footer);
      link.Next();
      ++count;
    }
    for (size_t i = n; i-- > 0;)
      if (groupFooters[i]) Place(std::move(*groupFooters[i]));
    if (footer) Place(std::move(*footer));
  }

  const std::vector<MemoSegment>& Parsed(const QString& text) {
    auto it = parsed_.find(text);
    if (it == parsed_.end()) it = parsed_.emplace(text, ParseMemoText(text)).first;
    return it->second;
  }

  QString Evaluate(const QString& text, const QString& format) {
    QString out;
    for (const MemoSegment& s : Parsed(text)) {
      switch (s.kind) {
        case MemoSegment::kText:
          out += s.text;
          break;
        case MemoSegment::kField: {
          QString v = FormatValue(engine_.FindDataLink(s.text)->Value(s.field), format);
          v.remove(kPageMark);
          v.remove(kTotalPagesMark);
          out += v;
          break;
        }
        case MemoSegment::kDate:
          out += format.startsWith("datetime:") ? FormatValue(now_, format)
                                                : now_.date().toString("dd-MM-yyyy");
          break;
        case MemoSegment::kTime:
          out += now_.time().toString("HH:mm:ss");
          break;
        case MemoSegment::kPage:
          out += kPageMark;
          break;
        case MemoSegment::kTotalPages:
          out += kTotalPagesMark;
          break;
      }
    }
    return out;
  }

  QImage Picture(const ReportObject& o) {
    if (!o.pictureField.isEmpty()) {
      const MemoSegment& s = Parsed("[" + o.pictureField + "]").front();
      const QVariant v = engine_.FindDataLink(s.text)->Value(s.field);
      if (v.typeId() == QMetaType::QImage) return v.value<QImage>();
      return QImage::fromData(v.toByteArray());
    }
    if (o.pictureFile.isEmpty()) return {};
    auto it = files_.find(o.pictureFile);
    if (it == files_.end()) {
      const QString path = QFileInfo(o.pictureFile).isAbsolute()
                               ? o.pictureFile
                               : t_.baseFolder + "/" + o.pictureFile;
      it = files_.emplace(o.pictureFile, QImage(path)).first;
    }
    return it->second;
  }

  FilledBand Fill(const Band& b) {
    FilledBand fb;
    fb.height = b.height;
    for (const ReportObject& o : b.objects) {
      PreparedObject po{o, QRectF(o.left, o.top, o.width, o.height), {}};
      if (o.kind == ObjectKind::kMemo) {
        po.object.text = Evaluate(o.text, o.displayFormat);
        if (o.stretch) {
          po.rect.setHeight(std::max(o.height, MemoTextHeight(o, po.object.text, o.width)));
          fb.height = std::max(fb.height, po.rect.bottom());
        }
      } else if (o.kind == ObjectKind::kPicture) {
        po.picture = Picture(o);
      }
      fb.objects.push_back(std::move(po));
    }
    return fb;
  }

  void Put(FilledBand&& fb, double y) {
    for (PreparedObject& po : fb.objects) {
      po.rect.translate(t_.marginLeft, y);
      pages_.back().objects.push_back(std::move(po));
    }
  }

  void Place(FilledBand&& fb) {
    if (held_) {
      held_->push_back(std::move(fb));
      return;
    }
    if (y_ + fb.height > bottom_ + 1e-6 && !fresh_) {
      EndPage();
      StartPage(false);
    }
    const double h = fb.height;
    Put(std::move(fb), y_);
    y_ += h;
    fresh_ = false;
  }

  // A held row goes to the next page when it does not fit in what is left
  // of this one but does on a fresh page. A row higher than a fresh page
  // is split as any bands are, but its first band still does not end a
  // page apart from the one after it.
  void PlaceTogether(std::vector<FilledBand> bands) {
    double need = 0;
    for (const FilledBand& fb : bands) need += fb.height;
    if (need > FreshRoom() + 1e-6 && bands.size() > 1) need = bands[0].height + bands[1].height;
    if (!fresh_ && y_ + need > bottom_ + 1e-6 && need <= FreshRoom() + 1e-6) {
      EndPage();
      StartPage(false);
    }
    for (FilledBand& fb : bands) Place(std::move(fb));
  }

  // The room for bands on a page after the first: between its page and
  // column headers and its page footer.
  double FreshRoom() const {
    double top = t_.marginTop;
    for (const Band* b : {pageHeader_, columnHeader_})
      if (b) top += b->height;
    return t_.PageHeight() - t_.marginBottom - (pageFooter_ ? pageFooter_->height : 0) - top;
  }

  void StartPage(bool first) {
    pages_.push_back(PreparedPage{t_.PageWidth(), t_.PageHeight(), {}});
    y_ = t_.marginTop;
    bottom_ = t_.PageHeight() - t_.marginBottom - (pageFooter_ ? pageFooter_->height : 0);
    for (const Band* b : {first ? title_ : nullptr, pageHeader_, columnHeader_}) {
      if (!b) continue;
      FilledBand fb = Fill(*b);
      const double h = fb.height;
      Put(std::move(fb), y_);
      y_ += h;
    }
    fresh_ = true;
  }

  void EndPage() {
    if (!pageFooter_) return;
    Put(Fill(*pageFooter_), t_.PageHeight() - t_.marginBottom - pageFooter_->height);
  }

  void ResolvePageNumbers() {
    const QString total = QString::number(pages_.size());
    for (size_t i = 0; i < pages_.size(); ++i) {
      const QString page = QString::number(i + 1);
      for (PreparedObject& po : pages_[i].objects) {
        QString& text = po.object.text;
        if (!text.contains(kPageMark) && !text.contains(kTotalPagesMark)) continue;
        text.replace(kPageMark, page);
        text.replace(kTotalPagesMark, total);
      }
    }
  }

  const ReportTemplate& t_;
  const ReportEngine& engine_;
  QDateTime now_;
  Node root_;
  const Band *title_ = nullptr, *pageHeader_ = nullptr, *columnHeader_ = nullptr,
             *pageFooter_ = nullptr, *summary_ = nullptr;
  std::vector<PreparedPage> pages_;
  double y_ = 0, bottom_ = 0;
  bool fresh_ = true;
  // The bands of a row kept together while it is laid out aside.
  std::optional<std::vector<FilledBand>> held_;
  std::unordered_map<QString, std::vector<MemoSegment>> parsed_;
  std::unordered_map<QString, QImage> files_;
};

}  // namespace

ReportEngine::ReportEngine() = default;
ReportEngine::~ReportEngine() = default;

void ReportEngine::Clear() {
  template_.reset();
  fileName_.clear();
  pages_.clear();
}

void ReportEngine::LoadFromFile(const QString& path) {
  Clear();
  template_ = LoadTemplateFile(path);
  fileName_ = path;
}

void ReportEngine::SetTemplate(ReportTemplate t) {
  Clear();
  template_ = std::move(t);
}

void ReportEngine::AddDataLink(DataLink* link) {
  links_.push_back(link);
}

DataLink* ReportEngine::FindDataLink(const QString& name) const {
  for (DataLink* l : links_)
    if (l->Name().compare(name, Qt::CaseInsensitive) == 0) return l;
  return nullptr;
}

void ReportEngine::PrepareReport() {
  pages_.clear();
  if (!template_) throw ReportError("Er is geen rapport geladen");
  for (DataLink* l : links_) l->BeginReport();
  std::vector<PreparedPage> pages;
  try {
    pages = Preparer(*template_, *this, now_.isValid() ? now_ : QDateTime::currentDateTime()).Run();
  } catch (...) {
    // The links give their data sets back however the run ends; the
    // failure that ended it is the one to tell.
    for (DataLink* l : links_) {
      try {
        l->EndReport();
      } catch (...) {
      }
    }
    throw;
  }
  // Every link gets its data set back even when one of them fails; the
  // first failure is told.
  std::exception_ptr failure;
  for (DataLink* l : links_) {
    try {
      l->EndReport();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  pages_ = std::move(pages);
}

}  // namespace kv::reports
