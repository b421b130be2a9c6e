/*
 * Chooses the scaler's reference from the screen's current size on each call, so a rotation needs
 * no event.
 */
#include "kavrin/ui/canvas_scaler_match.h"

#include "platform/engine/screen.h"

namespace kavrin {

void CanvasScalerMatch::Match() {
    if (!canvasScaler) canvasScaler = engine::Ref<engine::CanvasScaler>(GetComponent<engine::CanvasScaler>());
    if (!canvasScaler) return;
    const int width = engine::Screen::width();
    const int height = engine::Screen::height();
    // Returns before any setting is touched; a height of zero or less is skipped as well.
    if (width == height || height <= 0) return;
    canvasScaler->SetReferenceResolution(width < height ? portraitReference : lanscapeReference);
    canvasScaler->SetScreenMatchMode(engine::CanvasScaler::ScreenMatchMode::MatchWidthOrHeight);
    canvasScaler->SetMatchWidthOrHeight(0.0f);
}

}  // namespace kavrin
