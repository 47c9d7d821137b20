// The table the crash writer fills and the crash test checks: what a row
// holds is a function of its transaction, row and value, so a check can
// tell a committed row from a damaged or half-written one.
#pragma once

#include <cstdint>
#include <string>

#include "storage/engine/table_spec.h"

namespace kvtest {

constexpr char kLedgerTable[] = "ledger";
constexpr int kRowsPerTransaction = 3;

// Txn, Row, Value INTEGER; Payload BLOB (small blocks, so payloads of
// changing size take, reuse and free chains of several blocks).
// Primary key (Txn, Row); index ByValue on Value.
inline kv::TableSpec LedgerSpec() {
  kv::TableSpec spec;
  spec.fields = {kv::MakeField("Txn", kv::ftInteger), kv::MakeField("Row", kv::ftInteger),
                 kv::MakeField("Value", kv::ftInteger), kv::MakeField("Payload", kv::ftBlob)};
  spec.primary.fields = {"Txn", "Row"};
  kv::IndexSpec byValue;
  byValue.name = "ByValue";
  byValue.fields = {"Value"};
  spec.indexes = {byValue};
  spec.indexPageSize = 1024;
  spec.blobBlockSize = 128;
  return spec;
}

// Transaction t inserts rows (t, 0..2) with value t, and sets the value of
// row (t / 2, 0) to t: every value only grows, and a committed t leaves
// that row at t or above.
inline std::string LedgerPayload(int32_t txn, int32_t row, int32_t value) {
  size_t n =
      size_t((uint32_t(txn) * 131u + uint32_t(row) * 17u + uint32_t(value) * 7u) % 1200u) + 1;
  std::string out;
  std::string unit =
      std::to_string(txn) + "/" + std::to_string(row) + "=" + std::to_string(value) + ";";
  while (out.size() < n) out += unit;
  out.resize(n);
  return out;
}

// The ledger as ALTER makes it in the swap crash test: one field and one
// index more, the same rows.
inline kv::TableSpec WideLedgerSpec() {
  kv::TableSpec spec = LedgerSpec();
  spec.fields.push_back(kv::MakeField("Note", kv::ftInteger));
  kv::IndexSpec byRow;
  byRow.name = "ByRow";
  byRow.fields = {"Row"};
  spec.indexes.push_back(byRow);
  return spec;
}

// The backup file the swap crash test restores from, in the database folder.
constexpr char kLedgerBackup[] = "ledger.kvb";

}  // namespace kvtest
