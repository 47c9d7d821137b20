/*
 * For one table of a SELECT block, turns WHERE conditions into sorted, duplicate-free lists of
 * record numbers read from that table's indexes, and rates each condition for the plan text.
 * OptimizeScan first lets LeadingEqualities match two or more equalities against one multi-field
 * index, then has Analyze try each remaining condition on its own, intersecting every list found.
 * The value side of a comparison must be known before the scan and is evaluated once against
 * `known`. An EngineError while computing a value or building a key only costs that condition its
 * index.
 */
#include "storage/sql/execution/index_optimizer.h"

#include <algorithm>
#include <iterator>

#include "storage/engine/engine_error.h"
#include "storage/sql/eval/like_matcher.h"
#include "storage/sql/execution/expression_refs.h"
#include "storage/sql/execution/value_io.h"

namespace kv::sql {

namespace {

// PARTIALLY-OPTIMIZED means the records found may include some the condition rejects, for example
// through a NOCASE index.
enum class Level { kOptimized, kPartial, kUnoptimized };

const char* LevelText(Level l) {
  return l == Level::kOptimized ? "OPTIMIZED"
         : l == Level::kPartial ? "PARTIALLY-OPTIMIZED"
                                : "UN-OPTIMIZED";
}

// No `records` means the condition does not narrow the scan; an empty vector means no record can
// match.
struct Analysis {
  std::optional<std::vector<uint32_t>> records;
  Level level = Level::kUnoptimized;
};

// Mirrors an operator when the constant is on the left: 5 < col is read as col > 5.
CompareOp Flip(CompareOp op) {
  switch (op) {
    case CompareOp::kLt:
      return CompareOp::kGt;
    case CompareOp::kLe:
      return CompareOp::kGe;
    case CompareOp::kGt:
      return CompareOp::kLt;
    case CompareOp::kGe:
      return CompareOp::kLe;
    default:
      return op;
  }
}

// Only =, <, <=, > and >= map; any other operator gets no index.
std::optional<CompareOp> OpOf(BinaryOp op) {
  switch (op) {
    case BinaryOp::kEqual:
      return CompareOp::kEq;
    case BinaryOp::kLess:
      return CompareOp::kLt;
    case BinaryOp::kLessOrEqual:
      return CompareOp::kLe;
    case BinaryOp::kGreater:
      return CompareOp::kGt;
    case BinaryOp::kGreaterOrEqual:
      return CompareOp::kGe;
    default:
      return std::nullopt;
  }
}

class Optimizer {
 public:
  Optimizer(ExecutionContext& ctx, const BoundSelect& sel, uint32_t source, const RowContext& known)
      : ctx_(ctx), sel_(sel), source_(source), known_(known), table_(*sel.sources[source].shared) {}

