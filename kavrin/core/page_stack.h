#pragma once
// The back-key page stack of the collaboration UI.
//
// Pages (dialogs, panels) push themselves when they open and pop themselves
// when they close. The back key goes to the top page (its didPop) while the
// stack is not empty; with an empty stack the UI shell handles it.
//
// Thread rule: main thread only.

#include <vector>

namespace kavrin {

class IPageRoute {
public:
    virtual ~IPageRoute() = default;
    // The back key reached this page.
    virtual void didPop() = 0;
};

class PageStack {
public:
    static void Push(IPageRoute* page);
    // Nothing when the stack is empty, or when `page` is given and is not the
    // top one; otherwise removes the top.
    static void Pop(IPageRoute* page = nullptr);
    // Drops `page` wherever it is in the stack: a page that is destroyed while
    // another is above it must not stay behind for the back key to reach.
    static void Forget(IPageRoute* page);
    static IPageRoute* Top();
    static const std::vector<IPageRoute*>& pageRoutes();
    // The back key: the top page's didPop when there is one. Returns whether a
    // page took it.
    static bool Back();
    static void Clear();
};

}  // namespace kavrin

#include <functional>

#include "platform/engine/component.h"

namespace kavrin {

// BackKey: takes the back key each frame and gives it to the top page; with
// an empty stack it calls `onEmpty` (the UI shell leaves the meeting through a
// confirmation).
class BackKey : public engine::Component {
public:
    std::function<void()> onEmpty;

protected:
    void Update() override;
};

}  // namespace kavrin
