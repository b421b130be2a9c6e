#include "platform/ar/ar_device.h"

#include "platform/ar/sim_ar_device.h"
#include "platform/engine/statics.h"
#include "platform/sim/handset.h"

namespace platform::ar {

namespace {

struct State {
    std::shared_ptr<ArDevice> installed;
    // The device made for the simulated handset, with the handset it serves.
    std::shared_ptr<ArDevice> made;
    std::weak_ptr<sim::Handset> madeFor;
};

State& S() {
    static State s;
    return s;
}

const bool kRegistered = engine::Statics::Register("ar.ArDevice", [] { S() = State{}; });

}  // namespace

void ArDevice::Install(std::shared_ptr<ArDevice> device) {
    (void)kRegistered;
    S().installed = std::move(device);
}

std::shared_ptr<ArDevice> ArDevice::Current() {
    State& s = S();
    if (s.installed)
        return s.installed;
    const std::shared_ptr<sim::Handset> handset = sim::Handset::Current();
    if (!handset)
        return nullptr;
    if (!s.made || s.madeFor.lock() != handset) {
        s.made = std::make_shared<SimArDevice>(handset);
        s.madeFor = handset;
    }
    return s.made;
}

}  // namespace platform::ar