  // Equality conditions on the leading fields of one index, two or more of
  // them (`UPPER(place) = :p AND UPPER(street_nr) = :s` on a NOCASE index
  // over Place, Street_nr): one key range over all of them finds far fewer
  // records than the first field alone. Marks the conditions it used.
  std::optional<Analysis> LeadingEqualities(const std::vector<const Expression*>& conditions,
                                            std::vector<bool>& used) {
    struct Equality {
      size_t condition;
      Column column;
      SqlValue value;
    };
    std::vector<Equality> equalities;
    for (size_t i = 0; i < conditions.size(); ++i) {
      const Expression& e = *conditions[i];
      if (e.expressionClass != ExpressionClass::kBinary) continue;
      const auto& b = e.Cast<BinaryExpression>();
      if (b.op != BinaryOp::kEqual) continue;
      try {
        for (auto [c, v] :
             {std::pair{b.left.get(), b.right.get()}, {b.right.get(), b.left.get()}}) {
          auto col = ColumnOf(*c);
          if (!col || !IsConstantFor(*v, ctx_.info)) continue;
          SqlValue value = ctx_.Evaluate(*v, known_);
          if (!value.IsNull()) equalities.push_back({i, *col, value});
          break;
        }
      } catch (const EngineError&) {
      }
    }
    // With fewer than two equalities a single-field index through Analyze does as well.
    if (equalities.size() < 2) return std::nullopt;
    IndexFile& ix = table_.Index();
    // The first index with two or more usable leading fields wins, not the one with the most.
    for (int slot = 0; slot <= ix.IndexCount(); ++slot) {
      const auto& def = ix.Definition(slot);
      if (!def.InUse() || def.KeyDescending) continue;
      bool ci = def.KeyCaseInsensitive != 0;
      std::vector<const Equality*> chosen;
      bool exact = true;
      // Matching stops at the first descending key field or the first field without an equality;
      // an index over Place, Zip, Street_nr with equalities on Place and Street_nr uses only
      // Place, too few to qualify.
      for (uint32_t k = 0; k < def.KeyFieldCount && !def.KeyDescendingFields[k]; ++k) {
        const Equality* match = nullptr;
        for (const auto& eq : equalities) {
          // Key field numbers are one higher than the table's field indexes.
          if (eq.column.field + 1 != def.KeyFields[k]) continue;
          bool text = table_.Data().Fields()[eq.column.field].DataType == ftString;
          // UPPER(col) needs a NOCASE index; a plain text value is found
          // through either, a NOCASE one giving a few records too many.
          if (eq.column.upper && !ci) continue;
          // A case-sensitive text equality through a NOCASE index finds a few records too many, so
          // the result is only partial.
          if (text && !eq.column.upper && ci) exact = false;
          match = &eq;
          break;
        }
        if (!match) break;
        chosen.push_back(match);
      }
      if (chosen.size() < 2) continue;
      TableCursor cursor(sel_.sources[source_].shared, slot);
      // A zeroed record holding only the chosen values gives a partial key over the first
      // chosen.size() fields; that key as both bounds selects every record whose leading fields
      // equal them.
      std::vector<uint8_t> rec(table_.Data().RecordLength(), 0);
      BlobChanges unused;
      try {
        for (const Equality* eq : chosen)
          PutValue(table_.Data().Fields()[eq->column.field], eq->column.field, rec, eq->value,
                   unused);
      } catch (const EngineError&) {
        // A value that the field's type cannot hold skips this index and moves on to the next.
        continue;
      }
      std::optional<std::vector<uint8_t>> key = cursor.PartialKey(rec.data(), int(chosen.size()));
      Analysis out;
      out.records = Collect(cursor, key, key);
      out.level = exact ? Level::kOptimized : Level::kPartial;
      // Marked only on success, so OptimizeScan does not analyze these conditions a second time.
      for (const Equality* eq : chosen) used[eq->condition] = true;
      return out;
    }
    return std::nullopt;
  }

  Analysis Analyze(const Expression& e) {
    try {
      return AnalyzeNode(e);
    } catch (const EngineError&) {
      // A value that cannot be computed or converted ahead of the scan: the
      // condition is then simply tested on every record.
      return {};
    }
  }

