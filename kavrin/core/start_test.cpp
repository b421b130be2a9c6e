/*
 * Carries a development launch across a scene change. The fields are checked and copied first, the
 * scene-loaded handler is registered next, and only then is the load requested. The handler
 * unregisters itself, starts the login and destroys the launcher's object, so the login callback
 * works on captured copies alone.
 */
#include "kavrin/core/start_test.h"

#include <charconv>

#include "kavrin/core/api.h"
#include "kavrin/core/root.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"

namespace kavrin {

namespace {

bool IsUserId(const std::string& text) {
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use: "12a" gives 12 with `end` before the
    // "a", so the end test refuses it. "4294967296" fails through `ec`, being one past the 32-bit
    // range.
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

void StartTest::JoinChannelTest(int index) {
    if (index != 0 && index != 1) return;
    if (index == 0 && !IsUserId(idField)) {
        engine::Debug::LogError("请输入用户id");
        return;
    }
    engine::DontDestroyOnLoad(gameObject());
    engine::Ref<StartTest> self(this);
    const bool caller = isCaller;
    const std::string phone = tel, room = roomCode, rtcToken = roomToken;
    // A second call before the scene has loaded replaces the first handler, so one load does not
    // start two logins. Zero stands for no handler.
    if (m_loaded) engine::SceneManager::RemoveSceneLoaded(m_loaded);
    m_loaded = engine::SceneManager::AddSceneLoaded([self, index, caller, phone, room, rtcToken](engine::Scene&) {
        if (!self) return;
        engine::SceneManager::RemoveSceneLoaded(self->m_loaded);
        self->m_loaded = 0;
        Api::Login([index, caller, phone, room, rtcToken](const LoginResponses& login) {
            if (login.status != Responses::kSuccess) {
                engine::Debug::LogError("登录失败：" + login.message);
                return;
            }
            Root* root = Root::Instance();
            if (!root) return;
            root->Test(index, login.data.id, std::to_string(login.data.id), login.data.token, caller, phone, room,
                       rtcToken);
        });
        engine::Destroy(self->gameObject());
    });
    engine::SceneManager::LoadScene(kCoreScene);
}

void StartTest::OnDestroy() {
    if (m_loaded) engine::SceneManager::RemoveSceneLoaded(m_loaded);
    m_loaded = 0;
}

}  // namespace kavrin
