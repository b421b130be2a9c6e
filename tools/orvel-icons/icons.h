#pragma once
// The UI icons of the apps, drawn from simple shapes: the member device
// icons, the microphone states, the file-type icons of the file library and
// the annotation tool panel's icons (freeze, colour, one per mark type, undo,
// clean, exit), the picture controls (rotate, close) and the app's built-in
// picture "image/启动".
//
// Each icon is RGBA, row 0 at the top, anti-aliased by 4 × 4 samples per
// pixel. Icons that the UI tints (device, microphone, tool and mark icons)
// are white on transparent; the file-type icons carry their own colours.
// orvel-icons writes them to assets/sprites as "<path>.png" (the resource
// path "UI/pc" is the file "UI/pc.png").

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::icons {

struct Icon {
    std::string path;  // resource path, e.g. "UI/pc"
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width × height × 4, top row first
};

std::vector<Icon> MakeIcons();

}  // namespace orvel::icons
