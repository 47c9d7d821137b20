// The export of the object list on a small demo database with a few adverts
// of our own: CSV read back by a strict reader, XML by QXmlStreamReader,
// every picture file decoded by libjpeg, names that stay in the folder,
// pictures that do not read, an empty list, cancel and write failures.
#include "views/export/data_export.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/object_filter.h"
#include "app/core/price_calc.h"
#include "app/core/sql_text.h"
#include "remote/server_process.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "storage/format/date_time.h"
#include "storage/format/win1252_text.h"
#include "storage/remote/remote_session.h"
#include "test_dir.h"
#include "tools/demo/demo_generator.h"
#include "views/export/advert_selection.h"
#include "views/export/export_source.h"
#include "views/export/picture_file_name.h"

namespace kv::views {
namespace {

namespace fs = std::filesystem;
using app::QuotedText;

// A CSV reader that refuses what RFC 4180 does not allow: a quote inside
// an unquoted value, anything but a comma or a line end after a closing
// quote, a bare LF as line end, an open quote at the end. Values come back
// without their quotes, with doubled quotes single again.
struct CsvRecord {
  std::vector<std::string> values;
  std::vector<bool> quoted;
};

std::vector<CsvRecord> ReadCsv(const std::string& text) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string value;
  bool inQuotes = false, wasQuoted = false, afterQuote = false;
  auto endValue = [&] {
    record.values.push_back(value);
    record.quoted.push_back(wasQuoted);
    value.clear();
    wasQuoted = afterQuote = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c != '"') {
        value += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        value += '"';
        ++i;
      } else {
        inQuotes = false;
        afterQuote = true;
      }
    } else if (c == ',') {
      endValue();
    } else if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') throw std::runtime_error("CR without LF");
      ++i;
      endValue();
      records.push_back(std::move(record));
      record = {};
    } else if (afterQuote) {
      throw std::runtime_error("text after a closing quote at " + std::to_string(i));
    } else if (c == '"') {
      if (!value.empty()) throw std::runtime_error("quote inside a value at " + std::to_string(i));
      inQuotes = wasQuoted = true;
    } else if (c == '\n') {
      throw std::runtime_error("LF without CR at " + std::to_string(i));
    } else {
      value += c;
    }
  }
  if (inQuotes) throw std::runtime_error("open quote at the end");
  if (!record.values.empty() || !value.empty()) throw std::runtime_error("last line without end");
  return records;
}

TEST(CsvReaderTest, RefusesWhatBreaksALine) {
  EXPECT_EQ(ReadCsv("1,\"a\"\"b\",\"x\r\ny\"\r\n")[0].values,
            (std::vector<std::string>{"1", "a\"b", "x\r\ny"}));
  for (const char* bad : {"1,\"a\"b\"\r\n", "1,a\"b\r\n", "1,\"a\"\n", "1,\"a\r\n"})
    EXPECT_THROW(ReadCsv(bad), std::runtime_error) << bad;
}

// Decodes a whole JPEG file; its size, or nothing when libjpeg fails.
struct DecodeError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void DecodeErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<DecodeError*>(info->err)->jump, 1);
}

std::optional<std::pair<int, int>> DecodeJpeg(const std::string& bytes) {
  jpeg_decompress_struct info;
  DecodeError error;
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = DecodeErrorExit;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  std::vector<unsigned char> row(size_t(info.output_width) * size_t(info.output_components));
  while (info.output_scanline < info.output_height) {
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&info, &p, 1);
  }
  jpeg_finish_decompress(&info);
  const bool damaged = error.pub.num_warnings > 0;
  std::pair<int, int> size{int(info.output_width), int(info.output_height)};
  jpeg_destroy_decompress(&info);
  if (damaged) return std::nullopt;
  return size;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Every file and folder below `root`, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& root) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root))
    names.insert(fs::relative(e.path(), root).string());
  return names;
}

std::string Ms(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return std::to_string(int64_t(DayNumber(y, mo, d)) * kMsPerDay + (h * 3600 + mi * 60 + s) * 1000);
}

double DateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return std::stod(Ms(y, mo, d, h, mi, s));
}

// One advert of our own with its pictures and property lines.
struct OwnAdvert {
  int64_t id = 0;
  std::vector<int64_t> pictureIds;
};

class DataExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new kvtest::TestDir;
    session_ = new Session("export");
    fs::create_directories(dir_->Path() + "/db");
    db_ = &session_->OpenDatabase("db_kv", dir_->Path() + "/db");
    demo::DemoOptions options;
    options.objects = 12;
    options.picturesPerAdvert = 2;
    demo::GenerateDemoDatabase(*db_, options);
    AddOwnObject();
  }
  static void TearDownTestSuite() {
    delete session_;
    delete dir_;
  }

  static void Exec(const std::string& sql) {
    TQuery q(*db_);
    q.SetSQL(sql);
    q.ExecSQL();
  }

  // "'s-Hertogenbosch" with an accented street, a site name with a quote, a
  // text with quotes and line breaks; a second advert on a street that
  // tries to leave the folder, with a picture that is no picture, one cut
  // short, a PNG and a JPEG of the demo.
  static void AddOwnObject() {
    const std::string place = "'s-Hertogenbosch", street = "Caf\xE9straat 1";
    const std::string key = "'S-HERTOGENBOSCHCAF\xC9STRAAT 1";
    Exec(
        "insert into ioz_addinfo (Key, Place, Street_nr, ZipCode, WOZ_ObjectId, Sectie, "
        "First_Retrieved, Last_Found_on, Changed_on) values (" +
        QuotedText(key) + ", " + QuotedText(place) + ", " + QuotedText(street) +
        ", '5211 AB', '0796/..', 'WONEN', '2024-03-01 10:00:00', '2024-03-05 00:00:00', "
        "'2024-03-05 00:00:00')");
    TTable txt(*db_, "IOZ_txt");
    txt.Open();
    auto advert = [&](const std::string& streetNr, const char* site, const char* when,
                      const std::string& text) {
      txt.Insert();
      txt.FieldByName("Site").SetAsString(site);
      txt.FieldByName("Retrieved_on").SetAsString(when);
      txt.FieldByName("Price").SetAsString("\x80 339.000 k.k.");
      txt.FieldByName("Place").SetAsString(place);
      txt.FieldByName("Street_nr").SetAsString(streetNr);
      txt.FieldByName("Picture").SetAsString("3");
      txt.FieldByName("KK").SetAsString("k.k.");
      txt.FieldByName("Section").SetAsString("WONEN");
      txt.FieldByName("Type").SetAsString("Tussenwoning \"ruim\"");
      txt.FieldByName("Text").SetAsString(text);
      txt.Post();
      OwnAdvert a;
      a.id = txt.FieldByName("Id").AsLargeInt();
      return a;
    };
    quoted_ = advert(street, "Huis \"&\" Erf", "2024-03-01 10:00:00",
                     "Een \"mooi\" huis,\r\nmet tuin.\r\n\"Bezichtigen\"? Bel ons");
    // Same object: the key is compared upper-cased.
    climbing_ = advert("CAF\xC9STRAAT 1", "Funda", "2024-03-05 00:00:00", "Kort");
    // A second object whose street would climb out of the folder.
    const std::string badStreet = "../../x/a\\b:c*?";
    Exec("insert into ioz_addinfo (Key, Place, Street_nr, Sectie, Last_Found_on) values (" +
         QuotedText("..../../X/A\\B:C*?") + ", '..', " + QuotedText(badStreet) +
         ", 'WONEN', '2024-03-06 00:00:00')");
    txt.Insert();
    txt.FieldByName("Site").SetAsString("Funda");
    txt.FieldByName("Retrieved_on").SetAsString("2024-03-06 00:00:01");
    txt.FieldByName("Place").SetAsString("..");
    txt.FieldByName("Street_nr").SetAsString(badStreet);
    txt.Post();
    badStreet_.id = txt.FieldByName("Id").AsLargeInt();

    TTable img(*db_, "IOZ_img");
    img.Open();
    img.First();
    demoJpeg_ = img.FieldByName("Picture").AsBytes();
    QImage drawn(37, 21, QImage::Format_ARGB32);
    drawn.fill(QColor(20, 120, 200, 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(drawn.save(&buffer, "PNG"));
    std::vector<uint8_t> cut(demoJpeg_.begin(), demoJpeg_.begin() + long(demoJpeg_.size() / 2));
    auto picture = [&](OwnAdvert& a, std::vector<uint8_t> bytes) {
      img.Insert();
      img.FieldByName("IOZ_txt_id").SetAsLargeInt(a.id);
      img.FieldByName("Picture").SetAsBytes(std::move(bytes));
      img.Post();
      a.pictureIds.push_back(img.FieldByName("Id").AsLargeInt());
    };
    picture(quoted_, demoJpeg_);
    picture(quoted_, Bytes("geen foto"));
    picture(quoted_, std::vector<uint8_t>(png.begin(), png.end()));
    picture(quoted_, cut);
    picture(badStreet_, demoJpeg_);
    picture(badStreet_, demoJpeg_);

    Exec("insert into IOZ_prop (IOZ_txt_id, Header, Item, Value) values (" +
         std::to_string(quoted_.id) + ", 'Indeling', 'Aantal \"kamers\"', '4')");
  }

  // The object list as the main window opens it, in key order.
  void OpenList(const std::string& where = "") {
    objects_ = std::make_unique<TQuery>(*db_, "qryObj");
    objects_->SetSQL(std::string(app::kObjectBaseStatement) + where + " order by key");
    objects_->Open();
    source_ = std::make_unique<TExportQueries>(*db_, *objects_, app::prijs);
  }

  TExportResult Export(const TExportSettings& settings, const std::string& file,
                       std::function<bool(int, int)> progress = nullptr) {
    if (!objects_) OpenList();
    TDataExport run(*source_, settings);
    run.onProgress = std::move(progress);
    return run.Run(file);
  }

  static TExportSettings Everything(ExportFormat format) {
    TExportSettings s;
    s.format = format;
    s.texts = s.pictures = s.properties = true;
    s.namingItems = {"Uniek nummer"};
    return s;
  }

  int64_t Count(const std::string& sql) {
    TQuery q(*db_);
    q.SetSQL(sql);
    q.Open();
    return q.Fields().at(0).AsLargeInt();
  }

  // The adverts of the list's objects, in export order: objects by key,
  // their adverts by retrieval time.
  std::vector<std::string> ExpectedAdvertIds() {
    std::vector<std::string> ids;
    TQuery adverts(*db_);
    adverts.SetSQL(
        "select Id from IOZ_txt where UPPER(place)=UPPER(:p) and UPPER(street_nr)=UPPER(:s) "
        "order by Retrieved_on");
    for (objects_->First(); !objects_->Eof(); objects_->Next()) {
      adverts.Close();
      adverts.ParamByName("p").SetAsString(objects_->FieldByName("Place").AsString());
      adverts.ParamByName("s").SetAsString(objects_->FieldByName("Street_nr").AsString());
      adverts.Open();
      for (adverts.First(); !adverts.Eof(); adverts.Next())
        ids.push_back(adverts.FieldByName("Id").AsString());
    }
    return ids;
  }

  kvtest::TestDir out_;
  std::unique_ptr<TQuery> objects_;
  std::unique_ptr<TExportQueries> source_;
  static kvtest::TestDir* dir_;
  static Session* session_;
  static Database* db_;
  static OwnAdvert quoted_, climbing_, badStreet_;
  static std::vector<uint8_t> demoJpeg_;
};

kvtest::TestDir* DataExportTest::dir_ = nullptr;
Session* DataExportTest::session_ = nullptr;
Database* DataExportTest::db_ = nullptr;
OwnAdvert DataExportTest::quoted_, DataExportTest::climbing_, DataExportTest::badStreet_;
std::vector<uint8_t> DataExportTest::demoJpeg_;

// Every advert of the list once, in order, with its values (the price as
// the price rule leaves it, here with its blank); quotes doubled
// in every value and line breaks kept inside quotes, so a standard reader
// gets the columns back; Windows-1252 text; the property lines in ken_.
TEST_F(DataExportTest, CsvReadsBackAsTheAdverts) {
  const std::string file = out_.File("exp.csv");
  const TExportResult r = Export(Everything(ExportFormat::kCsv), file);
  ASSERT_FALSE(r.cancelled);

  const std::vector<CsvRecord> lines = ReadCsv(ReadFile(file));
  std::vector<std::string> ids;
  std::map<std::string, const CsvRecord*> byId;
  for (const CsvRecord& l : lines) {
    ASSERT_EQ(l.values.size(), 14u);
    EXPECT_FALSE(l.quoted[0]);
    for (size_t i = 1; i < l.values.size(); ++i) EXPECT_TRUE(l.quoted[i]);
    ids.push_back(l.values[0]);
    byId[l.values[0]] = &l;
  }
  EXPECT_EQ(ids, ExpectedAdvertIds());
  EXPECT_EQ(r.counts.adverts, int(lines.size()));
  EXPECT_EQ(r.counts.objects, int(objects_->RecordCount()));
  EXPECT_EQ(r.counts.adverts, Count("select count(*) from IOZ_txt"));

  const CsvRecord& own = *byId.at(std::to_string(quoted_.id));
  EXPECT_EQ(own.values, (std::vector<std::string>{
                            std::to_string(quoted_.id), "0796/..", "'s-Hertogenbosch",
                            "Caf\xE9straat 1", "5211 AB", "Huis \"&\" Erf", "01-03-2024 10:00:00",
                            "05-03-2024", " 339000", "3", "", "k.k.", "WONEN",
                            "Een \"mooi\" huis,\r\nmet tuin.\r\n\"Bezichtigen\"? Bel ons"}));

  // Property lines: one per row of every exported advert.
  const std::vector<CsvRecord> ken = ReadCsv(ReadFile(out_.File("ken_exp.csv")));
  EXPECT_EQ(int64_t(ken.size()), Count("select count(*) from IOZ_prop"));
  bool found = false;
  for (const CsvRecord& k : ken) {
    ASSERT_EQ(k.values.size(), 4u);
    if (k.values[0] == std::to_string(quoted_.id))
      found =
          k.values == std::vector<std::string>{k.values[0], "Indeling", "Aantal \"kamers\"", "4"};
  }
  EXPECT_TRUE(found);

  // Every picture that reads became a file that decodes; the two that do
  // not read (no picture, cut short) have none and are not counted.
  int files = 0;
  for (const std::string& name : FilesBelow(out_.Path())) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".jpg") continue;
    ++files;
    EXPECT_TRUE(DecodeJpeg(ReadFile(out_.File(name)))) << name;
  }
  EXPECT_EQ(files, r.counts.pictures);
  EXPECT_EQ(r.counts.pictures, Count("select count(*) from IOZ_img") - 2);
  const std::string own1 = out_.File(std::to_string(quoted_.id) + "_1.jpg");
  EXPECT_EQ(Bytes(ReadFile(own1)), demoJpeg_) << "a stored JPEG is written as it is";
  EXPECT_FALSE(fs::exists(out_.File(std::to_string(quoted_.id) + "_2.jpg")));
  EXPECT_EQ(DecodeJpeg(ReadFile(out_.File(std::to_string(quoted_.id) + "_3.jpg"))),
            std::make_pair(37, 21));
  EXPECT_FALSE(fs::exists(out_.File(std::to_string(quoted_.id) + "_4.jpg")));
  EXPECT_EQ(CsvSummary(r.counts), std::to_string(r.counts.adverts) + " advertenties (" +
                                      std::to_string(r.counts.objects) + " objecten)\n\r" +
                                      std::to_string(r.counts.pictures) + " foto's\n\r");
}

