/*
 * Tests for reading report templates from XML and writing them back. A hand-written fixture checks
 * that each attribute lands on the matching ReportTemplate, Band or ReportObject field. A write,
 * read and write pass checks that the writer gives the same bytes twice. Damaged, cut or
 * byte-flipped inputs must either load or raise ReportError and nothing else. The engine tests
 * load and save through real files in a temporary folder: a failed load must clear the engine's
 * template, and a loaded file must report its own folder as baseFolder.
 */
#include "reports/template_reader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "reports/report_engine.h"
#include "reports/report_error.h"
#include "reports/template_writer.h"

namespace kv::reports {
namespace {

// Written by hand from the format in template_reader.h, not by our writer,
// so a field that reader and writer both misplace still shows.
const char kFixture[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<KarvelinReport version="1" name="Object">
  <Page paperWidth="210" paperHeight="297" orientation="landscape"
        marginLeft="10" marginTop="12" marginRight="8" marginBottom="9">
    <Band kind="ReportTitle" name="Title" height="14">
      <Memo name="Memo1" left="0" top="1.5" width="277" height="12" font="Arial" size="24"
            style="bold underline" align="center" valign="bottom" frame="lb" frameWidth="0.5"
            color="#102030" fill="#e0e0e0">Informatie WOZ</Memo>
    </Band>
    <Band kind="MasterData" name="MasterData1" height="8" link="frxqryobj" maxRows="5"
          keepTogether="1">
      <Memo name="Memo2" left="2" top="0" width="40" height="6" stretch="1" wordWrap="0"
            format="datetime:dd-MM-yyyy">[frxqryobj."First_Retrieved"] &amp; meer</Memo>
      <Line name="Line1" left="0" top="7" width="277" height="0" frameWidth="0.3"/>
      <Rect name="Rect1" left="1" top="1" width="5" height="5"/>
      <Picture name="Pic" left="50" top="0" width="30" height="20" field='frxqryimg."Image"'
               file="logo.png" keepAspect="0"/>
    </Band>
    <Band kind="GroupHeader" name="GH" height="5" condition='[frxqryobj."Place"]'/>
  </Page>
</KarvelinReport>
)";

TEST(TemplateReader, ReadsEveryAttributeOfAHandWrittenFile) {
  const ReportTemplate t = ReadTemplate(kFixture, "fixture");
  EXPECT_EQ(t.name, "Object");
  EXPECT_TRUE(t.landscape);
  // With orientation="landscape", the 210 by 297 paper reads back swapped: PageWidth() is 297 and
  // PageHeight() is 210, while landscape stays true.
  EXPECT_EQ(t.PageWidth(), 297);
  EXPECT_EQ(t.PageHeight(), 210);
  EXPECT_EQ(t.marginLeft, 10);
  EXPECT_EQ(t.marginTop, 12);
  EXPECT_EQ(t.marginRight, 8);
  EXPECT_EQ(t.marginBottom, 9);
  ASSERT_EQ(t.bands.size(), 3u);
  const Band& title = t.bands[0];
  EXPECT_EQ(title.kind, BandKind::kReportTitle);
  EXPECT_EQ(title.height, 14);
  ASSERT_EQ(title.objects.size(), 1u);
  const ReportObject& m = title.objects[0];
  EXPECT_EQ(m.text, "Informatie WOZ");
  EXPECT_EQ(m.top, 1.5);
  EXPECT_EQ(m.width, 277);
  EXPECT_EQ(m.fontSize, 24);
  // style="bold underline" sets just those two flags, so italic must stay false.
  EXPECT_TRUE(m.bold && m.underline && !m.italic);
  EXPECT_EQ(m.hAlign, HAlign::kCenter);
  EXPECT_EQ(m.vAlign, VAlign::kBottom);
  // The frame letters "lb" combine as the two flag bits kFrameLeft | kFrameBottom.
  EXPECT_EQ(m.frame, kFrameLeft | kFrameBottom);
  EXPECT_EQ(m.frameWidth, 0.5);
  EXPECT_EQ(m.color, QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(m.fill, QColor(0xe0, 0xe0, 0xe0));
  const Band& master = t.bands[1];
  EXPECT_EQ(master.kind, BandKind::kMasterData);
  EXPECT_EQ(master.link, "frxqryobj");
  EXPECT_EQ(master.maxRows, 5);
  ASSERT_EQ(master.objects.size(), 4u);
  // The XML entity &amp; in the memo body comes back as a single '&', while the bracketed field
  // reference stays as literal text.
  EXPECT_EQ(master.objects[0].text, "[frxqryobj.\"First_Retrieved\"] & meer");
  EXPECT_TRUE(master.objects[0].stretch);
  EXPECT_FALSE(master.objects[0].wordWrap);
  EXPECT_EQ(master.objects[0].displayFormat, "datetime:dd-MM-yyyy");
  EXPECT_EQ(master.objects[1].kind, ObjectKind::kLine);
  EXPECT_EQ(master.objects[1].frameWidth, 0.3);
  EXPECT_EQ(master.objects[2].kind, ObjectKind::kRect);
  const ReportObject& pic = master.objects[3];
  EXPECT_EQ(pic.kind, ObjectKind::kPicture);
  EXPECT_EQ(pic.pictureField, "frxqryimg.\"Image\"");
  EXPECT_EQ(pic.pictureFile, "logo.png");
  EXPECT_FALSE(pic.keepAspect);
  EXPECT_EQ(t.bands[2].condition, "[frxqryobj.\"Place\"]");
  EXPECT_TRUE(t.bands[1].keepTogether);
  // keepTogether="1" on the master band reads as true, and the group header, which has no such
  // attribute, must read as false.
  EXPECT_FALSE(t.bands[2].keepTogether);
}

// Bytes written once and bytes written after reading those back must match, so the writer is
// stable under its own output. The hand-written fixture is not compared, since its spacing and
// attribute order differ.
TEST(TemplateWriter, WhatItWritesReadsBackTheSame) {
  const ReportTemplate t = ReadTemplate(kFixture, "fixture");
  const QByteArray once = WriteTemplate(t);
  // The second ReadTemplate argument is only the name that error messages report.
  const QByteArray twice = WriteTemplate(ReadTemplate(once, "written"));
  EXPECT_EQ(once, twice);
  const ReportTemplate back = ReadTemplate(once, "written");
  // The frame bits, a quoted picture field, a band condition and keepTogether must all come
  // through the writer unchanged.
  EXPECT_EQ(back.bands[0].objects[0].frame, kFrameLeft | kFrameBottom);
  EXPECT_EQ(back.bands[1].objects[3].pictureField, "frxqryimg.\"Image\"");
  EXPECT_EQ(back.bands[2].condition, "[frxqryobj.\"Place\"]");
  EXPECT_TRUE(back.bands[1].keepTogether);
  EXPECT_FALSE(back.bands[2].keepTogether);
}

// Each input must throw ReportError whose message starts with the fixed prefix naming "kapot.fr3".
// Any other exception fails the test, and so does reading without any error.
TEST(TemplateReader, DamagedFilesAreClearErrors) {
  const char* cases[] = {
      "",
      "not xml at all",
      "<KarvelinReport version=\"1\"><Page>",                    // cut off
      "<Other version=\"1\"><Page/></Other>",                    // another document
      "<KarvelinReport version=\"2\"><Page/></KarvelinReport>",  // a later version
      "<KarvelinReport><Page/></KarvelinReport>",                // no version
      "<KarvelinReport version=\"1\"></KarvelinReport>",         // no page
      "<KarvelinReport version=\"1\"><Page/><Page/></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page paperWidth=\"nan\"/></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page paperWidth=\"1e300\"/></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page marginLeft=\"150\" marginRight=\"150\"/>"
      "</KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page><Band kind=\"Middle\"/></Page></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page><Band kind=\"MasterData\"/></Page></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page><Band kind=\"Header\"><Circle/></Band></Page>"
      "</KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page><Band kind=\"Header\"><Memo>[DATE</Memo></Band>"
      "</Page></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page><Band kind=\"Header\"><Memo>[x.y]</Memo></Band>"
      "</Page></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page><Band kind=\"Header\"><Memo format=\"money\"/>"
      "</Band></Page></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page><Band kind=\"Header\"><Memo size=\"0\"/></Band>"
      "</Page></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page><Band kind=\"Header\"><Memo style=\"wavy\"/>"
      "</Band></Page></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page><Band kind=\"Header\"><Memo color=\"red\"/>"
      "</Band></Page></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page><Band kind=\"Header\"><Memo><b/></Memo></Band>"
      "</Page></KarvelinReport>",
      "<KarvelinReport version=\"1\"><Page><Band kind=\"Header\"><Line>text</Line></Band>"
      "</Page></KarvelinReport>",
      "<!DOCTYPE r [<!ENTITY e \"x\">]><KarvelinReport version=\"1\"><Page/></KarvelinReport>",
  };
  for (const char* xml : cases) {
    // SCOPED_TRACE attaches the offending XML to any failure inside this iteration.
    SCOPED_TRACE(xml);
    try {
      ReadTemplate(xml, "kapot.fr3");
      ADD_FAILURE() << "read without error";
    } catch (const ReportError& e) {
      // Only the start of the message is checked, because it goes on with a line number that
      // differs per case.
      EXPECT_TRUE(e.Message().startsWith("Rapport \"kapot.fr3\" is beschadigd (regel "))
          << e.Message().toStdString();
    }
  }
}

// Every cut of a real file, and every byte of it changed, reads or fails
// with the reader's error; nothing else escapes.
TEST(TemplateReader, EveryTruncationAndByteFlipIsReadOrRefused) {
  // n runs from 0 to size()-1, so every strict prefix is tried, from the empty input up to the
  // file minus its last byte.
  const QByteArray whole(kFixture);
  int refused = 0;
  for (int n = 0; n < whole.size(); ++n) {
    try {
      ReadTemplate(whole.left(n), "cut");
    } catch (const ReportError&) {
      ++refused;
    }
  }
  // More than half of the cuts must be refused, so short prefixes cannot all slip through as valid
  // templates.
  EXPECT_GT(refused, whole.size() / 2);
  for (int i = 0; i < whole.size(); ++i) {
    QByteArray flipped = whole;
    // XOR with a fixed nonzero mask always changes the byte. The flip loop asserts nothing: it
    // passes as long as each read returns or throws ReportError, and gtest fails the test on any
    // other exception.
    flipped[i] = char(flipped[i] ^ 0x5a);
    try {
      ReadTemplate(flipped, "flip");
    } catch (const ReportError&) {
    }
  }
}

// The engine first gets an empty template, so HasTemplate() afterwards shows that a failed load
// cleared it rather than keeping the old one.
TEST(TemplateReader, MissingFileIsFileNotFoundAndLeavesTheEngineEmpty) {
  QTemporaryDir dir;
  ReportEngine e;
  ReportTemplate some;
  e.SetTemplate(some);
  const QString path = dir.filePath("Object.fr3");
  try {
    e.LoadFromFile(path);
    ADD_FAILURE();
  } catch (const ReportError& err) {
    // The message carries the full path exactly as passed to LoadFromFile.
    EXPECT_EQ(err.Message(), "Bestand niet gevonden: " + path);
  }
  EXPECT_FALSE(e.HasTemplate());
  // A folder by that name is no template either.
  QDir(dir.path()).mkdir("Object.fr3");
  // Once a directory exists at that path, loading must still throw ReportError.
  EXPECT_THROW(e.LoadFromFile(path), ReportError);
}

TEST(TemplateWriter, SavesAFileThatLoadsWithPicturesRelativeToIt) {
  QTemporaryDir dir;
  ReportTemplate t = ReadTemplate(kFixture, "fixture");
  const QString path = dir.filePath("Adres.fr3");
  SaveTemplateFile(t, path);
  ReportEngine e;
  e.LoadFromFile(path);
  // LoadFromFile sets baseFolder to the folder holding the file, which is the folder picture file
  // names such as "logo.png" are resolved against, and FileName() returns the path as given.
  EXPECT_EQ(e.Template().baseFolder, dir.path());
  EXPECT_EQ(e.FileName(), path);
  // SaveTemplateFile creates no missing folders: a path under folders that don't exist raises
  // ReportError.
  EXPECT_THROW(SaveTemplateFile(t, dir.filePath("no/such/folder/x.fr3")), ReportError);
}

}  // namespace
}  // namespace kv::reports
