#include "kavrin/media/video_encode_dialog.h"

#include "kavrin/messaging/global_message.h"
#include "platform/engine/game_object.h"

namespace kavrin {

void VideoEncodeDialog::OnEnable() {
    PageStack::Push(this);
    m_manager = engine::Ref<ChannelManager>(ChannelManager::Instance());
    m_channelStatus = m_manager ? m_manager->GetChannelStatus() : nullptr;
    if (!m_channelStatus) return;
    m_handler = m_channelStatus->AddPropertyChanged([this](ViewModelBase&, const std::string& name) {
        if (name != "VideoEncode" || !m_channelStatus) return;
        const int index = m_channelStatus->VideoEncode();
        if (index < 0 || index >= static_cast<int>(toggles.size())) return;
        if (VideoEncodeToggle* entry = toggles[static_cast<size_t>(index)].get(); entry && entry->toggle) {
            entry->toggle->SetIsOn(true);
        }
    });
}

void VideoEncodeDialog::OnDisable() {
    Unbind();
    PageStack::Forget(this);
}

void VideoEncodeDialog::OnDestroy() {
    Unbind();
    PageStack::Forget(this);
}

void VideoEncodeDialog::Unbind() {
    // The status is the meeting manager's: it is gone with the manager.
    if (m_channelStatus && m_manager && m_manager->GetChannelStatus() == m_channelStatus) {
        m_channelStatus->RemovePropertyChanged(m_handler);
    }
    m_channelStatus = nullptr;
    m_handler = 0;
}

void VideoEncodeDialog::OnCloseWinow(int res) {
    if (res == 1 && m_channelStatus) {
        for (size_t i = 0; i < toggles.size(); ++i) {
            VideoEncodeToggle* entry = toggles[i].get();
            if (!entry || !entry->toggle || !entry->toggle->isOn()) continue;
            m_channelStatus->SetVideoEncode(static_cast<int32_t>(i));
            if (GlobalMessage* control = GlobalMessage::Instance()) control->SetVideoEncode(static_cast<int32_t>(i));
            break;
        }
    }
    gameObject()->SetActive(false);
}

}  // namespace kavrin
