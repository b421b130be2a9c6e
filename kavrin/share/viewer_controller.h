#pragma once
// ViewerController: the controller of a member who watches the sharer's view.
//
// It never draws: taps and strokes on the main image become operate requests
// with points normalized to the displayed video (MainImage), which the sharer
// executes in its own view, so the marks come back as part of the video. A
// viewer's stroke id on the wire is always its user id, so it has at most one
// open stroke on the sharer. Clean, undo, freeze and the picture commands are
// requests too; a freeze held by another member is refused here with the
// holder's name. Showing a picture is not possible on a viewer (its picked
// picture goes to the file library instead).
//
// Thread rule: main thread only.

#include "kavrin/share/player_controller_base.h"
#include "kavrin/share/viewer_controller_message.h"
#include "platform/engine/ui/canvas.h"

namespace kavrin {

class ViewerController : public PlayerControllerBase {
public:
    // Without effect; kept for the templates.
    engine::Ref<engine::Canvas> canvas;

    ViewerControllerMessage* controllerMessage() const { return m_controllerMessage.get(); }

    void Tap(const engine::Gesture& gesture) override;
    void StartDrawLine(engine::Color color, const std::string& drawerId) override;
    void DrawingLine(const engine::Gesture& gesture, const std::string& drawerId) override;
    void StopDrawLine(const engine::Gesture* gesture, const std::string& drawerId) override;
    void DrawModel(MarkType mark, engine::Vector2 pos, engine::Color color) override;
    void FrozenScreen(bool pause, uint32_t controller) override;
    void Undo() override;
    void ClearScreen() override;
    // Not supported on a viewer: logs the error and does nothing.
    void ShowShareImage(std::shared_ptr<engine::Texture> texture) override;
    void RotateShareImage() override;
    void CloseShareImage() override;

protected:
    engine::Routine StartRoutine() override;

private:
    ViewerControllerMessage* Message();
    // "ImgWidth" and "ImgHeight" of the video shown, and the point.
    void AddImageSize(nlohmann::ordered_json& controlData) const;
    nlohmann::ordered_json Position(engine::Vector2 screenPoint) const;

    engine::Ref<ViewerControllerMessage> m_controllerMessage;
};

}  // namespace kavrin
