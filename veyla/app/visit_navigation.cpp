/*
 * Puts a shop's content into the main page's AR space, then steers the simulated phone to a named
 * navigation target. PlaceShopContent, set as the page's loader, creates the navigation panel and
 * starts the placement; NavigationWalk later looks both up in the scene instead of being handed
 * them. Its Frame is called once a frame: Begin holds back until content and target are ready and
 * starts navigation, after which Walk moves the phone along the panel's latest path. An empty
 * result means carry on, 0 means arrived and 1 means failed.
 */
#include "veyla/app/visit_navigation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/engine/debug.h"
#include "platform/engine/find.h"
#include "platform/engine/game_object.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/sim/handset.h"
#include "veyla/ar/ar_space.h"
#include "veyla/content/ar_object.h"
#include "veyla/content/shop_content.h"
#include "veyla/navigation/navigation_graph_view.h"
#include "veyla/navigation/navigation_target.h"
#include "veyla/shop/main_page_view.h"
#include "veyla/shop/shop_data_manager.h"

namespace veyla {
namespace {

using engine::Vector3;

// No value means the default shop info is missing; an empty vector means the shop is known but has
// no placements. ShopContent gets this function itself, not its result, so the data is read when
// it is called.
std::optional<std::vector<content::PlacementRecord>> ShopPlacements() {
    const ShopDataManager& data = ShopDataManager::Instance();
    if (!data.m_defaultShopInfo) return std::nullopt;
    std::vector<content::PlacementRecord> records;
    records.reserve(data.m_placementInfoList.size());
    for (const PlacementInfo& p : data.m_placementInfoList) {
        records.push_back({p.prefabName, p.position, p.scale, p.rotate});
    }
    return records;
}

// The phone is held about this high: the path starts on the floor below it,
// so the ribbon lies on the floor from the person's feet on.
constexpr float kPhoneHeight = 1.4f;

// Reuses a panel already in the scene and leaves its settings alone; only a newly made one gets
// the start offset. May return null, which Begin later reports as a missing panel.
navigation::NavigationGraphView* EnsureNavigationPanel(engine::Transform* uiParent) {
    if (auto* view = engine::FindObjectOfType<navigation::NavigationGraphView>(true)) return view;
    // The template has to be registered before the Load below asks for it by name.
    navigation::NavigationGraphView::RegisterTemplate();
    engine::GameObject* panel =
        engine::Instantiate(engine::Resources::Load(navigation::NavigationGraphView::kTemplate), uiParent);
    if (panel == nullptr) return nullptr;
    if (auto* manager = panel->GetComponent<navigation::NavigationGraphManager>()) manager->startYOffset = -kPhoneHeight;
    return panel->GetComponent<navigation::NavigationGraphView>();
}

// Runs again for later scenes on the same page. The ShopContent component and its callbacks are
// made on the first call and reused; the AR space is handed over on every call, since it can
// differ between scenes.
void PlaceShopContent(MainPageView& page) {
    EnsureNavigationPanel(page.transform()->parent());
    auto* shop = page.GetComponent<content::ShopContent>();
    if (shop == nullptr) {
        shop = page.gameObject()->AddComponent<content::ShopContent>();
        shop->listenForEvent = false;  // the page hands scenes over
        shop->placements = ShopPlacements;
        // Begin reads this list to report the names of what was placed.
        shop->onPlaced = [](engine::GameObject& object) { MainPageView::gameObjectsList.emplace_back(&object); };
    }
    shop->m_arSpace = page.m_ARSpace;
    // The page has destroyed what was placed for the previous scene.
    shop->StopPlacing();
    // Placing is stopped before the list is cleared and loading restarts, so a placement still
    // under way cannot add objects of the previous scene to the new list.
    content::ShopContent::gameObjectsList().clear();
    shop->LoadShopContent();
}

// The point `distance` along the polyline `points` (the last one past its end).
Vector3 Along(const std::vector<Vector3>& points, float distance) {
    // With points at 0, 3 and 5 m on a line and distance 4, the first segment uses up 3 and the
    // remaining 1 of 2 gives the middle of the second, at 4 m. Repeated points have step 0 and are
    // skipped, which avoids dividing by zero. The vector must not be empty.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const float step = (points[i] - points[i - 1]).magnitude();
        if (distance <= step && step > 0) return Vector3::Lerp(points[i - 1], points[i], distance / step);
        distance -= step;
    }
    return points.back();
}

// Gives 0 for an empty path or a single point, so a report made before a path exists still works.
float Length(const std::vector<Vector3>& points) {
    float total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) total += (points[i] - points[i - 1]).magnitude();
    return total;
}