 private:
  Analysis AnalyzeNode(const Expression& e) {
    if (e.expressionClass == ExpressionClass::kBinary) {
      const auto& b = e.Cast<BinaryExpression>();
      if (b.op == BinaryOp::kAnd) {
        // With both sides indexed the lists are intersected; with one, that side's list is a
        // superset of the matches; e.g. an indexed `a = 1` AND an unindexed `b LIKE '%x'` keeps
        // a's records, rated PARTIALLY-OPTIMIZED.
        Analysis l = Analyze(*b.left), r = Analyze(*b.right);
        Analysis out;
        if (l.records && r.records) {
          out.records.emplace();
          std::set_intersection(l.records->begin(), l.records->end(), r.records->begin(),
                                r.records->end(), std::back_inserter(*out.records));
        } else {
          out.records = l.records ? std::move(l.records) : std::move(r.records);
        }
        out.level = l.level == Level::kOptimized && r.level == Level::kOptimized ? Level::kOptimized
                    : out.records                                                ? Level::kPartial
                                  : Level::kUnoptimized;
        return out;
      }
      if (b.op == BinaryOp::kOr) {
        Analysis l = Analyze(*b.left), r = Analyze(*b.right);
        // OR needs both sides indexed: a record neither list holds could still satisfy the side
        // without an index.
        if (!l.records || !r.records) return {};
        Analysis out;
        out.records.emplace();
        std::set_union(l.records->begin(), l.records->end(), r.records->begin(), r.records->end(),
                       std::back_inserter(*out.records));
        out.level = l.level == Level::kOptimized && r.level == Level::kOptimized ? Level::kOptimized
                                                                                 : Level::kPartial;
        return out;
      }
      auto op = OpOf(b.op);
      if (!op) return {};
      // Tried as written, then mirrored, so `10 <= price` becomes `price >= 10`.
      if (auto a = Comparison(*b.left, *b.right, *op)) return *a;
      if (auto a = Comparison(*b.right, *b.left, Flip(*op))) return *a;
      return {};
    }
    if (e.expressionClass == ExpressionClass::kBetween) {
      const auto& b = e.Cast<BetweenExpression>();
      // NOT BETWEEN would need two ranges and is left to the scan.
      if (b.negated) return {};
      auto col = ColumnOf(*b.operand);
      if (!col || !IsConstantFor(*b.low, ctx_.info) || !IsConstantFor(*b.high, ctx_.info))
        return {};
      // BETWEEN is the inclusive range low to high.
      return Range(*col, CompareOp::kGe, ctx_.Evaluate(*b.low, known_), CompareOp::kLe,
                   ctx_.Evaluate(*b.high, known_));
    }
    if (e.expressionClass == ExpressionClass::kLike) return Like(e.Cast<LikeExpression>());
    return {};
  }

  struct Column {
    uint32_t field;
    bool upper;  // UPPER(col)
  };

  std::optional<Column> ColumnOf(const Expression& e) {
    const Expression* c = &e;
    bool upper = false;
    if (e.expressionClass == ExpressionClass::kFunction) {
      const auto& f = e.Cast<FunctionExpression>();
      if ((f.name != "UPPER" && f.name != "UCASE") || f.args.size() != 1) return std::nullopt;
      c = f.args[0].get();
      upper = true;
    }
    if (c->expressionClass != ExpressionClass::kColumnRef) return std::nullopt;
    auto it = ctx_.info.columns.find(c);
    if (it == ctx_.info.columns.end() || ctx_.info.aliases.count(c)) return std::nullopt;
    // Only columns of this block's table `source_` are served by its indexes.
    if (it->second.depth != 0 || it->second.source != source_) return std::nullopt;
    const auto& def = table_.Data().Fields()[it->second.field];
    // Blob fields get no index, and UPPER is taken only over text.
    if (def.IsBlob() || (upper && def.DataType != ftString)) return std::nullopt;
    return Column{it->second.field, upper};
  }

  std::optional<Analysis> Comparison(const Expression& colSide, const Expression& valueSide,
                                     CompareOp op) {
    auto col = ColumnOf(colSide);
    if (!col || !IsConstantFor(valueSide, ctx_.info)) return std::nullopt;
    SqlValue v = ctx_.Evaluate(valueSide, known_);
    // Equality is the range from v to v inclusive.
    if (op == CompareOp::kEq) return Range(*col, CompareOp::kGe, v, CompareOp::kLe, v);
    // A < or <= comparison has no lower bound; a > or >= comparison has no upper bound.
    if (op == CompareOp::kLt || op == CompareOp::kLe) return Range(*col, std::nullopt, {}, op, v);
    return Range(*col, op, v, std::nullopt, {});
  }

