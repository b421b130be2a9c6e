#pragma once
// The navigation component types of content templates:
//
//   Waypoint          "neighbours": ["Path/Below/Root", ...] (default none):
//                     the waypoints of the same template it is connected
//                     to, by path below the template's root (content_components.h);
//                     the connection is made on both ends
//   NavigationTarget  no fields: a place the user can be guided to
//
// A neighbour path that names no waypoint of the template is logged as a
// warning when the template is instantiated and left out.
//
// Thread rule: as ContentComponents.

#include <map>
#include <string>

#include "veyla/content/content_components.h"

namespace veyla::content {

// Adds the types above to `types` (the built-in table).
void AddNavigationComponentTypes(std::map<std::string, ContentComponentType>& types);

}  // namespace veyla::content
