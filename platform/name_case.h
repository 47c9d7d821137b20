// Registry and ini names are compared the way Windows compares them: without
// regard to case. The names are UTF-8; besides ASCII the Latin-1 letters
// (U+00C0..U+00FE, which covers the Dutch accented letters) fold too, so
// "Café" and "CAFÉ" name the same value.
#pragma once

#include <string>
#include <string_view>

namespace kv::platform {

// The name in one canonical case, for comparing; never stored or shown.
std::string FoldNameCase(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

}  // namespace kv::platform
