#pragma once
// The one flag that the collaboration client and the localization client
// share: true while the handset AR engine (not the AR framework) drives the
// camera. The handset AR engine's session keepers of both apps set it; the
// localization settings component reads it as VAZidoviroZavezODO::isHWAR.
//
// Kept in a header of its own, with nothing but the engine's statics behind
// it, so that the collaboration side reaches it without linking the
// localization libraries.
//
// Thread rule: main thread only (set and read by scene components).

#include "platform/engine/statics.h"

namespace veyla {

struct SharedArFlags {
    static inline bool isHWAR = false;

  private:
    // Every test starts with the AR framework in charge.
    static inline const bool s_registered =
        engine::Statics::Register("VAZidoviroZavezODO.isHWAR", [] { isHWAR = false; });
};

}  // namespace veyla
