#pragma once
// The templates of the notices every meeting uses: "prefabs/Toast",
// "prefabs/MessageBox" and "prefabs/LogMessage" (the banner), built from the
// engine's UI. The app registers them with its scene; tests register them too.
//
// Thread rule: main thread only.

namespace kavrin {

inline constexpr int kNoticeFontSize = 30;

void RegisterNoticeTemplates();

}  // namespace kavrin