// A database without the index on place and street is read with the main
// window's statements: the same file.
TEST_F(DataExportTest, WithoutThePlaceStreetIndexTheSameFile) {
  TExportSettings s = Everything(ExportFormat::kCsv);
  s.pictures = false;
  Export(s, out_.File("indexed.csv"));
  kvtest::TestDir copy;
  fs::copy(dir_->Path() + "/db", copy.Path(), fs::copy_options::recursive);
  Session session("export_copy");
  Database& db = session.OpenDatabase("db_kv", copy.Path());
  {
    TQuery drop(db);
    drop.SetSQL("DROP INDEX IOZ_txt.ByPlaceStreet");
    drop.ExecSQL();
  }
  TQuery objects(db, "qryObj");
  objects.SetSQL(std::string(app::kObjectBaseStatement) + " order by key");
  objects.Open();
  TExportQueries source(db, objects, app::prijs);
  TDataExport(source, s).Run(out_.File("statements.csv"));
  EXPECT_EQ(ReadFile(out_.File("statements.csv")), ReadFile(out_.File("indexed.csv")));
  EXPECT_EQ(ReadFile(out_.File("ken_statements.csv")), ReadFile(out_.File("ken_indexed.csv")));
}

// On a server database the export reads the same rows, through the
// server, and writes the same files.
TEST_F(DataExportTest, OnAServerDatabaseTheSameFiles) {
  const TExportSettings s = Everything(ExportFormat::kXml);
  ASSERT_EQ(Export(s, out_.File("objects.xml")).pictureProblem, "");
  kvtest::TestDir serverDir;
  kvtest::ServerProcess server(
      serverDir.Path(),
      kvtest::ServerConfigText(dir_->Path() + "/db", {"Karvelin MirqoTal demo: read"}));
  remote::RemoteSettings settings;
  settings.RemotePort = server.Port();
  settings.RemoteUser = "Karvelin";
  settings.RemotePassword = "MirqoTal";
  auto link = std::make_shared<remote::RemoteSession>(settings);
  link->Connect();
  Session session("remote");
  session.AttachRemote(link);
  Database& db = session.OpenDatabase("db_kv", "demo");
  TQuery objects(db, "qryObj");
  objects.SetSQL(std::string(app::kObjectBaseStatement) + " order by key");
  objects.Open();
  TExportQueries source(db, objects, app::prijs);
  kvtest::TestDir out;
  TExportResult result = TDataExport(source, s).Run(out.File("objects.xml"));
  EXPECT_EQ(result.pictureProblem, "");
  EXPECT_GT(result.counts.pictures, 0);
  std::set<std::string> names;
  for (const auto& f : fs::directory_iterator(out_.Path())) names.insert(f.path().filename());
  std::set<std::string> remoteNames;
  for (const auto& f : fs::directory_iterator(out.Path())) remoteNames.insert(f.path().filename());
  EXPECT_EQ(remoteNames, names);
  // The document names each picture file by its path.
  for (const std::string& name : names) {
    std::string text = ReadFile(out.File(name));
    for (size_t at; (at = text.find(out.Path())) != std::string::npos;)
      text.replace(at, out.Path().size(), out_.Path());
    EXPECT_EQ(text, ReadFile(out_.File(name))) << name;
  }
}

