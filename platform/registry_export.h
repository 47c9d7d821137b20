// The text form of a Windows registry export ("regedit" .reg file), in which
// the registry store keeps the current user's tree:
//
//   Windows Registry Editor Version 5.00        header, first non-blank line
//                                               (REGEDIT4 is accepted too)
//   [HKEY_CURRENT_USER\Software\Tovmar\X]       one section per key, the full
//                                               path; key names are not escaped
//   "Top"=dword:0000001e                        REG_DWORD, 8 hex digits
//   "Name"="C:\\dir \"a\""                      REG_SZ; \\ and \" escaped, and
//                                               (our addition, so a line stays
//                                               a line) \n, \r and \0
//   @="x"                                       the default (empty-named) value
//   "Grid"=hex:01,02,ff,\                       REG_BINARY, comma-separated
//     00                                        bytes; a trailing backslash
//                                               continues on the next line
//   "Other"=hex(7):41,00,00,00                  any other type by its number
//   ; comment
//
// We write UTF-8 text with "\n" line ends; we read UTF-8 (with or without a
// byte order mark), UTF-16LE with its byte order mark (what regedit itself
// writes) and "\r\n" line ends. Sections of other hives, deletions ("[-...]",
// "name"=-) and lines we cannot parse are skipped and listed, never fatal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_key.h"

namespace kv::platform {

class RegistryExport {
 public:
  static constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
  static constexpr std::string_view kHive = "HKEY_CURRENT_USER";

  // The tree under HKEY_CURRENT_USER. Raises RegistryError (kBadFile) when
  // the text is not a registry export; an empty text is an empty tree.
  // Skipped lines are described in `skipped` when it is given.
  static RegistryKey Decode(std::string_view text, std::vector<std::string>* skipped = nullptr);
  static std::string Encode(const RegistryKey& root);
};

}  // namespace kv::platform
