#pragma once
// The result types of the collaboration client's helpers: the platform's
// Result<T> / Status (expected failures as values holding a one-line error
// text), named in this namespace so that callers write kavrin::Result.

#include "platform/files/result.h"

namespace kavrin {

using platform::files::Error;
using platform::files::Fail;
using platform::files::Ok;
using platform::files::Result;
using platform::files::Status;

}  // namespace kavrin
