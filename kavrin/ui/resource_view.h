#pragma once
// ResourceView: the sliding file library panel, one row ("prefabs/FileList")
// per file of the meeting's library, newest first.
//
// ShowPanel: portrait, sized to the canvas, placed one panel width to the
// right and slid in to x = 0 in 0.4 s; rows built; joins the page stack;
// rebuilt on every change of the library. Every frame its size is the
// canvas size + (5, 5). Close (also the back key) slides it out to x = panel
// width + 10 in 0.4 s, then hides it, clears the UI shell's screen rotation
// lock and leaves the page stack. Hidden, it stops listening to the library.
//
// Thread rule: main thread only.

#include <memory>
#include <vector>

#include "kavrin/core/page_stack.h"
#include "kavrin/core/resource_manager.h"
#include "kavrin/ui/file_list.h"
#include "kavrin/ui/ui_hooks.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/transform.h"

namespace kavrin {

class ResourceView : public engine::Component, public IResourcePanel, public IPageRoute {
public:
    static constexpr float kSlideSeconds = 0.4f;

    engine::Ref<engine::Transform> content;
    std::vector<engine::Ref<FileList>> rows;

    void ShowPanel() override;
    void ClosePanel() override { Close(); }
    bool isOpen() const override;
    void Close();
    void didPop() override { Close(); }

    // The meeting's library (none outside a meeting).
    static std::shared_ptr<ResourceManager> Library();

protected:
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Rebuild();
    void Listen();
    void StopListening();
    float PanelWidth() const;
    void FitToCanvas();

    std::weak_ptr<ResourceManager> m_library;
    int m_listener = 0;
    bool m_closing = false;
};

}  // namespace kavrin
