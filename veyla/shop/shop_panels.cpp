/*
 * Builds the object trees of the shop scene's loading panel, main page and two kinds of list row,
 * and registers each builder under its resource path. A builder receives the root object, adds
 * boxes and labels below it and, where a component drives the panel, adds that component to the
 * root and binds its fields. Clicks reach the components through lambdas that hold a Ref. The main
 * page loads the row templates by path while it is being built, so the rows must be registered by
 * then.
 */
#include "veyla/shop/shop_panels.h"

#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/slider.h"
#include "platform/engine/ui/text.h"
#include "veyla/shop/load_asset_view.h"
#include "veyla/shop/main_page_view.h"
#include "veyla/shop/resources_ui_path.h"
#include "veyla/shop/shop_item_cell.h"

namespace veyla {

using engine::Color;
using engine::RectTransform;
using engine::Vector2;

namespace {

// Anchors are fractions of the parent. With zero size delta and offset the box covers exactly that
// part: x from 0.1 to 0.9 of a parent 1000 wide gives 800. Without a colour no Image is added and
// the box only groups its children.
RectTransform* Box(const char* name, engine::Transform* parent, Vector2 anchorMin, Vector2 anchorMax,
                   const Color* colour = nullptr) {
    RectTransform* rect = RectTransform::Create(name, parent);
    rect->SetAnchors(anchorMin, anchorMax);
    rect->SetSizeDelta(Vector2(0, 0));
    rect->SetAnchoredPosition(Vector2(0, 0));
    if (colour) rect->gameObject()->AddComponent<engine::Image>()->SetColor(*colour);
    return rect;
}

// Puts the text on a stretched child object of its own, so it fills the parent and stays apart
// from any Image the parent carries.
engine::Text* Label(engine::Transform* parent, const char* name, const std::string& text, int size,
                    engine::TextAnchor alignment = engine::TextAnchor::MiddleCenter) {
    RectTransform* rect = RectTransform::Create(name, parent);
    rect->StretchToParent();
    auto* label = rect->gameObject()->AddComponent<engine::Text>();
    label->SetFontSize(size);
    label->SetText(text);
    label->SetAlignment(alignment);
    label->SetColor(Color(1, 1, 1, 1));
    return label;
}

// Red, green, blue and opacity, each from 0 to 1. Box takes these by pointer so that a null can
// mean "no Image".
const Color kPanel(0.08f, 0.09f, 0.12f, 0.85f);
const Color kBar(0.2f, 0.22f, 0.27f, 1);
const Color kFill(0.13f, 0.53f, 0.95f, 1);
const Color kRow(0.16f, 0.18f, 0.23f, 0.95f);
const Color kWarn(0.55f, 0.12f, 0.12f, 0.9f);

void BuildLoadAssetView(engine::GameObject& root) {
    RectTransform::Require(&root)->StretchToParent();
    RectTransform* panel = Box("Panel", root.transform(), Vector2(0.1f, 0.4f), Vector2(0.9f, 0.6f), &kPanel);
    RectTransform* text = Box("Des", panel, Vector2(0, 0.5f), Vector2(1, 1));
    engine::Text* des = Label(text, "Text", "", 34);
    RectTransform* bar = Box("Progress", panel, Vector2(0.05f, 0.15f), Vector2(0.95f, 0.35f), &kBar);
    // Both x anchors are 0, so the fill starts with no width. The slider that gets it as its fill
    // rect runs from 0 to 1, so progress has to be given as a fraction, not a percentage.
    RectTransform* fill = Box("Fill", bar, Vector2(0, 0), Vector2(0, 1), &kFill);
    auto* slider = bar->gameObject()->AddComponent<engine::Slider>();
    slider->SetFillRect(fill);
    slider->SetMinValue(0);
    slider->SetMaxValue(1);
    // The view's fields are bound only after AddComponent returns, so nothing the component does
    // while it is being added may rely on them.
    auto* view = root.AddComponent<LoadAssetView>();
    view->m_des = engine::Ref<engine::Text>(des);
    view->m_progress = engine::Ref<engine::Slider>(slider);
}

void BuildShopItem(engine::GameObject& root) {
    RectTransform* rect = RectTransform::Require(&root);
    // Anchored along the parent's top edge at full width: the size delta adds nothing to the width
    // and makes the row 90 high. The vertical position is not set here.
    rect->SetAnchors(Vector2(0, 1), Vector2(1, 1));
    rect->SetSizeDelta(Vector2(0, 90));
    root.AddComponent<engine::Image>()->SetColor(kRow);
    engine::Text* name = Label(root.transform(), "ShopName", "", 32);
    auto* cell = root.AddComponent<ShopItemCell>();
    cell->m_shopName = engine::Ref<engine::Text>(name);
    auto* button = root.AddComponent<engine::Button>();
    engine::Ref<ShopItemCell> target(cell);
    // The handler holds a Ref and tests it before the call, so a click does nothing once the Ref
    // yields no cell.
    button->onClick().AddListener([target] {
        if (target) target->OnClickItem();
    });
}

void BuildNoShopItem(engine::GameObject& root) {
    RectTransform* rect = RectTransform::Require(&root);
    rect->SetAnchors(Vector2(0, 1), Vector2(1, 1));
    rect->SetSizeDelta(Vector2(0, 70));
    // No component binds this label. The text starts empty, and whoever fills it must reach it
    // through the row's own object.
    Label(root.transform(), "Text", "", 28);
}

void BuildMainPageView(engine::GameObject& root) {
    RectTransform::Require(&root)->StretchToParent();
    auto* view = root.AddComponent<MainPageView>();
    view->m_shopItem = engine::Resources::Load(kShopItemTemplate);
    view->m_noShopItem = engine::Resources::Load(kNoShopItemTemplate);

    // Top bar: the selected shop (a button that opens the list) and the
    // network state.
    RectTransform* top = Box("TopBar", root.transform(), Vector2(0, 0.92f), Vector2(1, 1), &kPanel);
    RectTransform* shopButton = Box("ShopBtn", top, Vector2(0, 0), Vector2(0.65f, 1));
    view->m_location = engine::Ref<engine::Text>(Label(shopButton, "Location", "", 34));
    engine::Ref<MainPageView> page(view);
    shopButton->gameObject()->AddComponent<engine::Button>()->onClick().AddListener([page] {
        if (page) page->OnClickShopBtn();
    });
    RectTransform* net = Box("NetState", top, Vector2(0.65f, 0), Vector2(1, 1));
    view->m_netStateTex = engine::Ref<engine::Text>(Label(net, "Text", "", 26));

    // The shop list.
    RectTransform* list = Box("LocationList", root.transform(), Vector2(0.05f, 0.3f), Vector2(0.95f, 0.9f), &kPanel);
    // The rows get the upper 85% of the list and the close button sits below, from 0.02 to 0.12,
    // so the two do not overlap. The list is 0.6 of the page high, which makes the row area 0.85 *
    // 0.6 = 0.51 of the page.
    RectTransform* content = Box("Content", list, Vector2(0, 0.15f), Vector2(1, 1));
    RectTransform* close = Box("Close", list, Vector2(0.3f, 0.02f), Vector2(0.7f, 0.12f), &kBar);
    Label(close, "Text", "关闭", 30);
    close->gameObject()->AddComponent<engine::Button>()->onClick().AddListener([page] {
        if (page) page->OnClickClose();
    });
    view->m_locationList = engine::Ref<engine::GameObject>(list->gameObject());
    view->m_content = engine::Ref<engine::Transform>(content);
    // Hidden only after the page has its references, so the page can show the list later without
    // searching for an inactive object.
    list->gameObject()->SetActive(false);

    // No network.
    RectTransform* netPanel = Box("NetPanel", root.transform(), Vector2(0.1f, 0.45f), Vector2(0.9f, 0.55f), &kWarn);
    Label(netPanel, "Text", "当前没有网络", 32);
    view->m_netPanel = engine::Ref<engine::GameObject>(netPanel->gameObject());
    netPanel->gameObject()->SetActive(false);

    // No shop can be used here.
    RectTransform* noShop = Box("LocationPanel", root.transform(), Vector2(0.1f, 0.35f), Vector2(0.9f, 0.65f), &kWarn);
    RectTransform* noShopContent = Box("Content", noShop, Vector2(0, 0), Vector2(1, 1));
    view->m_locationPanel = engine::Ref<engine::GameObject>(noShop->gameObject());
    view->m_locationContent = engine::Ref<engine::Transform>(noShopContent);
    // Starts hidden like the other two panels. Its span, 0.35 to 0.65, lies within the list's 0.3
    // to 0.9, so the two share space when both are shown.
    noShop->gameObject()->SetActive(false);
}

}  // namespace

void RegisterShopPanels() {
    engine::Resources::Register(kShopItemTemplate, BuildShopItem);
    engine::Resources::Register(kNoShopItemTemplate, BuildNoShopItem);
    engine::Resources::Register(ResourcesUIPath::LoadAssetView, BuildLoadAssetView);
    engine::Resources::Register(ResourcesUIPath::MainPageView, BuildMainPageView);
}

}  // namespace veyla
