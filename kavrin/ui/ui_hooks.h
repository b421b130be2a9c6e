#pragma once
// What the UI shell and the camera-mode view expect of the parts of the
// collaboration UI that are built beside them: the file library panel, the
// whiteboard and the meeting's shared file list. Each part implements its
// interface (or fills its slot) when it exists; until then the shell holds no
// reference and the slot is empty, and the UI acts as if there were nothing
// (no panel to close, no whiteboard to show, no files).
//
// Thread rule: main thread only.

#include <cstddef>
#include <functional>

namespace kavrin {

// The file library panel, on a component that UIRoot::resourcePanel refers to.
class IResourcePanel {
public:
    virtual ~IResourcePanel() = default;
    virtual void ShowPanel() = 0;
    // Closing also clears the screen rotation lock.
    virtual void ClosePanel() = 0;
    virtual bool isOpen() const = 0;
};

// The whiteboard's web view, on a component that UIRoot::whiteboard refers to.
class IWhiteboardView {
public:
    virtual ~IWhiteboardView() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
};

struct UiLinks {
    // The number of files in the meeting's shared file list.
    static inline std::function<size_t()> meetingFileCount;

    static void Reset() { meetingFileCount = nullptr; }
};

}  // namespace kavrin
