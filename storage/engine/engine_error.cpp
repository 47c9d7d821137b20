/*
 * Turns an engine error code and its text arguments into a readable message. MessageTable maps
 * each code to a pattern with '%s' slots, and FormatMessage fills those slots in order from the
 * arguments. An unknown code falls back to a generic text that has no slots. The EngineError
 * constructor formats the message once and keeps the code, the message and the arguments, and
 * Display puts the code in front of the message.
 */
#include "storage/engine/engine_error.h"

#include <cstdio>
#include <unordered_map>

namespace kv {

namespace {

// Built on first use as a function-local static, so no caller depends on the order in which static
// objects of different files are initialized. It is returned by const reference, so lookups never
// copy the table.
const std::unordered_map<uint32_t, const char*>& MessageTable() {
  // Each pattern uses only '%s' slots, because FormatMessage replaces nothing else. The arguments
  // fill the slots strictly left to right, so the order of the slots in a pattern is the order
  // callers must pass their arguments in.
  static const std::unordered_map<uint32_t, const char*> table = {
      {8708, "Record has been changed or deleted by another user, session, or table cursor in the table '%s'"},
      {8711, "End of BLOB field in the table '%s' reached prematurely"},
      {8961, "Header information corrupt in the table '%s'"},
      {8962, "Data record buffers corrupt in the table '%s'"},
      {8963, "BLOB block buffers corrupt in the table '%s'"},
      {8965, "Index page buffers corrupt in the table '%s'"},
      {9217, "Error reading from the table or backup file '%s'"},
      {9218, "Error writing to the table or backup file '%s'"},
      {9477, "Maximum record size exceeded in the table '%s'"},
      {9479, "The table '%s' is full and cannot contain any more data"},
      {9487, "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'"},
      {9492, "Maximum or minimum limits on number of fields exceeded in the table '%s'"},
      {9494, "Too many BLOBs opened in the table '%s'"},
      {9498, "Too many BLOB fields or invalid BLOB block size specified for the table '%s'"},
      {9729, "Duplicate key found in the index '%s' of the table '%s'"},
      {9730, "The value for the field '%s' in the table '%s' is below the minimum allowable value"},
      {9731, "The value for the field '%s' in the table '%s' is above the maximum allowable value"},
      {9732, "A value must be provided for the field '%s' in the table '%s'"},
      {9993, "A primary index is already defined for the table '%s' and cannot be added again"},
      {9998, "Invalid BLOB offset into the table '%s' specified"},
      {10000, "Invalid field definition specified for the field '%s' in the table '%s'"},
      {10006, "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'"},
      {10010, "The secondary index name is missing or not specified for the table '%s'"},
      {10015, "Password provided for the table '%s' is invalid"},
      {10022, "Invalid secondary index name '%s' specified for the table '%s'"},
      {10023, "Invalid field number '%s' specified in the index '%s' for the table '%s'"},
      {10026, "Invalid key size specified in the index '%s' for the table '%s'"},
      {10027, "The secondary index '%s' already exists for the table '%s'"},
      {10029, "Invalid BLOB length in the table '%s'"},
      {10030, "Invalid BLOB handle for the table '%s' specified"},
      {10038, "Invalid or duplicate field name '%s' specified for the table '%s'"},
      {10221, "Cannot read lock the lock file for the database '%s'"},
      {10222, "Cannot read unlock the lock file for the database '%s'"},
      {10223, "Cannot write lock the lock file for the database '%s'"},
      {10224, "Cannot write unlock the lock file for the database '%s'"},
      {10258, "Cannot lock record in the table '%s'"},
      {10259, "Cannot lock the table '%s'"},
      {10498, "Insufficient rights to the table '%s', a password is required"},
      {10753, "Invalid BLOB field '%s' specified for the table '%s'"},
      {11010, "Table or backup file '%s' does not exist"},
      {11013, "Access denied to table or backup file '%s'"},
      {11276, "The connection to the database server at '%s' has been lost"},
      {11277, "The database server at '%s' requires an encrypted connection"},
      {11279, "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log"},
      {11280, "A connection to the database server at '%s' cannot be established"},
      {11281, "A connection to the database server at '%s' cannot be established, the server is not accepting new logins"},
      {11282, "A connection to the database server at '%s' cannot be established, the maximum number of server or user connections has been reached"},
      {11283, "A connection to the database server at '%s' cannot be established, the client address is blocked"},
      {11285, "A server callback error occurred for the database server at '%s'"},
      {11286, "A call to the database server at '%s' failed, the client engine version does not match the server"},
      {11287, "A connection to the database server at '%s' cannot be established, the login information provided is invalid"},
      {11288, "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'"},
      {11294, "The database '%s' does not exist on the database server at '%s'"},
      {12035, "The table '%s' is not the correct version"},
      {12036, "The table or backup file '%s' is not valid"},
      {12292, "Invalid field '%s' specified for the index '%s' in the table '%s'"},
      {13060, "The table '%s' already exists"},
      {15001, "Error compressing data"},
      {15002, "Error uncompressing data"},
      {15878, "The locale support for the table '%s' is not available or installed"},
      {20001, "Dataset '%s' is not in edit or insert mode"},
      {20002, "Cannot perform this operation on the closed dataset '%s'"},
      {20003, "Field '%s' not found"},
      {20004, "Index '%s' not found for the table '%s'"},
      {20005, "Cannot modify the read-only dataset '%s'"},
      {20006, "No current record in the dataset '%s'"},
      {20007, "A transaction is already active for the database '%s'"},
      {20008, "No transaction is active for the database '%s'"},
      {20009, "Invalid value '%s' for the field '%s'"},
      {20010, "A write failed half-way in the transaction on the database '%s': roll it back"},
      {20011, "A compressed BLOB in the table '%s' inflates to more than the limit of %s bytes"},
      // Line and column come in as text: the formatter fills only '%s'.
      {11949, "SQL parsing error - %s at line %s, column %s"},
      {11950, "SQL execution error - %s"},
  };
  // The same map object is returned on every call, so the find and end iterators in FormatMessage
  // come from one container.
  return table;
}

}  // namespace

// Copies the pattern character by character and swaps each '%s' for the next argument. Too few
// arguments leave the remaining slots empty, and extra ones are ignored. For example, code 9729
// with {"ByName"} gives "Duplicate key found in the index 'ByName' of the table ''".
std::string EngineError::FormatMessage(uint32_t code, const std::vector<std::string>& args) {
  auto it = MessageTable().find(code);
  // An unknown code gets a text with no slots, so its arguments appear nowhere in the message.
  std::string pattern = it != MessageTable().end() ? it->second : "Engine error";
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // The bounds check keeps a '%' at the very end of the pattern from reading past the string.
    // Such a '%', or one followed by any other character, is copied unchanged.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      // The counter advances even when the arguments have run out, so every later slot also stays
      // empty rather than reusing an earlier argument.
      out += next < args.size() ? args[next] : std::string();
      ++next;
      // Together with the loop's own increment, this steps over both characters of the slot.
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The base class is built first, so FormatMessage reads args before args_ moves it, and what()
// already holds the formatted text when message_ copies it.
EngineError::EngineError(uint32_t code, std::vector<std::string> args)
    : std::runtime_error(FormatMessage(code, args)),
      code_(code),
      message_(what()),
      args_(std::move(args)) {}

// Adds the numeric code in front of the message. For example, code 10259 for table "X" shows as
// "Engine Error # 10259 Cannot lock the table 'X'".
std::string EngineError::Display() const {
  // The fixed text takes 15 characters and a 32-bit code at most 10 digits, so with the trailing
  // space and the terminator the prefix always fits in 40 bytes.
  char prefix[40];
  std::snprintf(prefix, sizeof prefix, "Engine Error # %u ", code_);
  return prefix + message_;
}

}  // namespace kv
