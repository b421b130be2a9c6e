#pragma once
// WhiteboardMode: the view state of the whiteboard mode: who shares.
// SetShareId raises "ShareId" when the id changes.
//
// Thread rule: main thread only.

#include <cstdint>

#include "kavrin/core/view_model_base.h"

namespace kavrin {

class WhiteboardMode : public ViewModelBase {
public:
    explicit WhiteboardMode(uint32_t shareId = 0) : m_shareId(shareId) {}

    bool SendMessage = false;     // without effect
    bool EnableEventBus = false;  // without effect

    uint32_t ShareId() const { return m_shareId; }
    void SetShareId(uint32_t id) { SetProperty(m_shareId, id, "ShareId"); }

private:
    uint32_t m_shareId = 0;
};

}  // namespace kavrin
