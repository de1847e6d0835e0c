// Takes passwords out of the URLs in a text before Belvane shows or logs it:
// "http://user:secret@host/x" becomes "http://user@host/x". Error records
// (BVError::create), BVLog, the streaming log file and the players' error
// details all pass their texts through it.
#pragma once

#include <string>
#include <string_view>

namespace belvane::detail {

// text with the password part of every "scheme://user:password@" removed.
std::string withoutURLPasswords(std::string_view text);

}  // namespace belvane::detail
