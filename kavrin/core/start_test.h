#pragma once
// StartTest: the development launcher, which drives the host's entry path
// without a host.
//
// JoinChannelTest(index): 1 starts the demonstration; 0 a meeting, and only
// when the id field is a non-empty unsigned 32-bit decimal; any other index
// does nothing. It loads "CoreScene" and, once that has loaded, logs in to the
// backend (Api::Login with the development login); with the answer it calls
// Root::Test(index, id, id as decimal text, token, isCaller, ...) with the id
// and token the backend returned. The phone number, room code and room token
// are development settings without built-in values. A refused login (status
// not 20000) is logged as "登录失败：" + message and nothing starts.
//
// Thread rule: main thread only. The launcher keeps itself across the scene
// load until the login has answered.

#include <cstdint>
#include <string>

#include "platform/engine/component.h"

namespace kavrin {

class StartTest : public engine::Component {
public:
    static constexpr const char* kCoreScene = "CoreScene";

    // The start scene's fields.
    std::string idField;
    bool isCaller = false;
    // Development settings.
    std::string tel;
    std::string roomCode;
    std::string roomToken;

    void JoinChannelTest(int index);

protected:
    void OnDestroy() override;

private:
    uint64_t m_loaded = 0;
};

}  // namespace kavrin
