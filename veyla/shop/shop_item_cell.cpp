/*
 * Keeps the row's limit but reads the name back from its label on a click, so the event carries
 * the text shown; without a label the name part is empty.
 */
#include "veyla/shop/shop_item_cell.h"

#include "platform/engine/game_object.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"

namespace veyla {

void ShopItemCell::InitShow(const std::string& name, int32_t limit) {
    if (m_shopName) m_shopName->SetText(name);
    m_limit = limit;
    gameObject()->SetActive(true);
}

void ShopItemCell::OnClickItem() {
    const std::string label = m_shopName ? m_shopName->text() : std::string();
    EventManager::DispatchEvent<std::string>(EventManagerType::ShopChangeEvent, label + ";" + std::to_string(m_limit));
}

}  // namespace veyla
