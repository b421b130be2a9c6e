#pragma once
// ShopItemCell: one row of the shop picker — the shop's name on a label and
// its usability at this position (1 usable, 0 not).
//
// InitShow(name, limit) fills and shows the row. OnClickItem (bound to the
// row's button) dispatches "ShopChangeEvent" with the label's text, ";" and
// the limit in decimal ("Shop A;0").
//
// Thread rule: main thread only.

#include <cstdint>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/text.h"

namespace veyla {

class ShopItemCell : public engine::Component {
public:
    engine::Ref<engine::Text> m_shopName;
    int32_t m_limit = 0;

    void InitShow(const std::string& name, int32_t limit);
    void OnClickItem();
};

}  // namespace veyla
