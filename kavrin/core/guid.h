#pragma once
// Fresh random identifiers (version 4 GUIDs) in the standard 36-character
// lowercase text form "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" (y is 8, 9, a or
// b). Used for event-bus subscription ids and stroke ids.
//
// Thread rule: safe from any thread (each thread has its own generator, seeded
// from the system's random device).

#include <string>

namespace kavrin {

std::string NewGuid();

}  // namespace kavrin
