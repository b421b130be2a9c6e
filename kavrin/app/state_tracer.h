#pragma once
// StateTracer: writes the meeting's observable state to the trace whenever it
// changes: {"kind":"state","members":[{"id","nickName","joinNum","status"}],
// "masterId","shareId","channelMode"}.
//
// Thread rule: main thread only.

#include <string>

#include "platform/engine/component.h"

namespace kavrin {

class StateTracer : public engine::Component {
public:
    // The current snapshot as JSON text ("" before the meeting has a state).
    static std::string Snapshot();

protected:
    void LateUpdate() override;

private:
    std::string m_last;
};

}  // namespace kavrin