  Analysis Range(Column col, std::optional<CompareOp> lowOp, const SqlValue& low,
                 std::optional<CompareOp> highOp, const SqlValue& high) {
    const auto& def = table_.Data().Fields()[col.field];
    bool text = def.DataType == ftString;
    // Equality here means both bounds inclusive and equal, with both NULL or both not NULL.
    bool equality = lowOp && highOp && lowOp == CompareOp::kGe && highOp == CompareOp::kLe &&
                    CompareForSort(low, high) == 0 && low.IsNull() == high.IsNull();
    // Only `=` on text may use a NOCASE index for a case-sensitive test: in
    // a range the case-folded order differs from the byte order.
    int rule = col.upper ? 1 : !text ? 2 : equality ? 2 : 0;
    int slot = FindIndexOnField(table_, col.field, rule);
    if (slot < 0) return {};
    // NULL compares unknown except for `=` on text, where NULL matches NULL.
    if ((lowOp && low.IsNull() && !(equality && text)) ||
        (highOp && high.IsNull() && !(equality && text))) {
      // An empty list rated OPTIMIZED: the scan reads no record for this condition.
      Analysis none;
      none.records.emplace();
      none.level = Level::kOptimized;
      return none;
    }
    TableCursor cursor(sel_.sources[source_].shared, slot);
    std::optional<std::vector<uint8_t>> lo, hi;
    // A bound the field's type cannot hold gives up the index rather than risk a wrong key.
    if (lowOp && !(lo = KeyForValue(cursor, col.field, low))) return {};
    if (highOp && !(hi = KeyForValue(cursor, col.field, high))) return {};
    Analysis out;
    out.records = Collect(cursor, lo, hi);
    bool nocaseIndex = table_.Index().Definition(slot).KeyCaseInsensitive != 0;
    // Case-sensitive text found through a NOCASE index is a superset of the matches.
    out.level = text && !col.upper && nocaseIndex ? Level::kPartial : Level::kOptimized;
    return out;
  }

  Analysis Like(const LikeExpression& l) {
    // NOT LIKE and patterns with ESCAPE are not served by an index.
    if (l.negated || l.escape) return {};
    auto col = ColumnOf(*l.operand);
    if (!col || !IsConstantFor(*l.pattern, ctx_.info)) return {};
    const auto& def = table_.Data().Fields()[col->field];
    if (def.DataType != ftString) return {};
    SqlValue p = ctx_.Evaluate(*l.pattern, known_);
    if (p.IsNull()) return {};
    std::string pattern = p.AsText();
    bool exact = false;
    std::string prefix = LikePrefix(pattern, std::nullopt, exact);
    if (prefix.empty()) return {};
    // The key cannot hold more than the field's Length bytes, so a longer prefix is cut to that
    // length.
    if (prefix.size() > def.Length) prefix.resize(def.Length);
    // UPPER(col) needs a NOCASE index; a plain column prefers a case-sensitive one and else takes
    // a NOCASE one.
    int slot = FindIndexOnField(table_, col->field, col->upper ? 1 : 2);
    if (slot < 0) return {};
    TableCursor cursor(sel_.sources[source_].shared, slot);
    auto key = KeyForValue(cursor, col->field, SqlValue::String(prefix));
    if (!key) return {};
    // Keys hold the text's bytes after the null flag, so the prefix's bytes
    // make a partial key that covers every text starting with it.
    key->resize(std::min(key->size(), prefix.size() + 1));
    Analysis out;
    out.records = Collect(cursor, key, key);
    bool nocaseIndex = table_.Index().Definition(slot).KeyCaseInsensitive != 0;
    // `simple` holds when the pattern is the prefix plus a single %, or when LikePrefix reports it
    // exact; 'Ab%' is then OPTIMIZED through a case-sensitive index, while 'Ab%c' is
    // PARTIALLY-OPTIMIZED.
    bool simple = pattern == prefix + "%" || exact;
    out.level = simple && (col->upper || !nocaseIndex) ? Level::kOptimized : Level::kPartial;
    return out;
  }

