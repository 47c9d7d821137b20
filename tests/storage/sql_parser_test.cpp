/*
 * Checks the SQL parser and its printer against the host program's real statements, a DDL script
 * and many small cases, mostly through RoundTrip: parse, print with ToSql, parse that print and
 * print again, expecting the two prints to agree. Shape checks reach into the tree through
 * OnlySelect and the node Cast calls, and Shape flattens an expression into a bracketed string so
 * that precedence can be compared as plain text. Error tests run ParseScript and ParseStatement
 * and compare the ParseError detail with its 1-based line and column. The last test checks that
 * very deep or very long input ends in a ParseError rather than exhausting the stack.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "storage/sql/parser.h"

namespace kv::sql {
namespace {

// Parse, print, parse and print again: both prints must agree, so the
// printer writes what the parser reads and no clause is dropped on the way.
std::string RoundTrip(const std::string& sql) {
  // ParseStatement throws on bad input, so a parse failure leaves this helper before any
  // comparison and reaches the caller's catch, or else the test framework.
  std::string first = ParseStatement(sql)->ToSql();
  std::string second = ParseStatement(first)->ToSql();
  // A mismatch is only recorded, and the first print is still returned, so callers can also
  // compare it with the canonical text they expect.
  EXPECT_EQ(first, second) << "from: " << sql;
  return first;
}

// The returned reference points into the tree owned by `s`, so callers keep the StatementPtr in a
// named variable for as long as they use the node.
const SelectNode& OnlySelect(const StatementPtr& s) {
  EXPECT_EQ(s->type, StatementType::kSelect);
  const QueryNode& q = *s->Cast<SelectStatement>().query;
  // A set operation such as UNION or EXCEPT has a SetOperationNode at the top, so it fails here;
  // such statements are cast directly instead.
  EXPECT_EQ(q.nodeType, QueryNodeType::kSelect);
  return q.Cast<SelectNode>();
}

// The program's own statements, as it sends them (parameters and the texts it
// splices in shown with sample values).
const char* const kProgramStatements[] = {
    "select distinct(site) from ioz_txt",
    "SELECT Place, Street_nr,ZipCode, Last_Found_on, WOZ_ObjectId,First_Retrieved,Sectie,"
    "Changed_on,Sold_on,concat(Place with Street_nr) AS zp, key FROM IOZ_AddInfo ",
    "select distinct Place from ioz_addinfo order by place",
    "select distinct sectie from ioz_addinfo",
    "select * from ioz_addinfo WHERE upper(key) like upper('%straat 1%')",
    "select * from ioz_addinfo WHERE upper(key) like upper('%d''r%') order by place desc nocase",
    "select * from IOZ_txt \nwhere UPPER(street_nr)= UPPER(:Street_nr) and UPPER(place)=UPPER( "
    ":place) ",
    "SELECT DISTINCT IOZ_txt.Place, IOZ_txt.Street_nr, Min((IOZ_txt.Retrieved_on)) AS "
    "MinOfRetrieved_on, IOZ_txt.Price\nFROM IOZ_txt\nwhere UPPER(place)= UPPER(:place) and "
    "UPPER(street_nr)= UPPER(:street_nr)\nGROUP BY IOZ_txt.Place, IOZ_txt.Street_nr, "
    "IOZ_txt.Price\nORDER BY MinOfRetrieved_on",
    "Select * from IOZ_img where IOZ_txt_id=:id",
    "Select * from IOZ_prop where IOZ_txt_id=:id",
    "select ioz_img.id,ioz_txt_id,site,ioz_img.picture from IOZ_txt i\njoin ioz_addinfo a on "
    "UPPER(street_nr)= UPPER(a.Street_nr) and UPPER(place)=UPPER(a.place) \njoin ioz_img on "
    "ioz_txt_id = i.id\nwhere UPPER(a.key)=UPPER(:key)",
    "select * from zipcode",
    "Select * from search",
    "select * from ioz_img",
    "select * from stam order by plaats",
    "select distinct gemeente from stam order by gemeente",
    "select * from stam_a where plaats=:place and provincie=:prov",
    "delete from history where searchid <> 'S1'",
    "SELECT count(key) as cnt FROM IOZ_AddInfo where sectie is null or sectie=''",
    "SELECT count(id) as cnt FROM IOZ_txt where [section] is null or [section]=''",
    "SELECT count(key) as cnt FROM IOZ_AddInfo where last_found_on is null",
    "select addinfo_id,MAX(ondate) as MaxOn from add_price group by addinfo_id except select "
    "key, sold_on from ioz_addinfo",
    "SELECT count(key) as cnt FROM IOZ_AddInfo where place is null and street_nr is null",
    "SELECT count(key) as cnt FROM IOZ_addinfo where UPPER(key) not in (select "
    "UPPER(place+street_nr) from ioz_txt)",
    "SELECT distinct UPPER(place+street_nr) as key into \"\\Memory\\Temp\" FROM IOZ_txt where "
    "UPPER(place+street_nr) not in (select UPPER(key) from ioz_addinfo);",
    "select count(key) as cnt from \"\\Memory\\Temp\";",
    "drop table \"\\Memory\\Temp\"",
    "SELECT count(id) as cnt from ioz_img where picture=null",
    "UPDATE IOZ_AddInfo SET Sectie='WONEN' where sectie is null or sectie=''",
    "UPDATE IOZ_txt SET [section]='WONEN' where [section] is null or [section]=''",
    "SELECT DISTINCT UPPER(ioz_txt.place+ioz_txt.street_nr) AS Expr1, Max(IOZ_txt.Retrieved_on) "
    "AS Expr2,IOZ_AddInfo.Last_Found_on FROM IOZ_AddInfo LEFT JOIN IOZ_txt ON "
    "UPPER(IOZ_AddInfo.Key) = UPPER(ioz_txt.place+ioz_txt.street_nr) where "
    "ioz_addinfo.last_found_on is null GROUP BY expr1, IOZ_AddInfo.Last_Found_on ",
    "UPDATE IOZ_AddInfo SET Last_Found_on='2024-01-31' WHERE UPPER(key)='AMSTERDAMDAM 1'",
    "SELECT key,ioz_txt.place,ioz_txt.Street_nr, Min(IOZ_txt.Retrieved_on) AS Expr2 FROM "
    "IOZ_AddInfo LEFT JOIN IOZ_txt ON UPPER(IOZ_AddInfo.Key) = "
    "UPPER(ioz_txt.place+ioz_txt.street_nr) where ioz_addinfo.place is null and "
    "ioz_addinfo.street_nr is null GROUP BY ioz_txt.place,ioz_txt.Street_nr,key ",
    "UPDATE IOZ_AddInfo SET Place='Ede',Street_nr='Dorpsstraat 1',First_Retrieved='2024-01-31' "
    "WHERE UPPER(key)=UPPER('EDEDORPSSTRAAT 1')",
    "DELETE FROM IOZ_addinfo where UPPER(key) not in (select UPPER(place+street_nr) from ioz_txt)",
    "SELECT UPPER(place+street_nr) as key,max(retrieved_on) as last_found_on,place,street_nr, "
    "min(retrieved_on) as first_retrieved,[section] as sectie, max(retrieved_on) as changed_on "
    "FROM IOZ_txt where UPPER(place+street_nr) not in (select UPPER(key) from ioz_addinfo) group "
    "by key, place,street_nr,section",
    "DELETE FROM IOZ_img where picture=null",
    "UPDATE IOZ_AddInfo SET Sold_on='2024-01-31' WHERE UPPER(key)='EDEDORPSSTRAAT 1'",
    "DELETE FROM ADD_Price WHERE UPPER(ADDINFO_ID)='EDEDORPSSTRAAT 1'",
    "Select distinct gemeente,provincie from stam order by gemeente",
    "Select * from stam where gemeente='''S-GRAVENHAGE' order by plaats",
    "Select * from stam where provincie='ZH' order by plaats",
    "select distinct Provincie,gemeente,#32 as plaats from stam",
    "select distinct provincie, case\n    when provincie='DR' then 'Drenthe'\n    when "
    "provincie='FL' then 'Flevoland'\n  end as gemeente from stam",
};

// What the printer makes of each statement above, in the same order: the
// canonical text, so a clause the parser drops shows here and not only as
// a print that agrees with itself.
const char* const kProgramStatementsPrinted[] = {
    "SELECT DISTINCT site FROM ioz_txt",
    "SELECT Place, Street_nr, ZipCode, Last_Found_on, WOZ_ObjectId, First_Retrieved, Sectie, "
    "Changed_on, Sold_on, CONCAT(Place WITH Street_nr) AS zp, key FROM IOZ_AddInfo",
    "SELECT DISTINCT Place FROM ioz_addinfo ORDER BY place ASC",
    "SELECT DISTINCT sectie FROM ioz_addinfo",
    "SELECT * FROM ioz_addinfo WHERE UPPER(key) LIKE UPPER('%straat 1%')",
    "SELECT * FROM ioz_addinfo WHERE UPPER(key) LIKE UPPER('%d''r%') ORDER BY place DESC NOCASE",
    "SELECT * FROM IOZ_txt WHERE UPPER(street_nr) = UPPER(:Street_nr) AND UPPER(place) = "
    "UPPER(:place)",
    "SELECT DISTINCT IOZ_txt.Place, IOZ_txt.Street_nr, MIN(IOZ_txt.Retrieved_on) AS "
    "MinOfRetrieved_on, IOZ_txt.Price FROM IOZ_txt WHERE UPPER(place) = UPPER(:place) AND "
    "UPPER(street_nr) = UPPER(:street_nr) GROUP BY IOZ_txt.Place, IOZ_txt.Street_nr, IOZ_txt.Price "
    "ORDER BY MinOfRetrieved_on ASC",
    "SELECT * FROM IOZ_img WHERE IOZ_txt_id = :id",
    "SELECT * FROM IOZ_prop WHERE IOZ_txt_id = :id",
    "SELECT ioz_img.id, ioz_txt_id, site, ioz_img.picture FROM IOZ_txt i INNER JOIN ioz_addinfo a "
    "ON UPPER(street_nr) = UPPER(a.Street_nr) AND UPPER(place) = UPPER(a.place) INNER JOIN ioz_img "
    "ON ioz_txt_id = i.id WHERE UPPER(a.key) = UPPER(:key)",
    "SELECT * FROM zipcode",
    "SELECT * FROM search",
    "SELECT * FROM ioz_img",
    "SELECT * FROM stam ORDER BY plaats ASC",
    "SELECT DISTINCT gemeente FROM stam ORDER BY gemeente ASC",
    "SELECT * FROM stam_a WHERE plaats = :place AND provincie = :prov",
    "DELETE FROM history WHERE searchid <> 'S1'",
    "SELECT COUNT(key) AS cnt FROM IOZ_AddInfo WHERE sectie IS NULL OR sectie = ''",
    "SELECT COUNT(id) AS cnt FROM IOZ_txt WHERE section IS NULL OR section = ''",
    "SELECT COUNT(key) AS cnt FROM IOZ_AddInfo WHERE last_found_on IS NULL",
    "SELECT addinfo_id, MAX(ondate) AS MaxOn FROM add_price GROUP BY addinfo_id EXCEPT SELECT key, "
    "sold_on FROM ioz_addinfo",
    "SELECT COUNT(key) AS cnt FROM IOZ_AddInfo WHERE place IS NULL AND street_nr IS NULL",
    "SELECT COUNT(key) AS cnt FROM IOZ_addinfo WHERE UPPER(key) NOT IN (SELECT UPPER(place + "
    "street_nr) FROM ioz_txt)",
    "SELECT DISTINCT UPPER(place + street_nr) AS key INTO \"\\Memory\\Temp\" FROM IOZ_txt WHERE "
    "UPPER(place + street_nr) NOT IN (SELECT UPPER(key) FROM ioz_addinfo)",
    "SELECT COUNT(key) AS cnt FROM \"\\Memory\\Temp\"",
    "DROP TABLE \"\\Memory\\Temp\"",
    "SELECT COUNT(id) AS cnt FROM ioz_img WHERE picture = NULL",
    "UPDATE IOZ_AddInfo SET Sectie = 'WONEN' WHERE sectie IS NULL OR sectie = ''",
    "UPDATE IOZ_txt SET section = 'WONEN' WHERE section IS NULL OR section = ''",
    "SELECT DISTINCT UPPER(ioz_txt.place + ioz_txt.street_nr) AS Expr1, MAX(IOZ_txt.Retrieved_on) "
    "AS Expr2, IOZ_AddInfo.Last_Found_on FROM IOZ_AddInfo LEFT OUTER JOIN IOZ_txt ON "
    "UPPER(IOZ_AddInfo.Key) = UPPER(ioz_txt.place + ioz_txt.street_nr) WHERE "
    "ioz_addinfo.last_found_on IS NULL GROUP BY expr1, IOZ_AddInfo.Last_Found_on",
    "UPDATE IOZ_AddInfo SET Last_Found_on = '2024-01-31' WHERE UPPER(key) = 'AMSTERDAMDAM 1'",
    "SELECT key, ioz_txt.place, ioz_txt.Street_nr, MIN(IOZ_txt.Retrieved_on) AS Expr2 FROM "
    "IOZ_AddInfo LEFT OUTER JOIN IOZ_txt ON UPPER(IOZ_AddInfo.Key) = UPPER(ioz_txt.place + "
    "ioz_txt.street_nr) WHERE ioz_addinfo.place IS NULL AND ioz_addinfo.street_nr IS NULL GROUP BY "
    "ioz_txt.place, ioz_txt.Street_nr, key",
    "UPDATE IOZ_AddInfo SET Place = 'Ede', Street_nr = 'Dorpsstraat 1', First_Retrieved = "
    "'2024-01-31' WHERE UPPER(key) = UPPER('EDEDORPSSTRAAT 1')",
    "DELETE FROM IOZ_addinfo WHERE UPPER(key) NOT IN (SELECT UPPER(place + street_nr) FROM "
    "ioz_txt)",
    "SELECT UPPER(place + street_nr) AS key, MAX(retrieved_on) AS last_found_on, place, street_nr, "
    "MIN(retrieved_on) AS first_retrieved, section AS sectie, MAX(retrieved_on) AS changed_on FROM "
    "IOZ_txt WHERE UPPER(place + street_nr) NOT IN (SELECT UPPER(key) FROM ioz_addinfo) GROUP BY "
    "key, place, street_nr, section",
    "DELETE FROM IOZ_img WHERE picture = NULL",
    "UPDATE IOZ_AddInfo SET Sold_on = '2024-01-31' WHERE UPPER(key) = 'EDEDORPSSTRAAT 1'",
    "DELETE FROM ADD_Price WHERE UPPER(ADDINFO_ID) = 'EDEDORPSSTRAAT 1'",
    "SELECT DISTINCT gemeente, provincie FROM stam ORDER BY gemeente ASC",
    "SELECT * FROM stam WHERE gemeente = '''S-GRAVENHAGE' ORDER BY plaats ASC",
    "SELECT * FROM stam WHERE provincie = 'ZH' ORDER BY plaats ASC",
    "SELECT DISTINCT Provincie, gemeente, #32 AS plaats FROM stam",
    "SELECT DISTINCT provincie, CASE WHEN provincie = 'DR' THEN 'Drenthe' WHEN provincie = 'FL' "
    "THEN 'Flevoland' END AS gemeente FROM stam",
};
// Only the counts are compared, so a statement added without its printed form will not compile,
// but two entries swapped in one array will show up only as failed comparisons.
static_assert(std::size(kProgramStatementsPrinted) == std::size(kProgramStatements));

// The printed forms show the normalisation the printer applies: `distinct(site)` becomes `DISTINCT
// site`, a bare JOIN becomes INNER JOIN, LEFT JOIN becomes LEFT OUTER JOIN, ORDER BY items gain
// ASC, `[section]` loses its brackets, `Min((x))` loses the extra parentheses, and the trailing
// semicolon and the line breaks are gone.
TEST(SqlParserTest, EveryStatementOfTheProgramParsesAndPrintsBack) {
  for (size_t i = 0; i < std::size(kProgramStatements); ++i) {
    // Each statement is caught on its own, so one that fails to parse is reported with its text
    // and error message, and the loop still checks the rest.
    try {
      EXPECT_EQ(RoundTrip(kProgramStatements[i]), kProgramStatementsPrinted[i]);
    } catch (const EngineError& e) {
      ADD_FAILURE() << kProgramStatements[i] << "\n  " << e.what();
    }
  }
}

// The indexes into kProgramStatements are zero-based, and the shape checks below depend on the
// order of that array.
TEST(SqlParserTest, ProgramStatementsHaveTheExpectedShape) {
  {
    // The consistency check's in-memory table, named with backslashes.
    StatementPtr s = ParseStatement(kProgramStatements[24]);
    // Entry 24 is the SELECT DISTINCT ... INTO "\Memory\Temp" statement, whose quoted target keeps
    // its backslashes.
    const SelectNode& n = OnlySelect(s);
    EXPECT_TRUE(n.distinct);
    ASSERT_TRUE(n.into.has_value());
    EXPECT_EQ(n.into->table.text, "\\Memory\\Temp");
    EXPECT_EQ(n.items[0].alias.text, "key");
    // The WHERE of this statement is a single NOT IN with a subquery, so the root of the WHERE
    // tree is the InExpression itself.
    const auto& in = n.where->Cast<InExpression>();
    EXPECT_TRUE(in.negated);
    ASSERT_NE(in.subquery, nullptr);
    // A node's height counts the levels beneath it, and a subquery counts as well. If the
    // subquery's height is 5, the IN node must report 6.
    EXPECT_EQ(in.height, in.subquery->height + 1);
  }
  {
    // Entry 10 joins IOZ_txt (as i) to ioz_addinfo (as a) and then to ioz_img, which has no alias.
    StatementPtr s = ParseStatement(kProgramStatements[10]);  // qryAllImg
    const SelectNode& n = OnlySelect(s);
    EXPECT_EQ(n.from->table.text, "IOZ_txt");
    EXPECT_EQ(n.from->alias.text, "i");
    ASSERT_EQ(n.joins.size(), 2u);
    EXPECT_EQ(n.joins[0].type, JoinType::kInner);  // a bare JOIN is an inner join
    EXPECT_EQ(n.joins[0].table.alias.text, "a");
    // A join without an alias stores empty alias text rather than repeating the table name.
    EXPECT_EQ(n.joins[1].table.alias.text, "");
    const auto& col = n.items[0].expression->Cast<ColumnRefExpression>();
    EXPECT_EQ(col.table.text, "ioz_img");
    EXPECT_EQ(col.column.text, "id");
    // The text "select " is 7 characters long, so the first select item starts at column 8, since
    // columns are counted from 1.
    EXPECT_EQ(col.pos.column, 8u);
  }
  {
    // Entry 21 has the GROUP BY before EXCEPT, so the grouping belongs to the left SELECT and not
    // to the set operation.
    StatementPtr s = ParseStatement(kProgramStatements[21]);  // GROUP BY ... EXCEPT ...
    const auto& op = s->Cast<SelectStatement>().query->Cast<SetOperationNode>();
    EXPECT_EQ(op.op, SetOperationType::kExcept);
    // The statement has no EXCEPT ALL, so the flag stays false.
    EXPECT_FALSE(op.all);
    EXPECT_EQ(op.left->Cast<SelectNode>().groupBy.size(), 1u);
    EXPECT_EQ(op.right->Cast<SelectNode>().items.size(), 2u);
  }
  {
    // Entry 30 groups by `expr1` while its select list names the alias `Expr1`.
    StatementPtr s = ParseStatement(kProgramStatements[30]);  // LEFT JOIN, GROUP BY alias
    const SelectNode& n = OnlySelect(s);
    EXPECT_EQ(n.joins[0].type, JoinType::kLeft);
    // The parser keeps the GROUP BY item as an ordinary column reference, with the text exactly as
    // written, in lower case.
    EXPECT_EQ(n.groupBy[0]->Cast<ColumnRefExpression>().column.text, "expr1");
  }
  {
    // Entry 42 selects `#32 as plaats`, and the lexer has already decoded that character literal
    // into its one-character text.
    StatementPtr s = ParseStatement(kProgramStatements[42]);  // #32 as plaats
    const auto& c = OnlySelect(s).items[2].expression->Cast<ConstantExpression>();
    EXPECT_EQ(c.type, ConstantType::kString);
    // A character literal becomes an ordinary string constant, so the printer can later write it
    // out as `#32` again.
    EXPECT_EQ(c.text, " ");
  }
  {
    // Entry 1 contains `concat(Place with Street_nr)`, which is the tenth select item, at index 9.
    StatementPtr s = ParseStatement(kProgramStatements[1]);
    const auto& f = OnlySelect(s).items[9].expression->Cast<FunctionExpression>();
    EXPECT_EQ(f.name, "CONCAT");
    // The WITH spelling is recorded so that the printer writes WITH again instead of a comma,
    // which the printed form of entry 1 confirms.
    EXPECT_EQ(f.syntax, FunctionSyntax::kWith);
    ASSERT_EQ(f.args.size(), 2u);
  }
}

// The tree with every operator in parentheses; other nodes that hold
// expressions in brackets, leaves as they are.
std::string Shape(const Expression& e) {
  // Binary and unary operators get parentheses, plain leaves are printed as they are, and every
  // other kind of expression is bracketed whole using its own ToSql. This makes BETWEEN, LIKE, IN,
  // EXISTS and CASE appear as single units whose inner precedence is not checked here.
  switch (e.expressionClass) {
    case ExpressionClass::kBinary: {
      const auto& b = e.Cast<BinaryExpression>();
      return "(" + Shape(*b.left) + " " + BinaryOpText(b.op) + " " + Shape(*b.right) + ")";
    }
    case ExpressionClass::kUnary: {
      const auto& u = e.Cast<UnaryExpression>();
      // NOT is followed by a blank, while a sign is written right against its operand. With this,
      // `-a * b` comes out as `((-a) * b)`.
      const char* op = u.op == UnaryOp::kNot ? "NOT " : u.op == UnaryOp::kNegate ? "-" : "+";
      return "(" + std::string(op) + Shape(*u.operand) + ")";
    }
    case ExpressionClass::kColumnRef:
    case ExpressionClass::kConstant:
    case ExpressionClass::kParameter:
      return e.ToSql();
    default:
      return "[" + e.ToSql() + "]";
  }
}

TEST(SqlParserTest, OperatorPrecedenceShowsInTheTree) {
  struct Case {
    const char* expr;
    const char* shape;
  };
  // The cases cover left association, as in `a - b - c` giving `((a - b) - c)`. They also show NOT
  // binding more loosely than a comparison but more tightly than AND, and a sign binding more
  // tightly than `*`. The last case is one more than the largest signed 64-bit integer, and it
  // must stay a single constant leaf with the same digits.
  const std::vector<Case> cases = {
      {"a + b * c", "(a + (b * c))"},
      {"a - b - c", "((a - b) - c)"},
      {"a - (b - c)", "(a - (b - c))"},
      {"a mod b + c", "((a MOD b) + c)"},
      {"-a * b", "((-a) * b)"},
      {"- - a", "(-(-a))"},
      {"a or b and not c = d", "(a OR (b AND (NOT (c = d))))"},
      {"(a or b) and c", "((a OR b) AND c)"},
      {"a = b = c", "((a = b) = c)"},
      {"(not a) = b", "((NOT a) = b)"},
      {"x between 1 and 2 and y", "([x BETWEEN 1 AND 2] AND y)"},
      {"x not between a + 1 and b", "[x NOT BETWEEN a + 1 AND b]"},
      {"not a like 'x%' escape '!'", "(NOT [a LIKE 'x%' ESCAPE '!'])"},
      {"a + 1 not in (1, 2) or b is not null", "([a + 1 NOT IN (1, 2)] OR [b IS NOT NULL])"},
      {"not exists (select * from t) and c", "([NOT EXISTS (SELECT * FROM t)] AND c)"},
      {"(select max(x) from t) >= 2", "([(SELECT MAX(x) FROM t)] >= 2)"},
      {"case when a then 1 else 2 end + 1", "([CASE WHEN a THEN 1 ELSE 2 END] + 1)"},
      {"a <> :p", "(a <> :p)"},
      {"9223372036854775808", "9223372036854775808"},
  };
  // Each expression is wrapped into `select ... from t`, so the first select item is the
  // expression under test.
  for (const Case& c : cases) {
    std::string sql = std::string("select ") + c.expr + " from t";
    StatementPtr s = ParseStatement(sql);
    // at(0) throws instead of reading past the end if the parser produced no select item.
    EXPECT_EQ(Shape(*OnlySelect(s).items.at(0).expression), c.shape) << c.expr;
    // Besides the tree shape, each case must also print to text that parses back to the same
    // print.
    RoundTrip(sql);
  }
  // The printer keeps only the parentheses the tree needs.
  const std::vector<Case> printed = {
      {"((a + b)) * (c)", "(a + b) * c"}, {"a - (b - c)", "a - (b - c)"},
      {"(a - b) - c", "a - b - c"},       {"- (-a)", "- -a"},
      {"(not a) = b", "(NOT a) = b"},     {"a = (b = c)", "a = (b = c)"},
      {"not (a and b)", "NOT (a AND b)"}, {"x like (a or b)", "x LIKE (a OR b)"},
  };
  // Parentheses that association or precedence already implies are dropped: `(a - b) - c` prints
  // without them, while `a - (b - c)` and `a = (b = c)` keep them because the right operand would
  // otherwise regroup. `(NOT a) = b` keeps them because NOT binds more loosely than `=`.
  for (const Case& c : printed) {
    EXPECT_EQ(RoundTrip(std::string("select ") + c.expr + " from t"),
              std::string("SELECT ") + c.shape + " FROM t");
  }
}

// Keyword forms such as FROM, FOR, IN, WITH, LEADING or AS inside function calls are stored as
// positional arguments plus a syntax marker, and the printer rebuilds the keyword form from that
// marker.
TEST(SqlParserTest, FunctionFormsParseToPositionalArguments) {
  struct Case {
    const char* expr;
    const char* printed;
  };
  // Some forms are normalised: trim with no side prints BOTH, NUMERIC prints as DECIMAL without a
  // blank after the comma, RUNSUM drops ALL, and an unknown function name is still accepted and
  // printed in upper case.
  const std::vector<Case> cases = {
      {"concat(a with 'x')", "CONCAT(a WITH 'x')"},
      {"concat(a, b, c)", "CONCAT(a, b, c)"},
      {"substring(s from 2 for n + 1)", "SUBSTRING(s FROM 2 FOR n + 1)"},
      {"substring(s from 2)", "SUBSTRING(s FROM 2)"},
      {"position('a' in s)", "POSITION('a' IN s)"},
      {"occurs('a' in upper(s))", "OCCURS('a' IN UPPER(s))"},
      {"textsearch('w1 w2' in memo)", "TEXTSEARCH('w1 w2' IN memo)"},
      {"trim(leading '0' from s)", "TRIM(LEADING '0' FROM s)"},
      {"trim(trailing from s)", "TRIM(TRAILING FROM s)"},
      {"trim(#32 from s)", "TRIM(BOTH #32 FROM s)"},
      {"trim(s)", "TRIM(BOTH FROM s)"},
      {"extract(dayofweek from d)", "EXTRACT(DAYOFWEEK FROM d)"},
      {"cast(x as varchar(10))", "CAST(x AS VARCHAR(10))"},
      {"cast(x as numeric(10, 2))", "CAST(x AS DECIMAL(10,2))"},
      {"count(*)", "COUNT(*)"},
      {"count(distinct a.b)", "COUNT(DISTINCT a.b)"},
      {"runsum(all x)", "RUNSUM(x)"},
      {"if(a = 1, 'y', 'n')", "IF(a = 1, 'y', 'n')"},
      {"ifnull(a, nullif(b, 0))", "IFNULL(a, NULLIF(b, 0))"},
      {"coalesce(a, b, :p)", "COALESCE(a, b, :p)"},
      {"pi()", "PI()"},
      {"current_date", "CURRENT_DATE"},
      {"current_guid", "CURRENT_GUID"},
      {"no_such_function(1)", "NO_SUCH_FUNCTION(1)"},  // the binder reports it
      {"left(s, 3) + right(s, 1)", "LEFT(s, 3) + RIGHT(s, 1)"},
      {"position(a + b in s)", "POSITION(a + b IN s)"},
      {"position((a = b) in s)", "POSITION((a = b) IN s)"},
      {"true and not false or null", "TRUE AND NOT FALSE OR NULL"},
  };
  // Every case goes through RoundTrip, so the canonical text must itself parse back into the same
  // print.
  for (const Case& c : cases) {
    std::string printed = RoundTrip(std::string("select ") + c.expr + " from t");
    EXPECT_EQ(printed, std::string("SELECT ") + c.printed + " FROM t") << c.expr;
  }
  StatementPtr s = ParseStatement("select count(*), sum(x) from t");
  const SelectNode& n = OnlySelect(s);
  const auto& count = n.items[0].expression->Cast<FunctionExpression>();
  // The star flag records `count(*)`, which has no argument expression to stand for the star.
  EXPECT_TRUE(count.star);
  EXPECT_TRUE(count.IsAggregate());
}

// These texts are already canonical, so RoundTrip must return each one unchanged.
TEST(SqlParserTest, SelectClausesPrintBack) {
  const char* const cases[] = {
      "SELECT DISTINCT TOP 10 a, b AS c FROM t x WHERE a = 1 ORDER BY a DESC NOCASE, b ASC",
      "SELECT * FROM a, b RIGHT OUTER JOIN c ON b.x = c.x INNER JOIN d ON d.y = a.y",
      "SELECT a.*, b.c FROM a LEFT OUTER JOIN b ON a.id = b.id",
      "SELECT k, COUNT(*) AS n FROM t GROUP BY k HAVING COUNT(*) > 1",
      "SELECT a FROM t UNION ALL SELECT b FROM u INTERSECT SELECT c FROM v EXCEPT SELECT d FROM w",
      "SELECT \"select\", \"a b\" AS \"x.y\" FROM \"\\Memory\\Temp\" \"from\"",
      "SELECT 1",
  };
  // The cases include a comma join followed by explicit joins, quoted names that clash with
  // keywords, and a SELECT with no FROM, all of which must keep their exact spelling.
  for (const char* sql : cases) EXPECT_EQ(RoundTrip(sql), sql);
  // An ORDER BY item takes NOCASE before or after its direction.
  EXPECT_EQ(RoundTrip("select a from t order by a nocase desc"),
            "SELECT a FROM t ORDER BY a DESC NOCASE");
  // A set operation chain groups from the left.
  StatementPtr s = ParseStatement("select a from t union select b from u except select c from v");
  // For `union` followed by `except`, the top node is the EXCEPT, and its left side holds the
  // UNION of the first two selects.
  const auto& top = s->Cast<SelectStatement>().query->Cast<SetOperationNode>();
  EXPECT_EQ(top.op, SetOperationType::kExcept);
  EXPECT_EQ(top.left->Cast<SetOperationNode>().op, SetOperationType::kUnion);
}

// Each type name goes into a one-column CREATE TABLE, and the column's mapped storage type,
// subtype and length are checked. The length is non-zero only for the sized string and byte types,
// and for GUID, which the parser gives a length of 38 by itself.
TEST(SqlParserTest, DataTypeNamesMapToStorageTypes) {
  struct Case {
    const char* name;
    FieldType type;
    FieldSubType subType;
    uint16_t length;
  };
  // AUTOINC and IDENTITY both map to integer with the autoinc subtype, and MONEY maps to float
  // with a money subtype. DECIMAL keeps its precision and scale elsewhere, so its length is 0.
  const std::vector<Case> cases = {
      {"SMALLINT", ftSmallInt, fstNone, 0},
      {"word", ftWord, fstNone, 0},
      {"INTEGER", ftInteger, fstNone, 0},
      {"Int", ftInteger, fstNone, 0},
      {"LARGEINT", ftLargeInt, fstNone, 0},
      {"AUTOINC", ftInteger, fstAutoInc, 0},
      {"IDENTITY", ftInteger, fstAutoInc, 0},
      {"DECIMAL(10,2)", ftDecimal, fstNone, 0},
      {"NUMERIC", ftDecimal, fstNone, 0},
      {"FLOAT", ftFloat, fstNone, 0},
      {"MONEY", ftFloat, fstMoney, 0},
      {"CHAR(5)", ftString, fstFixedChar, 5},
      {"CHARACTER(6)", ftString, fstFixedChar, 6},
      {"VARCHAR(20)", ftString, fstNone, 20},
      {"WIDECHAR(7)", ftString, fstWideChar, 7},
      {"GUID", ftString, fstGuid, 38},
      {"BYTES(8)", ftBytes, fstNone, 8},
      {"BINARY(9)", ftBytes, fstNone, 9},
      {"VARBYTES(10)", ftVarBytes, fstNone, 10},
      {"VARBINARY(11)", ftVarBytes, fstNone, 11},
      {"DATE", ftDate, fstNone, 0},
      {"TIME", ftTime, fstNone, 0},
      {"TIMESTAMP", ftTimestamp, fstNone, 0},
      {"BOOLEAN", ftBoolean, fstNone, 0},
      {"BOOL", ftBoolean, fstNone, 0},
      {"BIT", ftBoolean, fstNone, 0},
      {"BLOB", ftBlob, fstNone, 0},
      {"LONGVARBINARY", ftBlob, fstNone, 0},
      {"MEMO", ftBlob, fstMemo, 0},
      {"LONGVARCHAR", ftBlob, fstMemo, 0},
      {"GRAPHIC", ftBlob, fstGraphic, 0},
  };
  for (const Case& c : cases) {
    std::string sql = std::string("create table t (c ") + c.name + ")";
    StatementPtr s = ParseStatement(sql);
    // at(0) throws rather than reading out of range if the column list came back empty.
    const DataType& t = s->Cast<CreateTableStatement>().columns.at(0).type;
    EXPECT_EQ(t.type, c.type) << c.name;
    EXPECT_EQ(t.subType, c.subType) << c.name;
    EXPECT_EQ(t.length, c.length) << c.name;
    RoundTrip(sql);
  }
  // Precision and scale are checked through CAST, because the CREATE TABLE cases above only
  // compare type, subtype and length.
  StatementPtr s = ParseStatement("select cast(x as decimal(12, 3)) from t");
  const auto& cast = OnlySelect(s).items[0].expression->Cast<CastExpression>();
  EXPECT_EQ(cast.type.precision, 12);
  EXPECT_EQ(cast.type.scale, 3);
}

// The model check's script: one batch of IF NOT EXISTS statements with the
// engine's table options, separated by a comment line.
const char kModelScript[] = R"(/* SQL-92 Table Creation Script with Engine Extensions */

