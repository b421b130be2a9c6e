/*
 * Keeps a chosen index into a list of options, mirrors its text in a caption and builds a pop-up
 * list at each opening. SetValue, SetValueWithoutNotify and SetOptions go through Set, which
 * clamps, stores and refreshes before it notifies. Show creates a blocker over the root canvas and
 * a list above it; a click on the blocker or a flipped row toggle leads to Hide, which removes
 * both.
 */
#include "platform/engine/ui/dropdown.h"

#include <algorithm>

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/toggle.h"

namespace engine {
namespace {

// The open list and its blocker draw above the canvas they open on.
constexpr int kBlockerOrder = 29999;
// Must stay above the blocker's order, or the blocker would take the clicks meant for the rows.
constexpr int kListOrder = 30000;

Canvas* OwnCanvas(GameObject* go) {
    for (GameObject* o = go; o; o = o->parent()) {
        for (Canvas* c : o->GetComponents<Canvas>()) {
            if (c->enabled()) return c;
        }
    }
    return nullptr;
}

// Without the override a nested canvas sorts with its parent and the order given here has no
// effect.
void SortAbove(GameObject* go, int order) {
    Canvas* c = go->AddComponent<Canvas>();
    c->SetOverrideSorting(true);
    c->SetSortingOrder(order);
}

void Close(Ref<GameObject>& ref) {
    if (GameObject* go = ref.get()) {
        // Destroy works at the end of the frame, so deactivating makes the object vanish now. The
        // delay also matters to a row's listener, which closes the list that its own toggle
        // belongs to.
        go->SetActive(false);
        Destroy(go);
    }
    ref.reset();
}

}  // namespace

Dropdown::~Dropdown() = default;

int Dropdown::ClampIndex(int index) const {
    // With no options the upper bound would be −1, and std::clamp is undefined when it lies below
    // the lower one.
    if (m_options.empty()) return 0;
    return std::clamp(index, 0, static_cast<int>(m_options.size()) - 1);
}

void Dropdown::Set(int index, bool sendCallback) {
    const int clamped = ClampIndex(index);
    const bool changed = clamped != m_value;
    m_value = clamped;
    RefreshShownValue();
    // Comes last, so listeners find the new value and caption in place.
    if (changed && sendCallback) m_onValueChanged.Invoke(m_value);
}

void Dropdown::SetValue(int index) { Set(index, true); }
void Dropdown::SetValueWithoutNotify(int index) { Set(index, false); }

void Dropdown::SetOptions(std::vector<OptionData> options) {
    m_options = std::move(options);
    // Clamps the old index against the new options. If it still fits, listeners hear nothing even
    // though the text behind it may differ.
    Set(m_value, true);
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const auto& t : texts) m_options.push_back(OptionData{t, nullptr});
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<OptionData>& options) {
    m_options.insert(m_options.end(), options.begin(), options.end());
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    m_options.clear();
    m_value = 0;
    RefreshShownValue();
}

void Dropdown::SetCaptionText(Text* text) {
    m_captionText = Ref<Text>(text);
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    Text* caption = m_captionText.get();
    if (!caption) return;
    // Indexes without a check, so any code that shortens m_options must correct m_value before
    // calling this.
    caption->SetText(m_options.empty() ? std::string() : m_options[static_cast<size_t>(m_value)].text);
}

void Dropdown::Show() {
    if (!IsInteractable() || isExpanded()) return;
    Canvas* canvas = OwnCanvas(gameObject());
    if (!canvas) {
        Debug::LogError("Dropdown '" + name() + "' is not under a canvas; its list cannot open");
        return;
    }
    // The blocker is not a child of the dropdown, so its listener holds a Ref and tests it instead
    // of capturing this.
    Ref<Dropdown> self(this);

    RectTransform* blocker = RectTransform::Create("Blocker", canvas->rootCanvas()->transform());
    blocker->StretchToParent();
    SortAbove(blocker->gameObject(), kBlockerOrder);
    // Invisible, but gives pointer ray casts something to hit.
    blocker->gameObject()->AddComponent<Image>()->SetColor(Color::clear);
    blocker->gameObject()->AddComponent<Button>()->onClick().AddListener([self] {
        if (self) self->Hide();
    });
    m_blocker = Ref<GameObject>(blocker->gameObject());

    const float itemHeight = std::max(1.0f, rectTransform()->rect().height);
    RectTransform* list = RectTransform::Create("Dropdown List", transform());
    // Anchored to the dropdown's bottom edge with the pivot at its own top, the list hangs below:
    // three options at 100 high make it 300 high.
    list->SetAnchors(Vector2(0, 0), Vector2(1, 0));
    list->SetPivot(Vector2(0.5f, 1.0f));
    list->SetSizeDelta(Vector2(0, itemHeight * static_cast<float>(m_options.size())));
    list->SetAnchoredPosition(Vector2::zero);
    SortAbove(list->gameObject(), kListOrder);
    list->gameObject()->AddComponent<Image>();
    m_list = Ref<GameObject>(list->gameObject());

    for (size_t i = 0; i < m_options.size(); ++i) {
        const int index = static_cast<int>(i);
        RectTransform* item = RectTransform::Create(
            "Item " + std::to_string(i) + ": " + m_options[i].text, list);
        item->SetAnchors(Vector2(0, 1), Vector2(1, 1));
        item->SetPivot(Vector2(0.5f, 1.0f));
        item->SetSizeDelta(Vector2(0, itemHeight));
        item->SetAnchoredPosition(Vector2(0, -itemHeight * static_cast<float>(i)));
        item->gameObject()->AddComponent<Image>();
        RectTransform* label = RectTransform::Create("Item Label", item);
        label->StretchToParent();
        Text* text = label->gameObject()->AddComponent<Text>();
        text->SetText(m_options[i].text);
        text->SetColor(Color::black);
        Toggle* toggle = item->gameObject()->AddComponent<Toggle>();
        // Marked silently and before the listener is added, so showing the current row does not
        // count as choosing it.
        toggle->SetIsOnWithoutNotify(index == m_value);
        // The new state is ignored: tapping the current row turns its toggle off, yet that still
        // selects the same index, which notifies nobody, and closes the list.
        toggle->onValueChanged().AddListener([self, index](bool) {
            if (!self) return;
            self->SetValue(index);
            self->Hide();
        });
    }
}

void Dropdown::Hide() {
    Close(m_list);
    Close(m_blocker);
}

void Dropdown::OnPointerClick(const PointerEventData&) { Show(); }

void Dropdown::OnDisable() {
    // Hiding matters here because the blocker hangs under the root canvas and would otherwise stay
    // over it.
    Selectable::OnDisable();
    Hide();
}

}  // namespace engine
