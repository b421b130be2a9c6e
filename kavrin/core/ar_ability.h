#pragma once
// What AR this device can run, as found by the AR ability check at start-up
// and reported by the host. The check itself lives with the AR sharing code;
// the flags live here because the meeting state and the host bridge read and
// set them.
//
// Thread rule: main thread only.

#include <cstdint>

namespace kavrin {

enum AREngineType : int32_t {
    None = 0,
    HuaweiAR = 1,  // the handset AR engine is usable
    ARCore = 2,    // the general AR framework is usable
};

class ARAbility {
public:
    static int32_t AREngineType() { return s_flags; }
    static void SetAREngineType(int32_t flags) { s_flags = flags; }
    // Sets the handset-AR bit (the host reported its service ready).
    static void AddAREngineAbility() { s_flags |= HuaweiAR; }
    static bool IsCheckOver() { return s_checkOver; }
    static void SetCheckOver(bool over) { s_checkOver = over; }
    static void Reset() {
        s_flags = None;
        s_checkOver = false;
    }

private:
    static inline int32_t s_flags = None;
    static inline bool s_checkOver = false;
};

}  // namespace kavrin