// Without texts the line ends after the section; the price column is the
// whole number of the price text.
TEST_F(DataExportTest, CsvWithoutTextsOrPictures) {
  TExportSettings s;
  const std::string file = out_.File("exp.csv");
  const TExportResult r = Export(s, file);
  for (const CsvRecord& l : ReadCsv(ReadFile(file))) EXPECT_EQ(l.values.size(), 13u);
  EXPECT_EQ(r.counts.pictures, 0);
  EXPECT_EQ(FilesBelow(out_.Path()), std::set<std::string>{"exp.csv"});
}

// The document: the root, one Object per object with its key and nine
// children, each advert with its children in order, properties and
// pictures with their attributes; the picture that does not read keeps its
// reason instead of a file name.
TEST_F(DataExportTest, XmlHoldsObjectsAdvertsPropertiesAndPictures) {
  const std::string file = out_.File("exp.xml");
  const TExportResult r = Export(Everything(ExportFormat::kXml), file);
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>", 0), 0u);

  QXmlStreamReader xml(QByteArray::fromStdString(text));
  std::vector<std::string> objectKeys, advertIds;
  std::map<std::string, std::vector<std::string>> childrenOf;  // element path -> child names
  std::map<std::string, QString> fotoName;                     // picture id -> Bestandsnaam
  QString ownText, ownKenmerk;
  std::vector<QString> stack;
  QString advertId;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const QString name = xml.name().toString();
      if (!stack.empty()) childrenOf[stack.back().toStdString()].push_back(name.toStdString());
      if (name == "Object")
        objectKeys.push_back(xml.attributes().value("id").toString().toStdString());
      if (name == "Advertentie") {
        advertId = xml.attributes().value("id").toString();
        advertIds.push_back(advertId.toStdString());
      }
      if (name == "Foto")
        fotoName[xml.attributes().value("id").toString().toStdString()] =
            xml.attributes().value("Bestandsnaam").toString();
      if (name == "Kenmerk" && advertId.toLongLong() == quoted_.id)
        ownKenmerk = xml.attributes().value("Sectie").toString();
      if (name == "Tekst" && advertId.toLongLong() == quoted_.id) {
        ownText = xml.readElementText();
        continue;
      }
      // Each kind of element is recorded once, by its first instance.
      stack.push_back(childrenOf.count(name.toStdString()) ? QString("seen") : name);
    } else if (xml.isEndElement()) {
      stack.pop_back();
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();

  std::vector<std::string> keys;
  for (objects_->First(); !objects_->Eof(); objects_->Next())
    keys.push_back(Win1252ToUtf8(objects_->FieldByName("Key").AsString()));
  EXPECT_EQ(objectKeys, keys);
  EXPECT_EQ(advertIds, ExpectedAdvertIds());
  EXPECT_EQ(childrenOf["Object"],
            (std::vector<std::string>{"WOZ_ID", "Plaats", "Straat_Nr", "Postcode", "Sectie",
                                      "Eerste_keer_gevonden", "Laatste_keer_gevonden",
                                      "Laatste_keer_veranderd", "Verkocht_informatie_ontvangen",
                                      "Advertenties"}));
  EXPECT_EQ(childrenOf["Advertentie"],
            (std::vector<std::string>{"Bron", "Advertentie_opgehaald", "Prijs", "Type",
                                      "Fotos_in_advertentie", "Unit", "KK", "Tekst", "Kenmerken",
                                      "Fotos"}));
  EXPECT_EQ(childrenOf["Kenmerk"], (std::vector<std::string>{"Item", "Waarde"}));
  // XML reads a CR LF line end as LF.
  EXPECT_EQ(ownText, QString("Een \"mooi\" huis,\nmet tuin.\n\"Bezichtigen\"? Bel ons"));
  EXPECT_EQ(ownKenmerk, "Indeling");

  const auto& ids = quoted_.pictureIds;
  EXPECT_EQ(fotoName[std::to_string(ids[0])],
            QString::fromStdString(out_.File(std::to_string(quoted_.id) + "_1.jpg")));
  for (int unreadable : {1, 3}) {
    const QString reason = fotoName[std::to_string(ids[size_t(unreadable)])];
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(reason.endsWith(".jpg")) << reason.toStdString();
  }
  EXPECT_EQ(r.counts.pictures, Count("select count(*) from IOZ_img") - 2);
  EXPECT_EQ(XmlSummary(r.counts), "Objecten : " + std::to_string(r.counts.objects) +
                                      "\n\nAdvertenties : " + std::to_string(r.counts.adverts) +
                                      "\n\nFoto's : " + std::to_string(r.counts.pictures));
}

