// Every request code of the remote session protocol, with its parameters
// and its reply. Parameters and reply values are packed values
// (packed_values.h) in the order listed; "u32" is a 4-byte value, "str" a
// string, "bytes" raw bytes. A reply with a result code other than 0 or
// 11284 carries the texts of its message as strings instead (see
// RemoteSession::Call).
//
// Codes 0 to 999 are the engine's own, fixed by the protocol; 1000 and up
// are the operations of our server after login.
#pragma once

#include <cstdint>

namespace kv::remote::rq {

// --- Session management (fixed) ---
// i64 client version (43800), u8 encryption on, str client identification,
// u32 client process value. Sent unencrypted.
// Reply: i64 protocol revision, i64 server version, u32 session value (from
// 4.23 on), str server name, str server description (from 4.38 on).
constexpr uint16_t kConnect = 0;
// Empty body; the server sends no reply.
constexpr uint16_t kPing = 1;
// u32 length of the login buffer, bytes login buffer (login_buffer.h).
// Reply: empty; 11287 for a refused login.
constexpr uint16_t kLogin = 20;
// The answer to a server call-back (result 11284): u8 1 when the client
// gives what was asked (continue, or a password), then for a password
// call-back str the password.
constexpr uint16_t kCallbackAnswer = 780;

// --- Operations after login (ours) ---
// Requests that change data begin with two i64: the client's session token
// (random, kept for the client session's life, across reconnects) and a
// request number, increasing within that session. The server keeps the
// replies of the last numbers of each token for a while, so a request
// resent after the connection was lost gets its first reply instead of
// running twice.

// (none) -> u32 n, n x str: the databases this user may use.
constexpr uint16_t kListDatabases = 1000;
// str database -> (empty). 11294 when it does not exist, 11288 without
// the read right. Later operations work on this database.
constexpr uint16_t kOpenDatabase = 1001;
// str password -> (empty). A table password the session may use.
constexpr uint16_t kAddPassword = 1002;
// (none) -> u32 n, n x str: the tables of the open database.
constexpr uint16_t kListTables = 1003;
// i64 token, i64 request number, str SQL text (one or more statements),
// u32 most rows to send along with each result, the statements' parameters
// (remote_values.h) ->
// u32 n statements, each: u8 1 with rows, then u32 cursor, u32 field count,
// that many bytes field definitions (768 bytes each, as in the data file),
// u32 record size, u32 row count, u32 k, k x bytes the first k rows; or u8
// 0, then i64 rows affected. Cursor 0 means the server kept nothing: every
// row came along and the result has no BLOB field to read later, so one
// exchange serves a small result. 11288 when the statements change data
// without the write right, or run maintenance (VERIFY, REPAIR, OPTIMIZE,
// ALTER, ...) without the maintain right.
constexpr uint16_t kExecSql = 1010;
// u32 cursor, u32 first row (from 0), u32 most rows -> u32 n, n x bytes
// record buffers in the result's layout.
constexpr uint16_t kFetchRows = 1011;
// u32 cursor, u32 row, u32 field index (from 0) -> bytes the BLOB's contents.
constexpr uint16_t kReadBlob = 1012;
// u32 cursor -> (empty).
constexpr uint16_t kCloseCursor = 1013;

// Tables, read and written as a TTable does locally. A row travels as
// u32 position (RecNo, from 1), i64 bookmark (the physical record number),
// bytes record buffer in the table's layout.
//
// str table, str index name, str index field names, u8 read-only ->
// u32 table handle, u32 field count, field definitions (as above), u32
// record size, u32 record count, u8 opened read-only (asked for, or no
// write right, or files not writable), u32 k, k x u32 the field numbers
// (from 1) of the open index's key (a detail table fills them from its
// master when inserting; a client that does not need them may stop
// reading before them).
constexpr uint16_t kOpenTable = 1030;
// u32 handle, u8 move (kMoveFirst...), i64 argument, u8 backward, u32 most
// rows -> u32 record count, u8 found, u32 n, n rows: the row the move
// lands on and those after it (before it when backward).
constexpr uint16_t kTableRead = 1031;
// u32 handle, u8 nearest, u32 n, n x str key values, u32 most rows ->
// u32 record count, u8 found, u32 n, n rows from the one found.
constexpr uint16_t kTableFindKey = 1032;
// u32 handle, u8 cancel, u32 n, n x str low values, u32 m, m x str high
// values -> u32 record count.
constexpr uint16_t kTableSetRange = 1033;
// i64 token, i64 request number, u32 handle, u8 inserting, i64 bookmark of
// the record edited, bytes the record as read (edits), bytes the record
// as posted, u32 n, n x (u32 field index, bytes content) BLOBs set ->
// u32 record count, the row as stored. Field values are taken from the
// posted record, BLOB fields only from the list; an edited record that
// differs from the one read raises 8708.
constexpr uint16_t kTablePost = 1034;
// i64 token, i64 request number, u32 handle, i64 bookmark, bytes the record
// as read -> u32 record count.
constexpr uint16_t kTableDelete = 1035;
// u32 handle, i64 bookmark, u32 field index -> bytes the BLOB's contents.
constexpr uint16_t kTableReadBlob = 1036;
// u32 handle -> (empty).
constexpr uint16_t kCloseTable = 1037;

// The moves of kTableRead.
constexpr uint8_t kMoveFirst = 0;
constexpr uint8_t kMoveLast = 1;
constexpr uint8_t kMoveRecNo = 2;     // argument: position from 1
constexpr uint8_t kMoveBookmark = 3;  // argument: bookmark
// i64 token, i64 request number -> (empty). Transactions of the open database; a
// client whose connection ends mid-transaction has it rolled back.
constexpr uint16_t kStartTransaction = 1020;
constexpr uint16_t kCommit = 1021;
constexpr uint16_t kRollback = 1022;

// Whether a request changes nothing, so it may be sent again after the
// connection was lost without knowing whether the server ran it.
constexpr bool IsReadOnly(uint16_t code) {
  return code == kPing || code == kListDatabases || code == kOpenDatabase || code == kAddPassword ||
         code == kListTables || code == kFetchRows || code == kReadBlob || code == kCloseCursor ||
         code == kOpenTable || code == kTableRead || code == kTableFindKey ||
         code == kTableSetRange || code == kTableReadBlob || code == kCloseTable;
}

// Whether a request begins with the session token and a request number.
constexpr bool IsNumbered(uint16_t code) {
  return code == kExecSql || code == kStartTransaction || code == kCommit || code == kRollback ||
         code == kTablePost || code == kTableDelete;
}

// Kinds of a server call-back (result 11284), its first value a u16.
constexpr uint16_t kCallbackPassword = 0;  // then str table
constexpr uint16_t kCallbackProgress = 7;  // then str step, i64 done, i64 total

}  // namespace kv::remote::rq
