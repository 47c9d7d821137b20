// The engine keeps text as Windows-1252 bytes (the code page of the
// systems the collector runs on); the windows speak Unicode. These convert
// at that boundary and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace kv {

std::string Win1252ToUtf8(std::string_view text);
// Characters the code page cannot hold become '?'.
std::string Utf8ToWin1252(std::string_view text);

}  // namespace kv
