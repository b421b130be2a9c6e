#pragma once
// The second half of a shop visit: the shop's content in place and the walk
// to a target along the navigation ribbon, on the simulated phone.
//
// InstallVisitContent() makes the main page place each usable scene's
// content (ShopContent over ShopDataManager's placements, under the page's
// AR space), and sets up the navigation panel ("UIPrefab/View/NavigationGraphView",
// with the scene's NavigationGraphManager) beside the main page before the
// first content is placed, so the content's waypoints register with it.
//
// NavigationHooks(options) is the visit's step after localizing: it shows
// the placed AR objects, waits for the placement to finish, finds the
// NavigationTarget whose object is named options.target, starts navigation
// as the panel's start button does, and walks the phone along the ribbon's
// path at options.walkingSpeed (metres a second), at its height, looking
// ahead and down at the floor. It reports (and, with --frames, saves the
// screen at) the placement, the start, every few metres of the walk and the
// arrival. Exit status: 0 once the panel logs "You have arrived!"; 1 when
// no target has that name, when no path to it is found for two seconds,
// or when it is not reached within options.timeout seconds.
//
// Thread rule: main thread only (the hooks run in the visit's frames).

#include <string>

#include "veyla/app/visit_command.h"

namespace veyla {

struct VisitNavigationOptions {
    std::string target;
    double walkingSpeed = 1.2;
    double timeout = 120;
};

void InstallVisitContent();
VisitHooks NavigationHooks(const VisitNavigationOptions& options);

}  // namespace veyla
