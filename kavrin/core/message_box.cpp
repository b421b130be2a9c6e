/*
 * Shows a dialog with two answers and reports the choice at most once. Show builds the box and
 * stores the callback; Start wires the buttons and pushes the box on the PageStack. Ok and Cancel
 * both end in Return, which runs the callback and destroys the object, and OnDestroy takes the box
 * off the stack. A box destroyed in another way does not run its callback.
 */
#include "kavrin/core/message_box.h"

#include <nlohmann/json.hpp>

#include "platform/engine/debug.h"
#include "platform/engine/find.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin {

MessageBox* MessageBox::Show(engine::Transform* parentCanvas, const std::string& message,
                             std::function<void(bool)> onReturn, const std::string& ok) {
    auto tmpl = engine::Resources::Load("prefabs/MessageBox");
    engine::GameObject* go = tmpl ? engine::Instantiate(tmpl, parentCanvas)
                                  : engine::GameObject::Create("MessageBox", parentCanvas);
    auto* rect = engine::RectTransform::Require(go);
    rect->SetLocalScale(engine::Vector3(1, 1, 1));
    rect->StretchToParent();
    MessageBox* box = go->GetComponent<MessageBox>();
    if (!box) box = go->AddComponent<MessageBox>();
    if (box->messageText) box->messageText->SetText(message);
    if (go->transform()->childCount() > 0) {
        // The label is found by position and name: "ok" under the first child. Without that object
        // the text is left as it is.
        if (engine::Transform* okObject = go->transform()->GetChild(0)->Find("ok")) {
            if (auto* label = okObject->GetComponentInChildren<engine::Text>(true)) label->SetText(ok);
        }
    }
    box->onReturn = std::move(onReturn);
    engine::Debug::Trace("dialog", nlohmann::json{{"text", message}, {"ok", ok}}.dump());
    return box;
}

void MessageBox::Cancle() {
    if (MessageBox* box = engine::FindObjectOfType<MessageBox>()) box->Cancel();
}

void MessageBox::Start() {
    if (okBtn) okBtn->onClick().AddListener([this] { Ok(); });
    if (cancelBtn) cancelBtn->onClick().AddListener([this] { Cancel(); });
    PageStack::Push(this);
}

void MessageBox::Ok() { Return(true); }
void MessageBox::Cancel() { Return(false); }

void MessageBox::Return(bool ok) {
    // Later calls are ignored, including one the callback itself makes through Cancle.
    if (m_returned) return;
    m_returned = true;
    auto callback = std::move(onReturn);
    onReturn = nullptr;
    if (callback) callback(ok);
    engine::Destroy(gameObject());
}

void MessageBox::OnDestroy() {
    PageStack::Pop(this);
    PageStack::Forget(this);
}

}  // namespace kavrin
