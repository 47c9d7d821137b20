// SQL values and query parameters as packed values: u8 kind, u8 null, then
// for a value that is not NULL one value of its kind (booleans and integers
// i64, floats f64, strings and BLOBs their bytes, dates i64 day number,
// times i64 milliseconds of the day, timestamps f64 milliseconds).
// Parameters: u32 n, then n x (str name, u8 data type, value).
#pragma once

#include "storage/sql/binder/bound_query.h"

namespace kv::remote {

class PackReader;
class PackWriter;

void PackSqlValue(PackWriter& w, const sql::SqlValue& v);
sql::SqlValue UnpackSqlValue(PackReader& r);
void PackParameters(PackWriter& w, const sql::ParameterList& params);
sql::ParameterList UnpackParameters(PackReader& r);

}  // namespace kv::remote
