#pragma once
// A TCP port on 127.0.0.1 that was free a moment ago: the kernel picks it for
// a socket bound to port 0, which is then closed. Another process could take
// it in between; fixtures that start servers of their own report that as a
// start failure.

#include "platform/files/result.h"

namespace fixtures {

platform::files::Result<int> FreeLoopbackPort();

// True when something accepts TCP connections on 127.0.0.1:port.
bool LoopbackPortAccepts(int port);

}  // namespace fixtures