// Walks the phone to a target, one frame at a time.
class NavigationWalk {
  public:
    explicit NavigationWalk(VisitNavigationOptions options) : m_options(std::move(options)) {}

    // Arrival is tested before the time limit, so reaching the target in the very frame the limit
    // passes still counts as success.
    std::optional<int> Frame(const VisitState& state) {
        const double now = engine::Time::unscaledTime();
        if (!m_started) return Begin(state, now);
        navigation::NavigationGraphView* view = m_view.get();
        if (view == nullptr) return Fail(state, "the navigation panel is gone");
        using Step = navigation::NavigationGraphView::StepResult;
        if (view->lastStep() == Step::Arrived) {
            Report(state, "arrived",
                   fmt::format("arrived at {} after walking {:.1f} m in {:.1f} s (You have arrived!)", m_options.target,
                               m_walked, now - m_startTime));
            return 0;
        }
        if (view->lastStep() == Step::PathNotFound) {
            // The clock starts at the first frame without a path and is reset below once a path is
            // back, so only an unbroken gap of over two seconds fails the visit.
            if (m_lostSince < 0) m_lostSince = now;
            if (now - m_lostSince > 2.0) return Fail(state, "no path to " + m_options.target + " (Path to target not found)");
            return std::nullopt;
        }
        m_lostSince = -1;
        if (now - m_startTime > m_options.timeout) {
            return Fail(state, fmt::format("{} not reached within {} s", m_options.target, m_options.timeout));
        }
        Walk(state);
        return std::nullopt;
    }

  private:
    // Called again each frame until m_started is set. The early returns are waits, and the flags
    // keep one-time steps from repeating on the next call.
    std::optional<int> Begin(const VisitState& state, double now) {
        if (!m_shown) {
            // Placed shop objects hide until the AR objects are shown.
            if (auto* host = engine::FindObjectOfType<MainPageView>()) content::ARObjectsManager::ShowObjects(*host, 0.05f);
            m_shown = true;
            m_waitSince = now;
        }
        auto* shop = engine::FindObjectOfType<content::ShopContent>();
        // Looking for the target while objects are still being placed could miss it and fail the
        // visit too early.
        if (shop != nullptr && shop->placing()) return std::nullopt;
        // Placed objects start (and register) in the frame after they are made.
        if (now - m_waitSince < 0.3) return std::nullopt;
        m_view = engine::Ref<navigation::NavigationGraphView>(engine::FindObjectOfType<navigation::NavigationGraphView>(true));
        if (!m_view) return Fail(state, "no navigation panel in the scene");
        std::vector<std::string> names;
        navigation::NavigationTarget* target = nullptr;
        for (auto* t : engine::FindObjectsOfType<navigation::NavigationTarget>(true)) {
            names.push_back(t->gameObject()->name());
            // The first object with the wanted name wins over later duplicates. All names are
            // collected so that a failure can list the valid choices.
            if (t->gameObject()->name() == m_options.target && target == nullptr) target = t;
        }
        std::string placed;
        for (const auto& object : MainPageView::gameObjectsList) {
            // Entries can outlive their objects, so dead references are skipped.
            if (!object) continue;
            if (!placed.empty()) placed += ", ";
            placed += object->name();
        }
        if (!m_contentReported) {
            m_contentReported = true;
            Report(state, "content", "shop content in place: " + (placed.empty() ? std::string("none") : placed));
        }
        if (target == nullptr) {
            std::string known;
            for (const auto& n : names) known += (known.empty() ? "" : ", ") + n;
            return Fail(state, "no navigation target named \"" + m_options.target + "\" (targets: " +
                                   (known.empty() ? std::string("none") : known) + ")");
        }
        // Shown objects start (their waypoints register) in the next frame.
        if (!target->started()) {
            // Counted from the moment the AR objects were told to show, so time spent placing is
            // included.
            if (now - m_waitSince > 10.0) return Fail(state, "the target " + m_options.target + " is never shown");
            return std::nullopt;
        }
        // Lets one more frame pass after the target has started, so that the waypoints are
        // registered before a path is asked for.
        if (!m_reported) {
            m_reported = true;
            return std::nullopt;
        }
        m_view->m_target = engine::Ref<navigation::NavigationTarget>(target);
        m_handset = platform::sim::Handset::Current();
        // Pins the phone at its present pose; from here on Walk is what moves it.
        if (m_handset) m_handset->HoldAt(m_handset->pose());
        if (m_view->m_StartNavBtn) {
            // Going through the button runs whatever listens to its click, as a person's tap
            // would. The direct call serves a panel without one.
            m_view->m_StartNavBtn->onClick().Invoke();
        } else {
            m_view->StartNavigation();
        }
        m_started = true;
        m_startTime = now;
        m_lastShot = 0;
        const auto& path = m_view->lastPath();
        Report(state, "navigate",
               fmt::format("navigating to {}: a path of {} points, {:.1f} m", m_options.target, path.size(), Length(path)));
        return std::nullopt;
    }

