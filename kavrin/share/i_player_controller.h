#pragma once
// IPlayerController: what the UI asks of the one controller in the scene.
//
// The tool panel and the camera-mode view find the controller and call it
// through this interface; they do not know whether a sharer (which executes
// the request in its own view) or a viewer (which sends it to the sharer)
// answers.
//
// Thread rule: main thread only.

#include <memory>
#include <string>

#include "kavrin/core/mark_types.h"
#include "platform/engine/input/gesture.h"
#include "platform/engine/math/color.h"
#include "platform/engine/math/vector2.h"

namespace engine {
class Texture;
}

namespace kavrin {

class IPlayerController {
public:
    virtual ~IPlayerController() = default;

    virtual void ClearScreen() = 0;
    virtual void ShowShareImage(std::shared_ptr<engine::Texture> texture) = 0;
    virtual void RotateShareImage() = 0;
    virtual void CloseShareImage() = 0;
    virtual void Undo() = 0;
    virtual void FrozenScreen(bool pause, uint32_t controller) = 0;
    virtual void StartDrawLine(engine::Color color, const std::string& drawerId) = 0;
    virtual void DrawingLine(const engine::Gesture& gesture, const std::string& drawerId) = 0;
    // `gesture` is null when the stroke ends without a gesture (a remote end).
    virtual void StopDrawLine(const engine::Gesture* gesture, const std::string& drawerId) = 0;
    // `pos` in screen pixels, origin bottom-left.
    virtual void DrawModel(MarkType mark, engine::Vector2 pos, engine::Color color) = 0;
    virtual void Tap(const engine::Gesture& gesture) = 0;

    // The one controller in the active scene (an enabled component that
    // implements this interface), or null.
    static IPlayerController* Find();
};

}  // namespace kavrin