CREATE TABLE IF NOT EXISTS "kv_system"
(
   "Key" VARCHAR(20),
   "Val_Num" FLOAT,
   "Val_Alpha" VARCHAR(50),
NOCASE PRIMARY KEY ("Key") COMPRESS NONE
DESCRIPTION 'Pelagon System table'
LOCALE CODE 0
USER MAJOR VERSION 1
);

/* SQL-92 Table Creation Script with Engine Extensions */

CREATE TABLE IF NOT EXISTS "norm_trans"
(
   "Id" AUTOINC NOT NULL,
   "Status" INTEGER,
   "Original_Place" VARCHAR(100),
   "Original_Street_nr" VARCHAR(100),
   "Norm_id" LARGEINT,
   "WOZ_ObjectNr" VARCHAR(32),
PRIMARY KEY ("Id") COMPRESS NONE
LOCALE CODE 0
USER MAJOR VERSION 1
);

CREATE UNIQUE NOCASE INDEX IF NOT EXISTS "ByPlaceStreetOriginal" ON "norm_trans" ("Original_Place","Original_Street_nr") COMPRESS NONE;
CREATE NOCASE INDEX IF NOT EXISTS "ByPlaceNorm" ON "norm_trans" ("Place");

/* SQL-92 Table Creation Script with Engine Extensions */

