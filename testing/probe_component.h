#pragma once
// ProbeComponent: records every engine call it receives, for lifecycle tests.
//
// Each call appends "<object name>.<Hook>" to a shared journal, so several
// probes show the engine's order across objects. A test may attach an action
// to a hook (run after recording) to provoke changes from inside it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"

namespace testing_support {

using Journal = std::vector<std::string>;

class ProbeComponent : public engine::Component {
public:
    explicit ProbeComponent(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}

    void On(const std::string& hook, std::function<void()> action) { m_actions[hook] = std::move(action); }

    void Awake() override { Record("Awake"); }
    void OnEnable() override { Record("OnEnable"); }
    void Start() override { Record("Start"); }
    void FixedUpdate() override { Record("FixedUpdate"); }
    void Update() override { Record("Update"); }
    void LateUpdate() override { Record("LateUpdate"); }
    void OnDisable() override { Record("OnDisable"); }
    void OnDestroy() override { Record("OnDestroy"); }
    void OnApplicationPause(bool paused) override {
        Record(paused ? "OnApplicationPause(true)" : "OnApplicationPause(false)");
    }
    void OnApplicationFocus(bool focused) override {
        Record(focused ? "OnApplicationFocus(true)" : "OnApplicationFocus(false)");
    }
    void OnApplicationQuit() override { Record("OnApplicationQuit"); }

private:
    void Record(const std::string& hook) {
        m_journal->push_back(name() + "." + hook);
        auto it = m_actions.find(hook);
        if (it != m_actions.end()) {
            auto action = it->second;
            action();
        }
    }

    std::shared_ptr<Journal> m_journal;
    std::map<std::string, std::function<void()>> m_actions;
};

}  // namespace testing_support
