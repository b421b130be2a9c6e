#pragma once
// The members' templates and panels:
//   "prefabs/header"   one badge: Header on an 80 × 80 background ("Name",
//                      "Platform")
//   "prefabs/UserList" one member line: UserLine with "Header", "FullName",
//                      "Master" (host mark), "Audio" (microphone indicator),
//                      "ShareBtn", "MoreBtn"
// BuildHeaderStrip and BuildMembersPanel make the header strip ("Header":
// HeaderListView with "Content" and "Toggle") and the members panel
// ("UserPanel": UserManagerView with "Title", "InviteBtn", "CancelBtn",
// "Content" and the action pop-up "MorePanel" with "RemoveBtn" and
// "MasterBtn") inside a camera-mode layout.
//
// Thread rule: main thread only; register at start-up.

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace kavrin {

void RegisterMemberTemplates();
engine::GameObject* BuildHeaderStrip(engine::Transform* parent);
engine::GameObject* BuildMembersPanel(engine::Transform* parent);

}  // namespace kavrin