CREATE TABLE IF NOT EXISTS "Norm_Price"
(
   "Id" AUTOINC NOT NULL,
   "Norm_id" LARGEINT NOT NULL,
   "OnDate" DATE,
   "Notes" MEMO,
PRIMARY KEY ("Id") COMPRESS NONE
LOCALE CODE 0
USER MAJOR VERSION 1
);

CREATE INDEX IF NOT EXISTS "ByNorm_id" ON "Norm_Price" ("Norm_id" DESC);
)";

// The script holds three CREATE TABLE and three CREATE INDEX statements, in the order table,
// index, index, table, index, index. Its comments and blank lines produce no statements.
TEST(SqlParserTest, ModelScriptParsesIntoItsStatements) {
  std::vector<StatementPtr> all = ParseScript(kModelScript);
  ASSERT_EQ(all.size(), 6u);
  const auto& sys = all[0]->Cast<CreateTableStatement>();
  EXPECT_TRUE(sys.ifNotExists);
  EXPECT_EQ(sys.table.text, "kv_system");
  EXPECT_EQ(sys.pos.line, 3u);
  ASSERT_EQ(sys.columns.size(), 3u);
  EXPECT_EQ(sys.columns[0].name.text, "Key");
  EXPECT_EQ(sys.columns[0].type.length, 20);
  ASSERT_TRUE(sys.primaryKey.has_value());
  EXPECT_TRUE(sys.primaryKey->nocase);
  EXPECT_EQ(sys.primaryKey->columns.at(0).text, "Key");
  // Options that appear in the text are set, and options that are absent, such as the minor
  // version, stay empty optionals.
  EXPECT_EQ(sys.options.compression, std::optional<uint8_t>(kCompressNone));
  EXPECT_EQ(sys.options.description, std::optional<std::string>("Pelagon System table"));
  EXPECT_EQ(sys.options.localeCode, std::optional<int64_t>(0));
  EXPECT_EQ(sys.options.userMajorVersion, std::optional<int64_t>(1));
  EXPECT_FALSE(sys.options.userMinorVersion.has_value());

  const auto& trans = all[1]->Cast<CreateTableStatement>();
  EXPECT_TRUE(trans.columns[0].notNull);
  EXPECT_EQ(trans.columns[0].type.subType, fstAutoInc);
  // The second table's key clause has no NOCASE, so the flag is false, unlike the first table's.
  EXPECT_FALSE(trans.primaryKey->nocase);

  const auto& idx = all[2]->Cast<CreateIndexStatement>();
  EXPECT_TRUE(idx.unique);
  EXPECT_TRUE(idx.nocase);
  EXPECT_TRUE(idx.ifNotExists);
  EXPECT_EQ(idx.index.text, "ByPlaceStreetOriginal");
  EXPECT_EQ(idx.table.text, "norm_trans");
  EXPECT_EQ(idx.columns.size(), 2u);
  EXPECT_EQ(idx.compression, std::optional<uint8_t>(kCompressNone));
  const auto& plain = all[3]->Cast<CreateIndexStatement>();
  EXPECT_FALSE(plain.unique);
  EXPECT_TRUE(plain.nocase);
  // This index has no COMPRESS clause, so compression stays unset rather than defaulting to NONE.
  EXPECT_FALSE(plain.compression.has_value());
  // all[5] is the ByNorm_id index, declared as ("Norm_id" DESC).
  EXPECT_TRUE(all[5]->Cast<CreateIndexStatement>().columns[0].descending);

  // Each statement printed alone must parse back to the same text, since a script statement is
  // reprinted without its neighbours.
  for (const StatementPtr& s : all) {
    std::string printed = s->ToSql();
    EXPECT_EQ(ParseStatement(printed)->ToSql(), printed);
  }
}

