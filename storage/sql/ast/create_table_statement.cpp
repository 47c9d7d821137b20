/*
 * Prints a CREATE TABLE tree back to SQL text. CreateTableStatement::ToSql writes the table name
 * and then each ColumnDefinition::ToSql, followed by the optional primary key clause and then
 * TableOptions::ToSql, all inside one pair of parentheses. Column defaults and bounds go through
 * ToSqlAtLeast, so they get parentheses only when they bind more loosely than + and -. Names are
 * passed through QuoteName and free text through QuoteString.
 */
#include "storage/sql/ast/create_table_statement.h"

namespace kv::sql {

std::string NameListSql(const std::vector<Name>& names) {
  std::string out = "(";
  // The separator is chosen per element: nothing before index 0 and ", " before every later one.
  // An empty list gives "()".
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + QuoteName(names[i].text);
  return out + ")";
}

// Any code outside the three named ones prints as NONE, kCompressNone included.
const char* KeyCompressionName(uint8_t compression) {
  switch (compression) {
    case kCompressDupByte:
      return "DUPBYTE";
    case kCompressTrailByte:
      return "TRAILBYTE";
    case kCompressFull:
      return "FULL";
    default:
      return "NONE";
  }
}

std::string ColumnDefinition::ToSql() const {
  std::string out = QuoteName(name.text) + " " + type.ToSql();
  if (notNull) out += " NOT NULL";
  // These values are read at the + - level, so NOT NULL can follow them.
  if (defaultValue) out += " DEFAULT " + ToSqlAtLeast(*defaultValue, kPrecAdditive);
  if (minimum) out += " MINIMUM " + ToSqlAtLeast(*minimum, kPrecAdditive);
  if (maximum) out += " MAXIMUM " + ToSqlAtLeast(*maximum, kPrecAdditive);
  if (charCase) {
    // Any value other than upper or lower case prints as NOCHANGE.
    out += *charCase == fcUpperCase   ? " CHARCASE UPPER"
           : *charCase == fcLowerCase ? " CHARCASE LOWER"
                                      : " CHARCASE NOCHANGE";
  }
  if (compression) out += " COMPRESS " + std::to_string(*compression);
  if (description) out += " DESCRIPTION " + QuoteString(*description);
  return out;
}

std::string TableOptions::ToSql() const {
  std::string out;
  if (compression) out += std::string(" COMPRESS ") + KeyCompressionName(*compression);
  if (noKeyStats) out += " NOKEYSTATS";
  if (description) out += " DESCRIPTION " + QuoteString(*description);
  // Options come out in this fixed order whatever order the statement gave them in, and each one
  // carries its own leading blank.
  if (indexPageSize) out += " INDEX PAGE SIZE " + std::to_string(*indexPageSize);
  if (blobBlockSize) out += " BLOB BLOCK SIZE " + std::to_string(*blobBlockSize);
  if (localeCode) out += " LOCALE CODE " + std::to_string(*localeCode);
  if (localeName) out += " LOCALE " + QuoteString(*localeName);
  if (encryptedWith) out += " ENCRYPTED WITH " + QuoteString(*encryptedWith);
  if (userMajorVersion) out += " USER MAJOR VERSION " + std::to_string(*userMajorVersion);
  if (userMinorVersion) out += " USER MINOR VERSION " + std::to_string(*userMinorVersion);
  if (lastAutoInc) out += " LAST AUTOINC " + std::to_string(*lastAutoInc);
  if (textIndex) {
    // STOP WORDS, SPACE CHARS and INCLUDE CHARS print only after the text index's column list,
    // never on their own.
    out += " TEXT INDEX " + NameListSql(textIndex->columns);
    if (textIndex->stopWords) out += " STOP WORDS " + QuoteString(*textIndex->stopWords);
    if (textIndex->spaceChars) out += " SPACE CHARS " + QuoteString(*textIndex->spaceChars);
    if (textIndex->includeChars) out += " INCLUDE CHARS " + QuoteString(*textIndex->includeChars);
  }
  return out;
}

std::string CreateTableStatement::ToSql() const {
  std::string out = "CREATE TABLE ";
  if (ifNotExists) out += "IF NOT EXISTS ";
  out += QuoteName(table.text) + " (";
  for (size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + columns[i].ToSql();
  if (primaryKey) {
    // The comma is added only after at least one column, so a table with no columns prints
    // "(PRIMARY KEY (...)" with no stray comma.
    if (!columns.empty()) out += ", ";
    if (!primaryKey->constraintName.empty()) {
      out += "CONSTRAINT " + QuoteName(primaryKey->constraintName.text) + " ";
    }
    if (primaryKey->nocase) out += "NOCASE ";
    out += "PRIMARY KEY " + NameListSql(primaryKey->columns);
  }
  // The options land inside the closing parenthesis, right after the last column or key. For
  // example, compression 3 appends " COMPRESS FULL" just before ")".
  return out + options.ToSql() + ")";
}

}  // namespace kv::sql
