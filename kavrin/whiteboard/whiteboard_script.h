#pragma once
// Script actions on the whiteboard page of a headless run (the member's
// hand on the page, through the web view's input):
//
//   {"whiteboard": "draw", "points": [[0.2, 0.3], [0.6, 0.5]]}
//       a stroke through the points (fractions of the page from its top-left)
//   {"whiteboard": "press", "value": "capture"}
//       a control of the page: "capture", "close", "hide", "quit", "cancel",
//       "undo", "clear", "audio"
//   {"whiteboard": "state"}
//       traces the page's state as {"kind": "whiteboard", ...}
//   {"whiteboard": "screenshot", "file": "host-page.png"}
//       saves a PNG of the page, traced as "whiteboard-screenshot"
//
// With "wait": SECONDS an action waits, up to that long, until the page is
// shown and loaded (a member draws once the board is there).
//
// RunWhiteboardAction throws std::runtime_error for an action it cannot do
// (no whiteboard, unknown control) and returns true when it started one.
//
// Thread rule: main thread only.

#include <nlohmann/json.hpp>

namespace kavrin {

bool RunWhiteboardAction(const nlohmann::json& action);

}  // namespace kavrin