// Every column option, key option and table option in this statement must survive parsing into its
// own field and then print back.
TEST(SqlParserTest, EveryTableAndColumnOptionIsKept) {
  const char sql[] =
      "CREATE TABLE t (a VARCHAR(10) NOT NULL DEFAULT 'x' MINIMUM 'a' MAXIMUM 'z' CHARCASE UPPER "
      "DESCRIPTION 'first', b BLOB COMPRESS 6, c INTEGER DEFAULT -1, "
      "CONSTRAINT pk NOCASE PRIMARY KEY (a, c) COMPRESS FULL NOKEYSTATS DESCRIPTION 'd' "
      "INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE 'Dutch' ENCRYPTED WITH 'pw' "
      "USER MAJOR VERSION 2 USER MINOR VERSION 3 LAST AUTOINC 77 "
      "TEXT INDEX (a) STOP WORDS 'de het' SPACE CHARS '-' INCLUDE CHARS '@')";
  StatementPtr s = ParseStatement(sql);
  const auto& t = s->Cast<CreateTableStatement>();
  const ColumnDefinition& a = t.columns[0];
  EXPECT_TRUE(a.notNull);
  // The default and maximum values are stored as expressions, so they are compared through their
  // printed form, quotes included.
  EXPECT_EQ(a.defaultValue->ToSql(), "'x'");
  EXPECT_EQ(a.maximum->ToSql(), "'z'");
  EXPECT_EQ(a.charCase, std::optional<TFieldCharCase>(fcUpperCase));
  EXPECT_EQ(t.columns[1].compression, std::optional<int64_t>(6));
  EXPECT_EQ(t.primaryKey->constraintName.text, "pk");
  const TableOptions& o = t.options;
  EXPECT_EQ(o.compression, std::optional<uint8_t>(kCompressFull));
  EXPECT_TRUE(o.noKeyStats);
  EXPECT_EQ(o.indexPageSize, std::optional<int64_t>(8192));
  EXPECT_EQ(o.blobBlockSize, std::optional<int64_t>(1024));
  EXPECT_EQ(o.localeName, std::optional<std::string>("Dutch"));
  EXPECT_EQ(o.encryptedWith, std::optional<std::string>("pw"));
  EXPECT_EQ(o.userMinorVersion, std::optional<int64_t>(3));
  EXPECT_EQ(o.lastAutoInc, std::optional<int64_t>(77));
  ASSERT_TRUE(o.textIndex.has_value());
  EXPECT_EQ(o.textIndex->stopWords, std::optional<std::string>("de het"));
  EXPECT_EQ(o.textIndex->includeChars, std::optional<std::string>("@"));
  // The whole statement, with every option, must print to text that parses back to the same print.
  RoundTrip(sql);
  // Names that read as the start of the key clause must print quoted.
  EXPECT_EQ(RoundTrip("create table t (\"constraint\" int, \"primary\" int)"),
            "CREATE TABLE t (\"constraint\" INTEGER, \"primary\" INTEGER)");
  // A CREATE TABLE with only a key clause and no columns must print back the same way.
  EXPECT_EQ(RoundTrip("create table t (primary key (a))"), "CREATE TABLE t (PRIMARY KEY (a))");
}

