#include "views/export/data_export.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <stdexcept>

#include "storage/dataset/dataset.h"
#include "storage/format/date_time.h"
#include "storage/format/field_definition.h"
#include "storage/format/win1252_text.h"
#include "views/export/export_picture.h"
#include "views/export/export_source.h"
#include "views/export/picture_file_name.h"

namespace kv::views {

namespace {

QString PathToQt(const std::string& path) {
  return QString::fromStdString(path);
}

// Our messages are table text (Windows-1252); file names and the system's
// reasons are UTF-8.
std::runtime_error WriteError(const std::string& path, const QString& reason) {
  return std::runtime_error(Utf8ToWin1252(
      "Het bestand \"" + path + "\" kan niet worden geschreven: " + reason.toStdString()));
}

// A text file written under a temporary name in its folder and renamed to
// its own name by Commit; without Commit the temporary file goes and an
// existing file keeps its contents.
class TextFile {
 public:
  void Open(const std::string& path) {
    path_ = path;
    file_.setFileName(PathToQt(path));
    if (!file_.open(QIODevice::WriteOnly)) throw WriteError(path_, file_.errorString());
  }
  bool IsOpen() const { return file_.isOpen(); }
  QIODevice* Device() { return &file_; }

  // Collects small pieces and hands them on in large writes.
  void Append(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kChunk) Flush();
  }
  void Flush() {
    if (buffer_.empty()) return;
    if (file_.write(buffer_.data(), qint64(buffer_.size())) != qint64(buffer_.size()))
      throw WriteError(path_, file_.errorString());
    buffer_.clear();
  }
  void Commit() {
    if (!IsOpen()) return;
    Flush();
    if (!file_.commit()) throw WriteError(path_, file_.errorString());
  }

