// Reads a report template file. The format is XML of our own, UTF-8:
//
//   <KarvelinReport version="1" name="Object">
//     <Page paperWidth="210" paperHeight="297" orientation="landscape|portrait"
//           marginLeft="10" marginTop="10" marginRight="10" marginBottom="10">
//       <Band kind="MasterData" name="MasterData1" height="8" link="frxqryobj"
//             maxRows="0" condition="[link.&quot;Field&quot;]"
//             keepTogether="0">
//         <Memo name="Memo1" left="0" top="0" width="40" height="6"
//               font="Arial" size="10" style="bold italic underline"
//               align="left|center|right" valign="top|center|bottom"
//               wordWrap="1" stretch="0" frame="ltrb" frameWidth="0.2"
//               color="#000000" fill="#e0e0e0" format="datetime:dd-MM-yyyy"
//               >text with [expressions]</Memo>
//         <Line  name=".." left top width height frameWidth color/>  (from the
//                top left to the bottom right corner of its rectangle)
//         <Rect  name=".." left top width height frame... color fill/>
//         <Picture name=".." left top width height field='link."Field"'
//                  file="logo.png" keepAspect="1"/>
//       </Band>
//     </Page>
//   </KarvelinReport>
//
// Band kinds and their meaning are in report_template.h, memo expressions
// in memo_expression.h, display formats in display_format.h. Sizes and
// positions are millimetres with a decimal point; every attribute but
// kind (bands) has a default. Version 1 is the only version; a file of a
// later version is refused rather than half understood.
//
// A file that is not such a document (not XML, another root, an unknown
// element or band kind, a number out of its range, a bad expression, too
// many bands or objects) gives a ReportError that names the file and the
// line, never a template that is half read.
#pragma once

#include <QByteArray>
#include <QString>

#include "reports/report_template.h"

namespace kv::reports {

inline constexpr int kTemplateVersion = 1;

// `source` names the document in error messages.
ReportTemplate ReadTemplate(const QByteArray& xml, const QString& source);
// Reads a file; a missing or unreadable one is the error "Bestand niet
// gevonden" with its name. Picture files are then relative to its folder.
ReportTemplate LoadTemplateFile(const QString& path);

}  // namespace kv::reports