// Each statement kind only needs its StatementType checked and a stable print, while the clauses
// of VERIFY and ALTER are checked in more detail below.
TEST(SqlParserTest, OtherStatementKindsAreRecognised) {
  struct Case {
    const char* sql;
    StatementType type;
  };
  const std::vector<Case> cases = {
      {"insert into t (a, \"b c\") values (1, 'x')", StatementType::kInsert},
      {"insert into t values (:p, null, -2.5e3)", StatementType::kInsert},
      {"insert into t (a) select b from u where b > 1", StatementType::kInsert},
      {"update t set a = a + 1, b = null", StatementType::kUpdate},
      {"delete from t", StatementType::kDelete},
      {"drop table if exists t", StatementType::kDropTable},
      {"drop index t.i", StatementType::kDropIndex},
      {"alter table t add column c int at 2, drop d, redefine e f varchar(10) not null",
       StatementType::kAlterTable},
      {"empty table t", StatementType::kEmptyTable},
      {"rename table a to \"b c\"", StatementType::kRenameTable},
      {"optimize table t", StatementType::kOptimizeTable},
      {"export table t to 'x.csv' delimiter ','", StatementType::kExportTable},
      {"import table t from 'x.csv'", StatementType::kImportTable},
      {"verify table a, \"b\"", StatementType::kVerifyTable},
      {"repair table t", StatementType::kRepairTable},
      {"upgrade table t", StatementType::kUpgradeTable},
      {"backup database db as 'b' to 'dir'", StatementType::kBackup},
      {"restore database db from 'b' in 'dir'", StatementType::kRestore},
      {"start transaction with (a, b)", StatementType::kStartTransaction},
      {"commit work no flush", StatementType::kCommit},
      {"rollback", StatementType::kRollback},
  };
  for (const Case& c : cases) {
    StatementPtr s = ParseStatement(c.sql);
    EXPECT_EQ(s->type, c.type) << c.sql;
    RoundTrip(c.sql);
  }
  // The words after the table list are not rejected: VERIFY keeps them as options, and here the
  // two words `something` and `else` give two options.
  StatementPtr verify = ParseStatement("verify table a, \"b\" something else");
  const auto& m = verify->Cast<MaintenanceStatement>();
  ASSERT_EQ(m.tables.size(), 2u);
  EXPECT_EQ(m.tables[1].text, "b");
  EXPECT_EQ(m.options.size(), 2u);
  // Both spellings of DROP INDEX name the same table and index.
  EXPECT_EQ(ParseStatement("drop index i on t")->ToSql(), "DROP INDEX t.i");
  // REDEFINE names the existing column e, gives it the new definition f, and carries the position
  // given with AT.
  StatementPtr alter = ParseStatement("alter table t redefine e f int at 3");
  const AlterClause& r = alter->Cast<AlterTableStatement>().clauses[0];
  EXPECT_EQ(r.column.text, "e");
  EXPECT_EQ(r.definition.name.text, "f");
  EXPECT_EQ(r.position, std::optional<int64_t>(3));
}

