// The one exception type of the engine: a numeric code plus the message
// formatted from the code table. The program shows it as
// "Engine Error # <code> <message>".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv {

namespace err {
// Table data file
constexpr uint32_t kEndOfBlob = 8711;
constexpr uint32_t kRecordChanged = 8708;
constexpr uint32_t kHeaderCorrupt = 8961;
constexpr uint32_t kRecordBuffersCorrupt = 8962;
constexpr uint32_t kBlobBuffersCorrupt = 8963;
constexpr uint32_t kIndexPagesCorrupt = 8965;
constexpr uint32_t kReadError = 9217;
constexpr uint32_t kWriteError = 9218;
constexpr uint32_t kMaxRecordSize = 9477;
constexpr uint32_t kTableFull = 9479;
constexpr uint32_t kIndexLimits = 9487;
constexpr uint32_t kFieldLimits = 9492;
constexpr uint32_t kTooManyBlobsOpen = 9494;
constexpr uint32_t kBlobFieldsOrBlockSize = 9498;
constexpr uint32_t kDuplicateKey = 9729;
constexpr uint32_t kBelowMinimum = 9730;
constexpr uint32_t kAboveMaximum = 9731;
constexpr uint32_t kRequired = 9732;
constexpr uint32_t kPrimaryExists = 9993;
constexpr uint32_t kInvalidBlobOffset = 9998;
constexpr uint32_t kInvalidFieldDefinition = 10000;
constexpr uint32_t kInvalidConstraint = 10006;
constexpr uint32_t kIndexNameMissing = 10010;
constexpr uint32_t kInvalidPassword = 10015;
constexpr uint32_t kInvalidIndexName = 10022;
constexpr uint32_t kInvalidIndexFieldNumber = 10023;
constexpr uint32_t kInvalidKeySize = 10026;
constexpr uint32_t kIndexExists = 10027;
constexpr uint32_t kInvalidBlobLength = 10029;
constexpr uint32_t kInvalidBlobHandle = 10030;
constexpr uint32_t kInvalidFieldName = 10038;
constexpr uint32_t kLockFileReadLock = 10221;
constexpr uint32_t kLockFileReadUnlock = 10222;
constexpr uint32_t kLockFileWriteLock = 10223;
constexpr uint32_t kLockFileWriteUnlock = 10224;
constexpr uint32_t kCannotLockRecord = 10258;
constexpr uint32_t kCannotLockTable = 10259;
constexpr uint32_t kPasswordRequired = 10498;
constexpr uint32_t kInvalidBlobField = 10753;
constexpr uint32_t kTableNotFound = 11010;
constexpr uint32_t kAccessDenied = 11013;
constexpr uint32_t kWrongVersion = 12035;
constexpr uint32_t kNotValid = 12036;
constexpr uint32_t kInvalidIndexField = 12292;
constexpr uint32_t kTableExists = 13060;
constexpr uint32_t kCompressError = 15001;
constexpr uint32_t kUncompressError = 15002;
constexpr uint32_t kLocaleMissing = 15878;
// Cursor-level conditions of the component layer.
constexpr uint32_t kNotInEditMode = 20001;
constexpr uint32_t kDatasetClosed = 20002;
constexpr uint32_t kFieldNotFound = 20003;
constexpr uint32_t kIndexNotFound = 20004;
constexpr uint32_t kReadOnly = 20005;
constexpr uint32_t kNoCurrentRecord = 20006;
constexpr uint32_t kTransactionActive = 20007;
constexpr uint32_t kNoTransaction = 20008;
constexpr uint32_t kInvalidValue = 20009;
constexpr uint32_t kTransactionFailed = 20010;
// The connection to a database server (client and server ends).
constexpr uint32_t kConnectionLost = 11276;
constexpr uint32_t kEncryptionRequired = 11277;
constexpr uint32_t kServerUnknownError = 11279;
constexpr uint32_t kCannotConnect = 11280;
constexpr uint32_t kNotAcceptingLogins = 11281;
constexpr uint32_t kMaxConnections = 11282;
constexpr uint32_t kAddressBlocked = 11283;
constexpr uint32_t kServerCallback = 11284;  // not an error: the server calls the client back
constexpr uint32_t kCallbackError = 11285;
constexpr uint32_t kVersionMismatch = 11286;
constexpr uint32_t kInvalidLogin = 11287;
constexpr uint32_t kNotAuthorized = 11288;
constexpr uint32_t kDatabaseNotFound = 11294;
// Limits of the engine's own on what outside input may make it allocate.
constexpr uint32_t kBlobTooLarge = 20011;
// SQL text and statements.
constexpr uint32_t kSqlParse = 11949;
constexpr uint32_t kSqlExecution = 11950;
}  // namespace err

class EngineError : public std::runtime_error {
 public:
  // args fill the '%s' places of the code's message in order.
  EngineError(uint32_t code, std::vector<std::string> args = {});
  uint32_t Code() const { return code_; }
  const std::string& Message() const { return message_; }
  // The texts that filled the message, so the error can travel to another
  // process (the server's replies) and be formatted there again.
  const std::vector<std::string>& Args() const { return args_; }
  // "Engine Error # <code> <message>", as the program shows it.
  std::string Display() const;

  static std::string FormatMessage(uint32_t code, const std::vector<std::string>& args);

 private:
  uint32_t code_;
  std::string message_;
  std::vector<std::string> args_;
};

}  // namespace kv
