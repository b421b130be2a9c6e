/*
 * Keeps an installed camera back end and a fallback provider in function-local statics, which are
 * built on first use and so do not depend on initialization order across source files.
 */
#include "platform/camera/camera_backend.h"

#include "platform/engine/statics.h"

namespace platform::camera {

namespace {

std::shared_ptr<CameraBackend>& Installed() {
    static std::shared_ptr<CameraBackend> backend;
    return backend;
}

CameraBackend::Provider& TheProvider() {
    static CameraBackend::Provider provider;
    return provider;
}

// Only the instance is dropped on an engine reset; Current() then asks the provider again.
const bool kRegistered =
    engine::Statics::Register("camera.CameraBackend", [] { Installed().reset(); });

}  // namespace

void CameraBackend::Install(std::shared_ptr<CameraBackend> backend) {
    (void)kRegistered;
    Installed() = std::move(backend);
}

void CameraBackend::SetProvider(Provider provider) {
    TheProvider() = std::move(provider);
}

std::shared_ptr<CameraBackend> CameraBackend::Current() {
    if (Installed())
        return Installed();
    return TheProvider() ? TheProvider()() : nullptr;
}

}  // namespace platform::camera