// XML with "no adverts": the objects alone.
TEST_F(DataExportTest, XmlWithoutAdverts) {
  TExportSettings s = Everything(ExportFormat::kXml);
  s.adverts = kNoAdverts;
  const TExportResult r = Export(s, out_.File("exp.xml"));
  const std::string text = ReadFile(out_.File("exp.xml"));
  EXPECT_EQ(text.find("<Advertenties"), std::string::npos);
  EXPECT_EQ(r.counts.adverts, 0);
  EXPECT_EQ(r.counts.pictures, 0);
  EXPECT_EQ(r.counts.objects, int(objects_->RecordCount()));
}

// Place and street parts that hold "..", "/" and "\" give names of files in
// the chosen folder, in both formats: nothing is written beside or below it.
TEST_F(DataExportTest, PictureNamesStayInTheFolder) {
  for (ExportFormat format : {ExportFormat::kCsv, ExportFormat::kXml}) {
    kvtest::TestDir root;
    const std::string folder = root.Path() + "/a/b/export";
    fs::create_directories(folder);
    TExportSettings s = Everything(format);
    s.namingItems = {"Plaats", "Straat", "WOZ Object nr"};
    OpenList();
    const TExportResult r = Export(s, folder + "/exp.txt");
    EXPECT_TRUE(r.pictureProblem.empty()) << r.pictureProblem;
    for (const std::string& name : FilesBelow(root.Path()))
      EXPECT_TRUE(name == "a" || name == "a/b" || name == "a/b/export" ||
                  (name.rfind("a/b/export/", 0) == 0 && name.find('/', 11) == std::string::npos))
          << name;
    // The object has no WOZ number: its item adds only the "_".
    EXPECT_TRUE(fs::exists(folder + "/.._....xabc__1.jpg"));
    EXPECT_TRUE(fs::exists(folder + "/.._....xabc__2.jpg"));
    // "0796/.." is the WOZ number of our own object.
    EXPECT_TRUE(fs::exists(folder + "/'s-Hertogenbosch_Caf\xC3\xA9straat 1_0796.._1.jpg"));
  }
}

