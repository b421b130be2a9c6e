/*
 * Holds the open pages in one vector, last one on top, and sends the back key to that top page or,
 * with none open, to onEmpty.
 */
#include "kavrin/core/page_stack.h"

#include "platform/engine/statics.h"

namespace kavrin {
namespace {

// Created on first use, so it is ready whenever static initialisers run. It holds bare pointers
// and doesn't own the pages.
std::vector<IPageRoute*>& Stack() {
    static std::vector<IPageRoute*> s;
    return s;
}

const bool kRegistered = engine::Statics::Register("kavrin.PageStack", [] { Stack().clear(); });

}  // namespace

void PageStack::Push(IPageRoute* page) { Stack().push_back(page); }

void PageStack::Pop(IPageRoute* page) {
    auto& s = Stack();
    if (s.empty()) return;
    if (page && s.back() != page) return;
    s.pop_back();
}

void PageStack::Forget(IPageRoute* page) { std::erase(Stack(), page); }

IPageRoute* PageStack::Top() { return Stack().empty() ? nullptr : Stack().back(); }

const std::vector<IPageRoute*>& PageStack::pageRoutes() { return Stack(); }

bool PageStack::Back() {
    IPageRoute* top = Top();
    if (!top) return false;
    // Back removes nothing itself; leaving the stack is up to the page.
    top->didPop();
    return true;
}

void PageStack::Clear() { Stack().clear(); }

}  // namespace kavrin

#include "platform/engine/input/input.h"

namespace kavrin {

void BackKey::Update() {
    if (!engine::Input::GetKeyDown(engine::KeyCode::Escape)) return;
    if (PageStack::Back()) return;
    if (onEmpty) onEmpty();
}

}  // namespace kavrin
