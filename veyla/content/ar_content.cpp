/*
 * Keeps registered content hidden while tracking is paused and brings it back when tracking
 * resumes. Each ARContent enters itself in the manager's list in Start and leaves it in OnDestroy;
 * the list and the last seen tracking state drive everything else. Update picks a state source,
 * compares its state with the previous one and acts only on a change, through ShowContent and
 * HideContent.
 */
#include "veyla/content/ar_content.h"

#include <algorithm>

#include "veyla/ar/single_instance.h"

namespace veyla::content {
namespace {

constexpr const char* kWord = "ARContentManager";
using Slot = SceneInstance<ARContentManager>;

}  // namespace

void ARContent::Start() {
    if (auto* manager = ARContentManager::Instance()) manager->AddContentObject(this);
    gameObject()->SetActive(m_StartAsActive);
}

void ARContent::OnDestroy() {
    if (auto* manager = Slot::Peek()) manager->RemoveContentObject(this);
}

ARContentManager* ARContentManager::Instance() { return Slot::Get(kWord); }

void ARContentManager::Awake() { Slot::Claim(this, kWord); }
void ARContentManager::OnDestroy() { Slot::Release(this); }

void ARContentManager::Start() {
    if (m_TrackingLostNotification) m_TrackingLostNotification->SetActive(false);
}

void ARContentManager::AddContentObject(ARContent* content) {
    if (content == nullptr) return;
    if (std::none_of(m_ARContentList.begin(), m_ARContentList.end(), [content](const auto& r) { return r.get() == content; })) {
        m_ARContentList.emplace_back(content);
    }
}

void ARContentManager::RemoveContentObject(ARContent* content) {
    // Entries whose reference has become empty are swept out in the same pass.
    m_ARContentList.erase(std::remove_if(m_ARContentList.begin(), m_ARContentList.end(),
                                         [content](const auto& r) { return !r || r.get() == content; }),
                          m_ARContentList.end());
}

void ARContentManager::ClearContentObjectsList() { m_ARContentList.clear(); }

void ARContentManager::ShowContent() {
    for (const auto& c : m_ARContentList) {
        if (c) c->gameObject()->SetActive(true);
    }
}

void ARContentManager::HideContent() {
    for (const auto& c : m_ARContentList) {
        if (c) c->gameObject()->SetActive(false);
    }
}

void ARContentManager::Update() {
    if (trackingStateSource) {
        m_TrackingState = trackingStateSource();
    } else if (auto* session = platform::ar::HandsetArSession::Current()) {
        m_TrackingState = session->frame().trackingState();
    } else {
        m_TrackingState = TrackingState::Stopped;
    }
    // Both states begin as Tracking, so a first frame that already tracks is no change, and
    // content keeps the active state its Start gave it.
    if (m_TrackingState == m_LastTrackingState) return;
    if (m_TrackingState == TrackingState::Paused) {
        HideContent();
        if (m_TrackingLostNotification) m_TrackingLostNotification->SetActive(true);
    } else if (m_TrackingState == TrackingState::Tracking) {
        ShowContent();
        if (m_TrackingLostNotification) m_TrackingLostNotification->SetActive(false);
    }
    // Stopped is recorded too, so going from Paused through Stopped to Tracking still counts as a
    // change and shows the content again.
    m_LastTrackingState = m_TrackingState;
}

}  // namespace veyla::content