// The names of the pictures: the checked items in list order; without a
// unique part the picture number still ends the name.
TEST(PictureFileNameTest, NamingTable) {
  const PictureNameValues v{1234, "0363/0001", "Utrecht", "Dorpsstraat 1"};
  struct Case {
    std::vector<std::string> items;
    const char* name;
  } cases[] = {
      {{"Uniek nummer", "Plaats"}, "1234_2_Utrecht.jpg"},
      {{"Plaats", "Uniek nummer"}, "Utrecht_1234_2.jpg"},
      {{}, "_2.jpg"},
      {{"Straat", "WOZ Object nr"}, "Dorpsstraat 1_03630001_2.jpg"},
      // One item naming two parts adds both, without "_" between them.
      {{"Plaats Straat"}, "UtrechtDorpsstraat 1_2.jpg"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PictureFileName("/out/", c.items, v, 2), std::string("/out/") + c.name) << c.name;
  // An empty part adds nothing, not even its "_".
  EXPECT_EQ(PictureFileName("/out/", {"WOZ Object nr", "Plaats"}, {7, "", "Utrecht", ""}, 1),
            "/out/Utrecht_1.jpg");
  EXPECT_EQ(CleanNamePart("a\x01/b\\c:d*e?f\"g<h>i|j\x1Fk.."), "abcdefghijk..");
}

// The ranges of "Eerste" and "Gewijzigd": both ends included as date-times,
// an end at midnight of its day, an empty date far in the past.
TEST(AdvertSelectionTest, DateRanges) {
  const int32_t mar1 = DayNumber(2024, 3, 1), mar31 = DayNumber(2024, 3, 31);
  const ExportDateRange march = ExportDateRange::FromDays(mar1, mar31);
  const ExportDateRange none = ExportDateRange::FromDays(0, 0);
  const ExportDateRange openEnd = ExportDateRange::FromDays(mar1, 0);
  const ExportDateRange openStart = ExportDateRange::FromDays(0, mar31);
  struct Case {
    int adverts;
    ExportFormat format;
    double retrieved;
    ExportDateRange first, changed;
    bool selected;
  } cases[] = {
      {kAllAdverts, ExportFormat::kXml, DateTime(1990, 1, 1), none, none, true},
      {kAdvertsInRange, ExportFormat::kCsv, DateTime(2024, 3, 1), march, none, true},
      {kAdvertsInRange, ExportFormat::kCsv, DateTime(2024, 2, 29, 23, 59, 59), march, none, false},
      {kAdvertsInRange, ExportFormat::kCsv, DateTime(2024, 3, 31), march, none, true},
      {kAdvertsInRange, ExportFormat::kCsv, DateTime(2024, 3, 31, 0, 0, 1), march, none, false},
      {kAdvertsInRange, ExportFormat::kCsv, DateTime(2024, 3, 31, 0, 0, 1), none, march, false},
      {kAdvertsInRange, ExportFormat::kCsv, DateTime(2024, 3, 15), none, march, true},
      {kAdvertsInRange, ExportFormat::kCsv, DateTime(2024, 3, 15), openEnd, openEnd, false},
      {kAdvertsInRange, ExportFormat::kCsv, DateTime(1950, 3, 15), openStart, none, true},
      {kNoAdverts, ExportFormat::kCsv, DateTime(2024, 3, 15), march, none, true},
      {kNoAdverts, ExportFormat::kXml, DateTime(2024, 3, 15), march, march, false},
  };
  int i = 0;
  for (const Case& c : cases)
    EXPECT_EQ(AdvertSelected(c.adverts, c.format, c.retrieved, c.first, c.changed), c.selected)
        << "case " << i++;
}

// The range rule on the database: our own adverts of 1 March 10:00 and
// 5 March 00:00 are in a range ending on 5 March, the advert of 6 March
// 00:00:01 is not.
TEST_F(DataExportTest, CsvExportsTheAdvertsInRange) {
  TExportSettings s;
  s.adverts = kAdvertsInRange;
  s.firstFound = ExportDateRange::FromDays(DayNumber(2024, 3, 1), DayNumber(2024, 3, 5));
  s.changed = ExportDateRange::FromDays(DayNumber(2024, 3, 6), DayNumber(2024, 3, 6));
  const TExportResult r = Export(s, out_.File("exp.csv"));
  std::set<std::string> ids;
  for (const CsvRecord& l : ReadCsv(ReadFile(out_.File("exp.csv")))) ids.insert(l.values[0]);
  EXPECT_EQ(ids, (std::set<std::string>{std::to_string(quoted_.id), std::to_string(climbing_.id)}));
  EXPECT_EQ(r.counts.objects, int(objects_->RecordCount()));
}

// An empty list: an empty CSV file, an XML document with an empty root,
// nothing counted.
TEST_F(DataExportTest, EmptySelection) {
  OpenList(" where 1=0");
  const TExportResult csv = Export(Everything(ExportFormat::kCsv), out_.File("exp.csv"));
  EXPECT_EQ(ReadFile(out_.File("exp.csv")), "");
  EXPECT_EQ(ReadFile(out_.File("ken_exp.csv")), "");
  const TExportResult xml = Export(Everything(ExportFormat::kXml), out_.File("exp.xml"));
  for (const TExportResult& r : {csv, xml}) {
    EXPECT_EQ(r.counts.objects + r.counts.adverts + r.counts.pictures, 0);
    EXPECT_FALSE(r.cancelled);
  }
  QXmlStreamReader reader(QByteArray::fromStdString(ReadFile(out_.File("exp.xml"))));
  int elements = 0;
  while (!reader.atEnd())
    if (reader.readNext() == QXmlStreamReader::StartElement) {
      ++elements;
      EXPECT_EQ(reader.name().toString(), "Karvelin_Objecten");
    }
  EXPECT_FALSE(reader.hasError());
  EXPECT_EQ(elements, 1);
}

// Cancelled after two objects: the file that was there stays as it was, no
// temporary file is left, and the list is back on its row.
TEST_F(DataExportTest, CancelLeavesNoHalfFile) {
  for (ExportFormat format : {ExportFormat::kCsv, ExportFormat::kXml}) {
    kvtest::TestDir dir;
    const std::string file = dir.File("exp.csv");
    std::ofstream(file) << "earlier";
    OpenList();
    objects_->SetRecNo(3);
    int calls = 0;
    const TExportResult r = Export(Everything(format), file, [&](int done, int total) {
      ++calls;
      EXPECT_EQ(done, calls);
      EXPECT_EQ(total, int(objects_->RecordCount()));
      return done < 2;
    });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.counts.objects, 2);
    EXPECT_EQ(ReadFile(file), "earlier");
    for (const std::string& name : FilesBelow(dir.Path()))
      EXPECT_TRUE(name == "exp.csv" || name.substr(name.size() - 4) == ".jpg") << name;
    EXPECT_EQ(objects_->RecNo(), 3u);
  }
}

