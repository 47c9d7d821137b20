// CREATE TABLE [IF NOT EXISTS] table ( column, ..., [CONSTRAINT name]
// [NOCASE] PRIMARY KEY (columns) table-options )
//
// column: name type [NOT NULL] [DEFAULT v] [MINIMUM v] [MAXIMUM v]
//         [CHARCASE UPPER | LOWER | NOCHANGE] [COMPRESS level] [DESCRIPTION text]
// The table options follow the primary key, inside the parentheses.
#include "storage/sql/parser.h"

namespace kv::sql {

StatementPtr Parser::ParseCreate() {
  SourcePos pos = Take().pos;
  if (TakeKeyword("TABLE")) return ParseCreateTable(pos);
  bool unique = false;
  bool nocase = false;
  // UNIQUE and NOCASE may come in either order, once each; a repeated one ends the loop and then
  // fails the INDEX check.
  for (;;) {
    if (!unique && TakeKeyword("UNIQUE")) {
      unique = true;
    } else if (!nocase && TakeKeyword("NOCASE")) {
      nocase = true;
    } else {
      break;
    }
  }
  // Once a modifier has been read, only INDEX may follow, so the expected text drops TABLE.
  if (!PeekKeyword("INDEX")) Fail(unique || nocase ? "INDEX" : "TABLE or INDEX");
  Take();
  return ParseCreateIndex(pos, unique, nocase);
}

StatementPtr Parser::ParseCreateTable(SourcePos pos) {
  SetKind(StatementType::kCreateTable);
  auto s = std::make_unique<CreateTableStatement>(pos);
  if (TakeKeyword("IF")) {
    ExpectKeyword("NOT");
    ExpectKeyword("EXISTS");
    s->ifNotExists = true;
  }
  s->table = ExpectName("table name");
  ExpectOperator("(");
  do {
    // An item starting with CONSTRAINT, NOCASE or PRIMARY is the primary key, and the break makes
    // it the last item: the table options come right after it, then ")" must follow, so no column
    // can come after the key.
    if (PeekKeyword("CONSTRAINT") || PeekKeyword("NOCASE") || PeekKeyword("PRIMARY")) {
      PrimaryKeyClause key;
      key.pos = Peek().pos;
      if (TakeKeyword("CONSTRAINT")) key.constraintName = ExpectName("constraint name");
      key.nocase = TakeKeyword("NOCASE");
      ExpectKeyword("PRIMARY");
      ExpectKeyword("KEY");
      key.columns = ExpectNameList("column name");
      s->primaryKey = std::move(key);
      ParseTableOptions(s->options);
      break;
    }
    // Any other item is a column definition.
    s->columns.push_back(ParseColumnDefinition());
  } while (TakeOperator(","));
  ExpectOperator(")");
  return s;
}

ColumnDefinition Parser::ParseColumnDefinition() {
  ColumnDefinition c;
  c.name = ExpectName("column name");
  c.type = ParseDataType();
  for (;;) {
    if (TakeKeyword("NOT")) {
      ExpectKeyword("NULL");
      c.notNull = true;
    } else if (!c.defaultValue && TakeKeyword("DEFAULT")) {
      c.defaultValue = ParseAdditive();
    } else if (!c.minimum && TakeKeyword("MINIMUM")) {
      c.minimum = ParseAdditive();
    } else if (!c.maximum && TakeKeyword("MAXIMUM")) {
      c.maximum = ParseAdditive();
    } else if (!c.charCase && TakeKeyword("CHARCASE")) {
      // CHARCASE must be followed by exactly one of its three words.
      if (TakeKeyword("UPPER")) {
        c.charCase = fcUpperCase;
      } else if (TakeKeyword("LOWER")) {
        c.charCase = fcLowerCase;
      } else if (TakeKeyword("NOCHANGE")) {
        c.charCase = fcNoChange;
      } else {
        Fail("UPPER, LOWER or NOCHANGE");
      }
    } else if (!c.compression && TakeKeyword("COMPRESS")) {
      c.compression = ExpectInteger("compression level");
    } else if (!c.description && TakeKeyword("DESCRIPTION")) {
      c.description = ExpectString("description text");
    } else {
      return c;
    }
  }
}

uint8_t Parser::ParseKeyCompression() {
  // Each accepted word maps to its own compression constant; any other word fails with the list of
  // the four.
  if (TakeKeyword("NONE")) return kCompressNone;
  if (TakeKeyword("DUPBYTE")) return kCompressDupByte;
  if (TakeKeyword("TRAILBYTE")) return kCompressTrailByte;
  if (TakeKeyword("FULL")) return kCompressFull;
  Fail("NONE, DUPBYTE, TRAILBYTE or FULL");
}

void Parser::ParseTableOptions(TableOptions& o) {
  for (;;) {
    if (!o.compression && TakeKeyword("COMPRESS")) {
      o.compression = ParseKeyCompression();
    } else if (TakeKeyword("NOKEYSTATS")) {
      o.noKeyStats = true;
    } else if (!o.description && TakeKeyword("DESCRIPTION")) {
      o.description = ExpectString("description text");
    } else if (!o.indexPageSize && TakeKeyword("INDEX")) {
      ExpectKeyword("PAGE");
      ExpectKeyword("SIZE");
      o.indexPageSize = ExpectInteger("index page size");
    } else if (!o.blobBlockSize && TakeKeyword("BLOB")) {
      ExpectKeyword("BLOCK");
      ExpectKeyword("SIZE");
      o.blobBlockSize = ExpectInteger("BLOB block size");
    } else if (!o.localeCode && !o.localeName && TakeKeyword("LOCALE")) {
      if (TakeKeyword("CODE")) {
        o.localeCode = ExpectInteger("locale code");
      } else if (Peek().type == TokenType::kIdentifier ||
                 Peek().type == TokenType::kQuotedIdentifier) {
        // A bare or quoted identifier is taken by its text; anything else must be a string
        // literal.
        o.localeName = Take().text;
      } else {
        o.localeName = ExpectString("locale name");
      }
    } else if (!o.encryptedWith && TakeKeyword("ENCRYPTED")) {
      ExpectKeyword("WITH");
      o.encryptedWith = ExpectString("password");
    } else if (TakeKeyword("USER")) {
      // USER MAJOR VERSION n and USER MINOR VERSION n are unguarded, so a later one overwrites an
      // earlier one.
      bool major = TakeKeyword("MAJOR");
      if (!major && !TakeKeyword("MINOR")) Fail("MAJOR or MINOR");
      ExpectKeyword("VERSION");
      (major ? o.userMajorVersion : o.userMinorVersion) = ExpectInteger("version number");
    } else if (!o.lastAutoInc && TakeKeyword("LAST")) {
      ExpectKeyword("AUTOINC");
      o.lastAutoInc = ExpectInteger("last autoinc value", true);
    } else if (!o.textIndex && TakeKeyword("TEXT")) {
      ExpectKeyword("INDEX");
      TextIndexOption text;
      text.columns = ExpectNameList("column name");
      for (;;) {
        // The text index sub-options may come in any order, once each; the first word that is none
        // of them ends the list.
        if (!text.stopWords && TakeKeyword("STOP")) {
          ExpectKeyword("WORDS");
          text.stopWords = ExpectString("stop words");
        } else if (!text.spaceChars && TakeKeyword("SPACE")) {
          ExpectKeyword("CHARS");
          text.spaceChars = ExpectString("space characters");
        } else if (!text.includeChars && TakeKeyword("INCLUDE")) {
          ExpectKeyword("CHARS");
          text.includeChars = ExpectString("include characters");
        } else {
          break;
        }
      }
      o.textIndex = std::move(text);
    } else {
      return;
    }
  }
}

}  // namespace kv::sql
