#pragma once
// The file library's place in the collaboration UI: the row template
// "prefabs/FileList" ("Icon", "Title", "Name", "Loading"), the library panel
// ("ResourcePanel": ResourceView with "Top" ("Title", "CloseBtn") and
// "Content"), and the links that feed the meeting's library from the channel
// status ("resources") and give the camera view its file count.
//
// Thread rule: main thread only; register at start-up.

namespace engine {
class Transform;
}  // namespace engine

namespace kavrin {

class ResourceView;

// The row template and the links.
void RegisterFileLibrary();
// The panel, hidden, stretched over `parent`.
ResourceView* BuildResourcePanel(engine::Transform* parent);

}  // namespace kavrin
