#pragma once
// The templates of the sharing side: the mark models under "prefabs/tools/"
// (the nine numbered arrows "Arrow_1" … "Arrow_9", "LuoSiDao", "CeLiang",
// "Cha"; each a ToolComponent with a collider whose first child carries the
// renderer that takes the mark colour as "_EmissionColor"), the 2D marker
// "prefabs/tools/Point", the AR-framework sharer "prefabs/ARModel" and the
// viewer "prefabs/Viewer".
//
// Registrations are code and survive engine resets; call once at start-up.
// Thread rule: main thread only.

namespace kavrin {

void RegisterShareTemplates();

}  // namespace kavrin