// A text file that cannot be written is an error with the file's name; a
// picture file that cannot be written is left out of a CSV export, and
// stops an XML export without writing the document.
TEST_F(DataExportTest, WriteFailures) {
  try {
    Export(TExportSettings{}, out_.File("missing/exp.csv"));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing/exp.csv"), std::string::npos) << e.what();
  }
  // A folder where the first picture file would go.
  const std::string blocked = std::to_string(quoted_.id) + "_1.jpg";
  fs::create_directories(out_.File(blocked));
  const TExportResult csv = Export(Everything(ExportFormat::kCsv), out_.File("exp.csv"));
  EXPECT_EQ(csv.counts.pictures, Count("select count(*) from IOZ_img") - 3);
  EXPECT_TRUE(fs::exists(out_.File(std::to_string(quoted_.id) + "_3.jpg")));

  const TExportResult xml = Export(Everything(ExportFormat::kXml), out_.File("exp.xml"));
  EXPECT_NE(xml.pictureProblem.find(blocked), std::string::npos) << xml.pictureProblem;
  EXPECT_FALSE(fs::exists(out_.File("exp.xml")));
  for (const std::string& name : FilesBelow(out_.Path()))
    EXPECT_EQ(name.find("exp.xml"), std::string::npos) << name;
}

}  // namespace
}  // namespace kv::views
