/*
 * Turns a viewer's input into operate requests instead of drawing. Taps and drag updates are
 * packed as two JSON records, the touch and the control data, and handed to the
 * ViewerControllerMessage on the same object, which sends them. Tap and DrawingLine need both that
 * component and the share view state and drop the input silently when either is absent. Commands
 * such as undo and clean need the message component alone.
 */
#include "kavrin/share/viewer_controller.h"

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/json_helper.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/share/main_image.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/texture.h"

namespace kavrin {
namespace {

using Json = nlohmann::ordered_json;

// Prefers the user's entry in the channel manager and falls back to the number kept in Me when
// there is no manager or no entry.
int32_t MyJoinNum() {
    if (ChannelManager* cm = ChannelManager::Instance()) {
        if (UserStatus* me = cm->MyStatus()) return me->JoinNum();
    }
    return ChannelManager::Me.joinNum;
}

std::string MyDrawId() { return std::to_string(ChannelManager::Me.id); }

}  // namespace

engine::Routine ViewerController::StartRoutine() {
    co_await PlayerControllerBase::StartRoutine();
    m_controllerMessage = engine::Ref<ViewerControllerMessage>(GetComponent<ViewerControllerMessage>());
}

// Looks the component up again while the reference is empty, so calls made before StartRoutine has
// finished still reach it. Callers must handle null.
ViewerControllerMessage* ViewerController::Message() {
    if (!m_controllerMessage) {
        m_controllerMessage = engine::Ref<ViewerControllerMessage>(GetComponent<ViewerControllerMessage>());
    }
    return m_controllerMessage.get();
}

// Takes the size of the texture, not of the area it covers on screen. The inherited image is used
// first, then the one of MainImage. Both keys are written in every case, as 0 by 0 when there is
// no image or no texture yet.
void ViewerController::AddImageSize(Json& controlData) const {
    int32_t width = 0, height = 0;
    if (engine::RawImage* image = mainImg() ? mainImg() : (MainImage::instance() ? MainImage::instance()->rawImage() : nullptr)) {
        if (const auto& texture = image->texture()) {
            width = texture->width();
            height = texture->height();
        }
    }
    controlData["ImgWidth"] = width;
    controlData["ImgHeight"] = height;
}

// Yields one string, not an object: on a 1080 by 1920 screen filled by the video, (540, 960)
// becomes "0.5,0.5".
Json ViewerController::Position(engine::Vector2 screenPoint) const {
    engine::Vector2 p;
    if (MainImage* image = MainImage::instance()) p = image->GetRelativePosition(screenPoint);
    return JsonHelper::ToJson(p.x, p.y);
}

void ViewerController::Tap(const engine::Gesture& gesture) {
    ViewerControllerMessage* message = Message();
    CameraViewMode* mode = cameraViewMode();
    if (!message || !mode) return;
    Json control;
    control["MarkType"] = static_cast<int32_t>(mode->MarkType());
    AddImageSize(control);
    control["UserNum"] = MyJoinNum();
    control["DrawId"] = MyDrawId();
    Json touch;
    touch["type"] = static_cast<int32_t>(gesture.type);
    touch["position"] = Position(gesture.position);
    message->RemoteTouchControl(touch, control);
}

// The sharer opens the stroke with the first point.
void ViewerController::StartDrawLine(engine::Color, const std::string&) {}

void ViewerController::DrawingLine(const engine::Gesture& gesture, const std::string&) {
    ViewerControllerMessage* message = Message();
    CameraViewMode* mode = cameraViewMode();
    if (!message || !mode) return;
    Json control;
    control["MarkType"] = static_cast<int32_t>(MarkType::Line);
    AddImageSize(control);
    control["LineColor"] = static_cast<int32_t>(mode->LineColor());
    control["DrawId"] = MyDrawId();
    Json touch;
    touch["type"] = static_cast<int32_t>(gesture.type);
    touch["position"] = Position(gesture.position);
    message->RemoteTouchControl(touch, control);
}

// Unlike DrawingLine this does not ask for the view state, so a stroke can still be ended after
// the window has gone. A null gesture, meaning an end without input, is sent as DragEnd. No
// position is included; "IsDrawEnd" marks the end.
void ViewerController::StopDrawLine(const engine::Gesture* gesture, const std::string&) {
    ViewerControllerMessage* message = Message();
    if (!message) return;
    Json control;
    control["MarkType"] = static_cast<int32_t>(MarkType::Line);
    control["DrawId"] = MyDrawId();
    control["IsDrawEnd"] = true;
    Json touch;
    touch["type"] = static_cast<int32_t>(gesture ? gesture->type : GestureType::DragEnd);
    message->RemoteTouchControl(touch, control);
}

void ViewerController::DrawModel(MarkType, engine::Vector2, engine::Color) {}

// Both parameters are ignored, as the same request serves to freeze and to release. It is refused
// only if the holder is another user who can be found by id; with an unknown holder the request
// still goes out.
void ViewerController::FrozenScreen(bool, uint32_t) {
    ViewerControllerMessage* message = Message();
    if (CameraViewMode* mode = cameraViewMode();
        mode && mode->ScreenFrozen() && mode->ScreenFrozenId() != ChannelManager::Me.id) {
        ChannelManager* cm = ChannelManager::Instance();
        if (UserStatus* holder = cm ? cm->FindUser(mode->ScreenFrozenId()) : nullptr) {
            LogMessageMananger::ShowMessage("已被" + holder->User().nickName + "冻屏");
            return;
        }
    }
    if (message) message->RemoteFrozenScreen();
}

void ViewerController::Undo() {
    if (ViewerControllerMessage* message = Message()) message->RemoteUndo();
}

void ViewerController::ClearScreen() {
    if (ViewerControllerMessage* message = Message()) message->RemoteClean();
}

void ViewerController::ShowShareImage(std::shared_ptr<engine::Texture>) {
    engine::Debug::LogError("ViewerController: ShowShareImage is not implemented on a viewer");
}

void ViewerController::RotateShareImage() {
    if (ViewerControllerMessage* message = Message()) message->RemoteRotateShareImage();
}

void ViewerController::CloseShareImage() {
    if (ViewerControllerMessage* message = Message()) message->RemoteCloseShareImage();
}

}  // namespace kavrin