    void Walk(const VisitState& state) {
        navigation::NavigationGraphView* view = m_view.get();
        // Without a simulated phone nothing moves, and Frame ends the visit by arrival, a lost
        // path or the time limit.
        if (!m_handset || view->lastPath().size() < 2) return;
        ARSpace* space = view->m_arSpace.get();
        // The path is in the app's world; the phone walks the shop's, which
        // is the map's frame: the AR space's local frame.
        std::vector<Vector3> path;
        path.reserve(view->lastPath().size());
        for (const Vector3& p : view->lastPath()) {
            Vector3 q = space != nullptr ? space->transform()->InverseTransformPoint(p) : p;
            // Flattened to the floor, so lengths and steps are horizontal and slopes do not slow
            // the walk.
            q.y = 0;
            path.push_back(q);
        }
        const platform::sim::Pose pose = m_handset->pose();
        // The path now begins under the phone, so a step is measured from where it really stands
        // and not from an older start point.
        path.front() = Vector3(pose.position.x, 0, pose.position.z);
        // At 1.2 m/s and 60 frames a second this is 0.02 m a frame.
        const float step = static_cast<float>(m_options.walkingSpeed * engine::Time::unscaledDeltaTime());
        Vector3 next = Along(path, step);
        next.y = pose.position.y;
        // Eyes on the floor a few steps ahead, past the path's end too.
        constexpr float kLookAhead = 2.5f;
        const float left = Length(path) - step;
        Vector3 ahead = Along(path, step + kLookAhead);
        // Along stops at the last point, which would pull the gaze down to the phone's own feet.
        // With 1 m left the gaze point is set 1.5 m beyond the end, along the last segment's
        // direction.
        if (left < kLookAhead && path.size() >= 2) {
            const Vector3 last = (path.back() - path[path.size() - 2]).normalized();
            ahead = path.back() + last * (kLookAhead - std::max(0.0f, left));
        }
        ahead.y = 0.0f;
        const engine::Quaternion look = engine::Quaternion::LookRotation(ahead - next, Vector3::up);
        // Turning as a person does, in about a third of a second whatever
        // the frame rate.
        const float turn = 1.0f - std::exp(-6.0f * static_cast<float>(engine::Time::unscaledDeltaTime()));
        const engine::Quaternion turned = engine::Quaternion::Slerp(pose.rotation, look, turn);
        m_walked += (Vector3(next.x, 0, next.z) - Vector3(pose.position.x, 0, pose.position.z)).magnitude();
        m_handset->HoldAt({next, turned});
        // m_lastShot holds the distance at the last report, so reports come about every 2 m
        // however short the steps are.
        if (m_walked - m_lastShot >= 2.0f) {
            m_lastShot = m_walked;
            Report(state, "walk", fmt::format("walked {:.1f} m, {:.1f} m to go", m_walked, Length(path)));
        }
    }

    void Report(const VisitState& state, const std::string& step, const std::string& text) {
        if (state.report) {
            state.report(step, text);
        } else {
            engine::Debug::Log(text);
        }
    }

    std::optional<int> Fail(const VisitState& state, const std::string& why) {
        // The reason is reported first; the 1 then becomes the visit's result through Frame.
        Report(state, "navigation", why);
        return 1;
    }

    VisitNavigationOptions m_options;
    bool m_shown = false;
    bool m_contentReported = false;
    bool m_reported = false;
    bool m_started = false;
    double m_waitSince = 0;
    double m_startTime = 0;
    // Negative while a path is known, otherwise the time at which it was lost.
    double m_lostSince = -1;
    float m_walked = 0;
    float m_lastShot = 0;
    engine::Ref<navigation::NavigationGraphView> m_view;
    std::shared_ptr<platform::sim::Handset> m_handset;
};

}  // namespace

void InstallVisitContent() { MainPageView::SetShopContentLoader(PlaceShopContent); }

// The hook holds the walk by shared pointer, so copies of the hook go on with the same progress. A
// new call starts a fresh walk.
VisitHooks NavigationHooks(const VisitNavigationOptions& options) {
    auto walk = std::make_shared<NavigationWalk>(options);
    VisitHooks hooks;
    hooks.afterLocalized = [walk](const VisitState& state) { return walk->Frame(state); };
    return hooks;
}

}  // namespace veyla