 private:
  static constexpr size_t kChunk = 1 << 20;
  std::string path_;
  QSaveFile file_;
  std::string buffer_;
};

// A CSV value in double quotes, with every quote inside doubled so that
// quotes in any value keep the line's columns apart.
void AppendQuoted(std::string& line, std::string_view value) {
  line += ",\"";
  for (char c : value) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// XML 1.0 has no place for the control characters other than tab and the
// line ends, not even escaped: a document holding one does not parse.
QString XmlText(const std::string& engineText) {
  std::string utf8 = Win1252ToUtf8(engineText);
  std::erase_if(utf8, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
  });
  return QString::fromStdString(utf8);
}

std::string Digits2(int v) {
  return std::string{char('0' + v / 10 % 10), char('0' + v % 10)};
}

std::string DateText(int32_t dayNumber) {
  const CivilDate c = FromDayNumber(dayNumber);
  std::string year = std::to_string(c.year);
  while (year.size() < 4) year.insert(0, "0");
  return Digits2(c.day) + "-" + Digits2(c.month) + "-" + year;
}

std::string TimeText(int64_t msOfDay) {
  const int64_t s = msOfDay / 1000;
  return Digits2(int(s / 3600)) + ":" + Digits2(int(s / 60 % 60)) + ":" + Digits2(int(s % 60));
}

// The folder part of a file name, with its separator ("" for a bare name).
std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// Writes a picture file, replacing one of that name; the reason when that
// fails (a partly written file is removed).
std::string WritePictureFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  QFile file(PathToQt(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return "Cannot create file \"" + path + "\". " + file.errorString().toStdString();
  const bool written = file.write(reinterpret_cast<const char*>(bytes.data()),
                                  qint64(bytes.size())) == qint64(bytes.size());
  file.close();
  if (!written || file.error() != QFileDevice::NoError) {
    const std::string reason = file.errorString().toStdString();
    file.remove();
    return "Cannot write file \"" + path + "\". " + reason;
  }
  return {};
}

std::string Text(TDataSet& ds, const char* field) {
  return ExportFieldText(ds.FieldByName(field));
}

// Puts the object list back on its row, and lets its listeners follow
// again, however the export ends.
class ListPosition {
 public:
  explicit ListPosition(TDataSet& ds) : ds_(ds) {
    ds_.DisableControls();
    home_ = ds_.Active() && !ds_.IsEmpty() ? ds_.RecNo() : 0;
  }
  ~ListPosition() {
    try {
      if (home_ && ds_.Active()) ds_.SetRecNo(home_);
    } catch (...) {
      // The list is left where the export stopped; nothing is lost.
    }
    ds_.EnableControls();
  }
  ListPosition(const ListPosition&) = delete;
  ListPosition& operator=(const ListPosition&) = delete;

 private:
  TDataSet& ds_;
  uint32_t home_ = 0;
};

// One export run: the counters and the picture files, shared by both
// formats.
class ExportRun {
 public:
  ExportRun(TExportSource& source, const TExportSettings& settings,
            const std::function<bool(int, int)>& progress, const std::string& fileName)
      : source_(source),
        settings_(settings),
        progress_(progress),
        fileName_(fileName),
        folder_(FolderOf(fileName)) {}

  TExportResult Csv();
  TExportResult Xml();

 private:
  bool Selected(TDataSet& advert) const {
    return AdvertSelected(settings_.adverts, settings_.format,
                          advert.FieldByName("Retrieved_on").AsDateTime(), settings_.firstFound,
                          settings_.changed);
  }
  // False when the person cancelled.
  bool Progress(int total) { return !progress_ || progress_(result_.counts.objects, total); }

  // The pictures of the current advert. `picture` is told each picture's
  // id, the name written or the reason it could not be read; it returns
  // false to stop at a picture that could not be written.
  struct PictureOutcome {
    std::string id, fileName, unreadable, writeError;
  };
  bool WritePictures(TDataSet& advert, const std::function<bool(const PictureOutcome&)>& picture);

  TExportSource& source_;
  const TExportSettings& settings_;
  const std::function<bool(int, int)>& progress_;
  std::string fileName_, folder_;
  TExportResult result_;
};

bool ExportRun::WritePictures(TDataSet& advert,
                              const std::function<bool(const PictureOutcome&)>& picture) {
  TDataSet& objects = source_.Objects();
  TDataSet& pictures = source_.Pictures();
  const PictureNameValues values{
      advert.FieldByName("Id").AsLargeInt(), objects.FieldByName("WOZ_ObjectId").AsString(),
      advert.FieldByName("Place").AsString(), advert.FieldByName("Street_nr").AsString()};
  int pictureNo = 1;
  for (pictures.First(); !pictures.Eof(); pictures.Next(), ++pictureNo) {
    PictureOutcome outcome;
    outcome.id = pictures.FieldByName("Id").AsString();
    outcome.fileName = PictureFileName(folder_, settings_.namingItems, values, pictureNo);
    ExportPicture jpeg = PictureAsJpeg(pictures.FieldByName("Picture").AsBytes());
    // A picture that does not read gets no file: neither an empty one nor
    // another picture under its name.
    if (!jpeg.Readable()) {
      outcome.unreadable = jpeg.error;
    } else {
      outcome.writeError = WritePictureFile(outcome.fileName, jpeg.jpeg);
      if (outcome.writeError.empty()) ++result_.counts.pictures;
    }
    if (!picture(outcome)) return false;
  }
  return true;
}

TExportResult ExportRun::Csv() {
  TextFile csv, ken;
  csv.Open(fileName_);
  if (settings_.properties) {
    const std::string base = fileName_.substr(folder_.size());
    ken.Open(folder_ + "ken_" + base);
  }
  TDataSet& objects = source_.Objects();
  const int total = objects.Active() ? int(objects.RecordCount()) : 0;
  std::string line;
  for (objects.First(); objects.Active() && !objects.Eof(); objects.Next()) {
    source_.LoadAdverts();
    ++result_.counts.objects;
    for (int i = 0; i < source_.AdvertCount(); ++i) {
      TDataSet& advert = source_.Advert(i);
      if (!Selected(advert)) continue;
      ++result_.counts.adverts;
      source_.LoadAdvertDetails(settings_.pictures, settings_.properties);
      const std::string id = advert.FieldByName("Id").AsString();
      line = id;
      AppendQuoted(line, Text(objects, "WOZ_ObjectId"));
      AppendQuoted(line, Text(advert, "Place"));
      AppendQuoted(line, Text(advert, "Street_nr"));
      AppendQuoted(line, Text(objects, "ZipCode"));
      AppendQuoted(line, Text(advert, "Site"));
      AppendQuoted(line, Text(advert, "Retrieved_on"));
      AppendQuoted(line, Text(objects, "Last_Found_on"));
      AppendQuoted(line, source_.NormalisedPrice(advert.FieldByName("Price").AsString()));
      AppendQuoted(line, Text(advert, "Picture"));
      AppendQuoted(line, Text(advert, "Unit"));
      AppendQuoted(line, Text(advert, "KK"));
      AppendQuoted(line, Text(advert, "Section"));
      if (settings_.texts) AppendQuoted(line, Text(advert, "Text"));
      line += "\r\n";
      csv.Append(line);
      // A picture that cannot be read or written is left out; the export
      // goes on.
      if (settings_.pictures) WritePictures(advert, [](const PictureOutcome&) { return true; });
      if (settings_.properties) {
        TDataSet& props = source_.Properties();
        for (props.First(); !props.Eof(); props.Next()) {
          line = id;
          AppendQuoted(line, Text(props, "Header"));
          AppendQuoted(line, Text(props, "Item"));
          AppendQuoted(line, Text(props, "Value"));
          line += "\r\n";
          ken.Append(line);
        }
      }
    }
    if (!Progress(total)) {
      result_.cancelled = true;
      return result_;
    }
  }
  ken.Commit();
  csv.Commit();
  return result_;
}

TExportResult ExportRun::Xml() {
  TextFile file;
  file.Open(fileName_);
  // The declaration names no encoding: the document is in XML's default,
  // UTF-8.
  file.Append("<?xml version=\"1.0\"?>");
  file.Flush();
  QXmlStreamWriter xml(file.Device());
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(2);
  auto element = [&xml](const char* name, TDataSet& ds, const char* field) {
    xml.writeTextElement(QLatin1String(name), XmlText(Text(ds, field)));
  };
  xml.writeStartElement("Karvelin_Objecten");
  TDataSet& objects = source_.Objects();
  const int total = objects.Active() ? int(objects.RecordCount()) : 0;
  for (objects.First(); objects.Active() && !objects.Eof(); objects.Next()) {
    source_.LoadAdverts();
    ++result_.counts.objects;
    xml.writeStartElement("Object");
    xml.writeAttribute("id", XmlText(objects.FieldByName("key").AsString()));
    element("WOZ_ID", objects, "WOZ_objectid");
    element("Plaats", objects, "Place");
    element("Straat_Nr", objects, "Street_nr");
    element("Postcode", objects, "ZipCode");
    element("Sectie", objects, "Sectie");
    element("Eerste_keer_gevonden", objects, "First_retrieved");
    element("Laatste_keer_gevonden", objects, "Last_Found_on");
    element("Laatste_keer_veranderd", objects, "Changed_On");
    element("Verkocht_informatie_ontvangen", objects, "Sold_On");
    if (settings_.adverts != kNoAdverts) {
      xml.writeStartElement("Advertenties");
      for (int i = 0; i < source_.AdvertCount(); ++i) {
        TDataSet& advert = source_.Advert(i);
        if (!Selected(advert)) continue;
        ++result_.counts.adverts;
        source_.LoadAdvertDetails(settings_.pictures, settings_.properties);
        xml.writeStartElement("Advertentie");
        xml.writeAttribute("id", XmlText(advert.FieldByName("Id").AsString()));
        element("Bron", advert, "Site");
        element("Advertentie_opgehaald", advert, "Retrieved_on");
        xml.writeTextElement(
            "Prijs", XmlText(source_.NormalisedPrice(advert.FieldByName("Price").AsString())));
        element("Type", advert, "Type");
        element("Fotos_in_advertentie", advert, "Picture");
        element("Unit", advert, "Unit");
        element("KK", advert, "KK");
        if (settings_.texts) element("Tekst", advert, "Text");
        xml.writeStartElement("Kenmerken");
        if (settings_.properties) {
          TDataSet& props = source_.Properties();
          for (props.First(); !props.Eof(); props.Next()) {
            xml.writeStartElement("Kenmerk");
            xml.writeAttribute("id", XmlText(props.FieldByName("id").AsString()));
            xml.writeAttribute("Sectie", XmlText(props.FieldByName("Header").AsString()));
            element("Item", props, "Item");
            element("Waarde", props, "Value");
            xml.writeEndElement();
          }
        }
        xml.writeEndElement();  // Kenmerken
        xml.writeStartElement("Fotos");
        if (settings_.pictures) {
          const bool complete = WritePictures(advert, [&](const PictureOutcome& p) {
            // A picture file that cannot be written ends the export: the
            // document would name files that are not there.
            if (!p.writeError.empty()) {
              result_.pictureProblem = p.writeError;
              return false;
            }
            xml.writeStartElement("Foto");
            xml.writeAttribute("id", QString::fromStdString(p.id));
            xml.writeAttribute("Bestandsnaam", p.unreadable.empty()
                                                   ? QString::fromStdString(p.fileName)
                                                   : QString::fromStdString(p.unreadable));
            xml.writeEndElement();
            return true;
          });
          if (!complete) return result_;
        }
        xml.writeEndElement();  // Fotos
        xml.writeEndElement();  // Advertentie
      }
      xml.writeEndElement();  // Advertenties
    }
    xml.writeEndElement();  // Object
    if (xml.hasError()) throw WriteError(fileName_, file.Device()->errorString());
    if (!Progress(total)) {
      result_.cancelled = true;
      return result_;
    }
  }
  xml.writeEndDocument();
  if (xml.hasError()) throw WriteError(fileName_, file.Device()->errorString());
  file.Commit();
  return result_;
}

}  // namespace

std::string CsvSummary(const TExportCounts& c) {
  return std::to_string(c.adverts) + " advertenties (" + std::to_string(c.objects) +
         " objecten)\n\r" + std::to_string(c.pictures) + " foto's\n\r";
}

std::string XmlSummary(const TExportCounts& c) {
  return "Objecten : " + std::to_string(c.objects) +
         "\n\nAdvertenties : " + std::to_string(c.adverts) +
         "\n\nFoto's : " + std::to_string(c.pictures);
}

std::string ExportFieldText(const TField& field) {
  if (field.IsNull()) return {};
  switch (field.DataType()) {
    case ftDate:
      return DateText(int32_t(field.AsDateTime() / double(kMsPerDay)));
    case ftTime:
      return TimeText(int64_t(field.AsDateTime()));
    case ftTimestamp: {
      // As the system writes a date-time: the time left out at midnight.
      const auto ms = int64_t(field.AsDateTime());
      const int64_t msOfDay = ms % kMsPerDay;
      std::string text = DateText(int32_t(ms / kMsPerDay));
      if (msOfDay / 1000 != 0) text += " " + TimeText(msOfDay);
      return text;
    }
    default:
      return field.AsString();
  }
}

TDataExport::TDataExport(TExportSource& source, TExportSettings settings)
    : source_(source), settings_(std::move(settings)) {}

TExportResult TDataExport::Run(const std::string& fileName) {
  ListPosition keep(source_.Objects());
  ExportRun run(source_, settings_, onProgress, fileName);
  return settings_.format == ExportFormat::kCsv ? run.Csv() : run.Xml();
}

}  // namespace kv::views
