#pragma once
// The records and codes of the operate channel: the requests viewers send to
// the sharer and the status the sharer broadcasts.
//
// Every message is {"method": OperateMethodCode, "data": ...}. Requests go on
// Config::operate_request_topic() + channel code, status messages on
// Config::operate_response_topic() + channel code. Records are nested JSON
// objects read leniently with JsonHelper::ParuseToObject (absent keys stay
// zero, false or empty; vectors travel as "x,y" texts, enumerations as
// integers). The touch kind is engine::GestureType.
//
// Plain value types; safe from any thread.

#include <cstdint>
#include <string>

#include "kavrin/core/json_fields.h"
#include "kavrin/core/mark_types.h"
#include "platform/engine/input/gesture.h"
#include "platform/engine/math/vector2.h"

namespace kavrin {

using engine::GestureType;

enum class OperateMethodCode : int32_t {
    None = 0,
    MouseControl = 1,
    TouchControl = 2,
    CleanScreen = 3,
    FrozenScreen = 4,
    Undo = 5,
    RotateShareImage = 6,
    CloseShareImage = 7,
    Status = 10,
};

enum class MouseType : int32_t {
    None = 0,
    LeftClick = 1,
    MiddleClick = 2,
    RightClick = 3,
    DoubleClick = 4,
    MouseScrollWheel = 5,
    LeftDragStart = 6,
    LeftDrag = 7,
    LeftDragEnd = 8,
    MiddleDragStart = 9,
    MiddelDrag = 10,
    MiddelDragEnd = 11,
    RightDragStart = 12,
    RightDrag = 13,
    RightDragEnd = 14,
};

// What a remote tap or stroke places.
struct RemoteControlData {
    std::string DrawId;  // stroke id; viewers send their user id in decimal
    kavrin::MarkType MarkType = kavrin::MarkType::Arrow;
    int32_t UserNum = 0;  // the sender's join number: its mark colour
    kavrin::LineColor LineColor = kavrin::LineColor::Color1;
    int32_t ImgWidth = 0;   // pixel size of the video image the sender touched
    int32_t ImgHeight = 0;
    bool IsDrawEnd = false;
    json::JsonText Data;  // carried, not used
    KAVRIN_JSON_FIELDS(RemoteControlData, DrawId, MarkType, UserNum, LineColor, ImgWidth, ImgHeight, IsDrawEnd,
                       Data)
};

struct TouchData {
    float deltaPinch = 0.0f;
    float twistAngle = 0.0f;  // degrees
    GestureType type = GestureType::None;
    int32_t touchCount = 0;
    engine::Vector2 deltaPosition;
    // For marks and strokes: normalized to the sender's image (0 … 1, origin
    // bottom-left).
    engine::Vector2 position;
    KAVRIN_JSON_FIELDS(TouchData, deltaPinch, twistAngle, type, touchCount, deltaPosition, position)
};

struct MouseData {
    float scrollWheel = 0.0f;
    engine::Vector2 position;
    float deltaPositionX = 0.0f;
    float deltaPositionY = 0.0f;
    kavrin::MouseType mouseType = kavrin::MouseType::None;
    KAVRIN_JSON_FIELDS(MouseData, scrollWheel, position, deltaPositionX, deltaPositionY, mouseType)
};

}  // namespace kavrin
