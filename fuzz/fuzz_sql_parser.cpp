// The SQL parser on arbitrary text: it must return statements or raise
// 11949, never crash, hang or exhaust the stack. Whatever parses must print
// back to text that parses to the same print, so printer and parser agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/engine/engine_error.h"
#include "storage/sql/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<kv::sql::StatementPtr> statements;
  try {
    statements = kv::sql::ParseScript(text);
  } catch (const kv::EngineError& e) {
    if (e.Code() != kv::err::kSqlParse) std::abort();
    return 0;
  }
  for (const auto& s : statements) {
    std::string printed = s->ToSql();
    std::string again;
    try {
      again = kv::sql::ParseStatement(printed)->ToSql();
    } catch (const kv::EngineError& e) {
      std::fprintf(stderr, "printed text does not parse: %s\n%s\n", printed.c_str(), e.what());
      std::abort();
    }
    if (again != printed) {
      std::fprintf(stderr, "print differs after reparse:\n%s\n%s\n", printed.c_str(),
                   again.c_str());
      std::abort();
    }
  }
  return 0;
}