  static std::vector<uint32_t> Collect(TableCursor& cursor,
                                       const std::optional<std::vector<uint8_t>>& lo,
                                       const std::optional<std::vector<uint8_t>>& hi) {
    cursor.SetRange(lo, hi);
    // Only record numbers are needed, so the cursor reads keys and not records.
    cursor.SetKeysOnly(true);
    std::vector<uint32_t> out;
    for (bool ok = cursor.First(); ok; ok = cursor.Next()) out.push_back(cursor.RecordNo());
    // Index order is not record order; sorting and dropping repeats lets the lists be joined with
    // set_intersection and set_union.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  ExecutionContext& ctx_;
  const BoundSelect& sel_;
  uint32_t source_;
  const RowContext& known_;
  SharedTable& table_;
};

}  // namespace

// Finds an ascending index whose first key field is `field`; `nocase` 0 allows only case-sensitive
// indexes, 1 only NOCASE ones, and 2 prefers case-sensitive and else returns the first NOCASE slot
// seen. Returns -1 when none fits.
int FindIndexOnField(SharedTable& table, uint32_t field, int nocase) {
  IndexFile& ix = table.Index();
  int fallback = -1;
  for (int slot = 0; slot <= ix.IndexCount(); ++slot) {
    const auto& def = ix.Definition(slot);
    if (!def.InUse() || def.KeyFields[0] != field + 1 || def.KeyDescending ||
        def.KeyDescendingFields[0])
      continue;
    bool ci = def.KeyCaseInsensitive != 0;
    if (nocase == 0 && ci) continue;
    if (nocase == 1 && !ci) continue;
    if (nocase == 2 && ci) {
      if (fallback < 0) fallback = slot;
      continue;
    }
    return slot;
  }
  return fallback;
}

std::optional<std::vector<uint8_t>> KeyForValue(TableCursor& cursor, uint32_t field,
                                                const SqlValue& v) {
  SharedTable& t = cursor.Table();
  // The value is written into a zeroed record, and a one-field partial key is built from it;
  // nullopt when PutValue throws.
  std::vector<uint8_t> rec(t.Data().RecordLength(), 0);
  BlobChanges unused;
  try {
    PutValue(t.Data().Fields()[field], field, rec, v, unused);
  } catch (const EngineError&) {
    return std::nullopt;
  }
  return cursor.PartialKey(rec.data(), 1);
}

ScanRestriction OptimizeScan(ExecutionContext& ctx, const BoundSelect& sel, uint32_t source,
                             const std::vector<const Expression*>& conditions,
                             const RowContext& known) {
  ScanRestriction out;
  Optimizer opt(ctx, sel, source, known);
  std::vector<bool> used(conditions.size(), false);
  if (auto a = opt.LeadingEqualities(conditions, used)) {
    for (size_t i = 0; i < conditions.size(); ++i)
      if (used[i]) out.plan.push_back("  " + conditions[i]->ToSql() + " : " + LevelText(a->level));
    out.records = std::move(a->records);
  }
  for (size_t i = 0; i < conditions.size(); ++i) {
    if (used[i]) continue;
    const Expression* c = conditions[i];
    // Each remaining condition is analyzed on its own and its list intersected with the running
    // one; {1,4,7} and {4,7,9} give {4,7}.
    Analysis a = opt.Analyze(*c);
    out.plan.push_back("  " + c->ToSql() + " : " + LevelText(a.level));
    // A condition without a list does not narrow the scan.
    if (!a.records) continue;
    if (!out.records) {
      out.records = std::move(a.records);
    } else {
      std::vector<uint32_t> both;
      std::set_intersection(out.records->begin(), out.records->end(), a.records->begin(),
                            a.records->end(), std::back_inserter(both));
      out.records = std::move(both);
    }
  }
  return out;
}

}  // namespace kv::sql