// The detail text and the 1-based line and column that the parser reports for an error.
struct ErrorCase {
  const char* sql;
  const char* detail;
  uint32_t line;
  uint32_t column;
};

// A position at the end of the text points just past the last character. For example, `select *
// from t where ` is 22 characters, so the missing expression is reported at column 23. When an
// offending token is reported, its first character is used instead, so `from` in `select a, from
// t` is at column 11.
TEST(SqlParserTest, ParseErrorsNameWhatWasExpectedAndWhere) {
  // CR LF counts as one line break, so `where` on the third line ends at column 5 and the missing
  // expression is reported at column 6. An unprintable byte is named in the message as `#`
  // followed by its code.
  const std::vector<ErrorCase> cases = {
      {"select * from t where ", "Missing expression in SELECT SQL statement", 1, 23},
      {"select a from", "Missing table name in SELECT SQL statement", 1, 14},
      {"select a, from t", "Expected expression but instead found from in SELECT SQL statement", 1,
       11},
      {"select a\nfrom t\nwhere a = = 1",
       "Expected expression but instead found = in SELECT SQL statement", 3, 11},
      {"select a\r\nfrom t\r\nwhere", "Missing expression in SELECT SQL statement", 3, 6},
      {"create table t (a VARCHR(10))",
       "Expected SQL data type but instead found VARCHR in CREATE TABLE SQL statement", 1, 19},
      {"select cast(a as text) from t",
       "Expected SQL data type but instead found text in SELECT SQL statement", 1, 18},
      {"create table t (a varchar)", "Expected ( but instead found ) in CREATE TABLE SQL statement",
       1, 26},
      {"create table t (a varchar(70000))",
       "Expected length from 0 to 65535 but instead found 70000 in CREATE TABLE SQL statement", 1,
       27},
      {"create table t (a int, primary key (a) compress fast)",
       "Expected NONE, DUPBYTE, TRAILBYTE or FULL but instead found fast in CREATE TABLE SQL "
       "statement",
       1, 49},
      {"select * from t /* open", "Missing / in SELECT SQL statement", 1, 24},
      {"select \"abc\nfrom t", "Expected \" but instead found line break in SELECT SQL statement",
       1, 12},
      {"select 'abc", "Missing ' in SELECT SQL statement", 1, 12},
      {"select #300 from t",
       "Expected character code from 0 to 255 but instead found #300 in SELECT SQL statement", 1,
       8},
      {"select \x01 from t", "Expected expression but instead found #1 in SELECT SQL statement", 1,
       8},
      {"selec * from t", "Expected SQL statement keyword but instead found selec in SQL statement",
       1, 1},
      {"insert into t values (1", "Missing ) in INSERT SQL statement", 1, 24},
      {"select a from t order a", "Expected BY but instead found a in SELECT SQL statement", 1, 23},
      {"select a from t where b = 1 c",
       "Expected end of statement but instead found c in SELECT SQL statement", 1, 29},
      {"drop index t", "Missing . or ON in DROP INDEX SQL statement", 1, 13},
      {"create view v", "Expected TABLE or INDEX but instead found view in SQL statement", 1, 8},
      {"update t set a = 1 where", "Missing expression in UPDATE SQL statement", 1, 25},
      {"select a from t; delete t", "Expected FROM but instead found t in DELETE SQL statement", 1,
       25},
      {"select case end from t", "Expected WHEN but instead found end in SELECT SQL statement", 1,
       13},
      {"select extract(century from d) from t",
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND or MSECOND "
       "but instead found century in SELECT SQL statement",
       1, 16},
      {"", "No SQL statement available", 1, 1},
      {" ;\n-- nothing\n", "No SQL statement available", 3, 1},
  };
  for (const ErrorCase& c : cases) {
    try {
      // ParseScript is used so that text containing several statements, and empty text, also reach
      // the error path.
      ParseScript(c.sql);
      ADD_FAILURE() << "no error for: " << c.sql;
    } catch (const ParseError& e) {
      // Every parse failure carries the same numeric code, and only the detail text and the
      // position tell the cases apart.
      EXPECT_EQ(e.Code(), 11949u);
      EXPECT_EQ(e.Detail(), c.detail) << c.sql;
      EXPECT_EQ(e.Pos().line, c.line) << c.sql;
      EXPECT_EQ(e.Pos().column, c.column) << c.sql;
    }
  }
}

