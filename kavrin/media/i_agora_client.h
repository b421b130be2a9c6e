#pragma once
// IAgoraClient: the RTC client of a meeting as the rest of the client sees
// it: the channel it is in, joining and leaving, the engine it drives, and
// the local camera and microphone switches.
//
// Thread rule: main thread only.

#include <cstdint>
#include <string>

namespace kavrin {

class IAgoraClient {
public:
    virtual ~IAgoraClient() = default;

    virtual const std::string& ChannelToken() const = 0;
    virtual const std::string& ChannelName() const = 0;
    virtual uint32_t UserId() const = 0;
    virtual void Join(const std::string& channelToken, const std::string& channelName, uint32_t userId) = 0;
    virtual void Leave() = 0;
    virtual void LoadEngine(const std::string& appId) = 0;
    virtual void UnloadEngine() = 0;
    virtual void EnableLocalVideo(bool enabled) = 0;
    virtual void EnableLocalAudio(bool enabled) = 0;
};

}  // namespace kavrin
