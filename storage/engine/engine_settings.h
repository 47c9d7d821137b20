// Process-wide engine properties: file extensions, the signature, large-file
// support (which moves the lock offsets), buffer cache bounds and the record
// lock retry policy. Every session in a process shares one set, as every
// session sharing a folder must agree on them.
#pragma once

#include <cstdint>
#include <string>

#include "storage/format/md5_digest.h"

namespace kv {

struct EngineSettings {
  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";
  std::string LockFileName = "engine.lck";
  // The running transaction's before-images, beside the lock file.
  std::string TransactionJournalName = "engine.jnl";

  // Empty means the default signature, whose digest is fixed by the format.
  std::string Signature;

  bool LargeFileSupport = false;

  // Buffer caches, per open file. A buffer holds one unit of the file (a
  // record, an index page, a blob block); Size is the largest unit a buffer
  // may hold and Count the most buffers kept, so a cache never holds more
  // than Count units whatever the table's size.
  uint32_t MaxTableDataBufferSize = 32768;
  uint32_t MaxTableDataBufferCount = 8192;
  uint32_t MaxTableIndexBufferSize = 65536;
  uint32_t MaxTableIndexBufferCount = 8192;
  uint32_t MaxTableBlobBufferSize = 32768;
  uint32_t MaxTableBlobBufferCount = 8192;
  // Tables a session has closed stay open with their caches, up to this
  // many per database, so that opening them again costs no reading.
  uint32_t MaxParkedTables = 8;
  // The memory budget of a statement's rows: a canned query result up to
  // this size is kept in memory, a larger one goes to a temporary table;
  // an ORDER BY sorts this much in memory and writes sorted runs beyond it.
  uint32_t MaxMemoryResultSize = 64u << 20;

  // The most bytes a compressed BLOB field is inflated to when read (error
  // 20011 beyond): a small damaged or hostile stream can claim gigabytes.
  uint64_t MaxInflatedBlobSize = uint64_t(256) << 20;

  // Record and table locks are retried this many times, waiting this many
  // milliseconds between tries, before 10258 is raised.
  uint32_t LockRetryCount = 15;
  uint32_t LockWaitTime = 100;

  // Digest written into new files and accepted, with the default one, on open.
  TMD5Digest SignatureDigest() const;
  static const TMD5Digest& DefaultSignatureDigest();
  bool AcceptsSignature(const TMD5Digest& digest) const;

  uint64_t MaxRecords() const { return LargeFileSupport ? 1000000000ull : 200000000ull; }
  uint64_t MaxFileBytes() const { return LargeFileSupport ? 128000000000ull : 4000000000ull; }
  // Lock offsets count down from this base, beyond any real data.
  uint64_t LockBase() const { return LargeFileSupport ? 9223372036854775807ull : 4294967295ull; }
};

EngineSettings& Engine();

}  // namespace kv