TEST(SqlParserTest, ParseErrorMessageCarriesLineAndColumn) {
  try {
    ParseStatement("select *\nfrom t where");
    FAIL();
  } catch (const EngineError& e) {
    // The parse error is caught here as an EngineError, so the general engine handler can report
    // it with the code kSqlParse.
    EXPECT_EQ(e.Code(), err::kSqlParse);
    EXPECT_STREQ(e.what(),
                 "SQL parsing error - Missing expression in SELECT SQL statement at line "
                 "2, column 13");
  }
  // One statement was asked for, two were given.
  EXPECT_THROW(ParseStatement("select a from t; select b from u"), ParseError);
}

// Nesting through parentheses, signs, NOT, operator chains, set operations and subqueries must all
// stop at a bound with a ParseError. A very deep tree must not build up until the stack runs out.
TEST(SqlParserTest, DeepOrLongTextIsRefusedNotOverflowed) {
  // The lambda catches only ParseError, so any other exception ends the test as a failure instead
  // of counting as a refusal.
  auto refused = [](const std::string& sql) {
    try {
      ParseScript(sql);
      return false;
    } catch (const ParseError&) {
      return true;
    }
  };
  // 100000 opening parentheses around a single constant form a chain of nested groups.
  const std::string deep(100000, '(');
  EXPECT_TRUE(refused("select " + deep + "1" + std::string(100000, ')')));
  EXPECT_TRUE(refused("select " + std::string(100000, '-') + "1"));
  std::string nots;
  for (int i = 0; i < 100000; ++i) nots += "not ";
  EXPECT_TRUE(refused("select a from t where " + nots + "a"));
  // Flat chains build deep trees without parser recursion: bounded too.
  std::string sum = "select 1";
  // 100000 `+1` terms make a left-deep tree of 100000 levels even though the parser does not
  // recurse for them, so the bound must apply to tree depth as well as to recursion.
  for (int i = 0; i < 100000; ++i) sum += "+1";
  EXPECT_TRUE(refused(sum));
  std::string unions = "select a from t";
  // 5000 UNIONs build a left-grouped chain of set operations that exceeds the bound.
  for (int i = 0; i < 5000; ++i) unions += " union select a from t";
  EXPECT_TRUE(refused(unions));
  std::string subs = "select a from t";
  // Each pass wraps the previous text as the subquery of an IN, so 2000 passes give 2000 nested
  // subqueries.
  for (int i = 0; i < 2000; ++i) subs = "select a from t where a in (" + subs + ")";
  EXPECT_TRUE(refused(subs));

  // What parses within the bounds prints to text that parses again: the
  // printer must not add nesting (a sign chain once came back in twice as
  // many levels of parentheses and was refused).
  RoundTrip("select d" + std::string(110, '+') + "x from t");
  std::string chain = "select 1";
  // Even steps add ` or a=1` and odd steps add `+1`, so OR nodes and additions alternate through
  // 400 levels. The printed text must stay within the same bound when it is parsed again.
  for (int i = 0; i < 400; ++i) chain += (i % 2 ? "+1" : " or a=1");
  RoundTrip(chain + " from t");

  // Depth a person writes stays well inside the bounds; long lists are flat.
  EXPECT_FALSE(refused("select " + std::string(40, '(') + "1" + std::string(40, ')')));
  // The 20000 values sit side by side in one IN list, so they add length but no depth, and the
  // statement must be accepted.
  std::string list = "select a from t where a in (0";
  for (int i = 1; i < 20000; ++i) list += "," + std::to_string(i);
  EXPECT_FALSE(refused(list + ")"));
}

}  // namespace
}  // namespace kv::sql
