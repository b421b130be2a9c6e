/*
 * Holds the settings as one JSON object in memory, which Values() loads from disk on first access
 * and Write() saves as a whole. Getters, setters and deletions all go through Values(), so
 * whichever comes first triggers the load. The registered reset clears the memory copy but leaves
 * the file, and the next access reads it again.
 */
#include "platform/engine/player_prefs.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/file_io.h"
#include "platform/engine/statics.h"
#include "platform/files/atomic_write.h"

namespace engine {
namespace {

struct PrefsState {
    bool loaded = false;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
};

PrefsState& S() {
    static PrefsState s;
    return s;
}

const bool kRegistered = Statics::Register("engine.PlayerPrefs", [] {
    // Both fields must be reset together: with loaded still true, Values() would hand out the
    // empty object and the next setter would overwrite the file with it.
    S().loaded = false;
    S().values = nlohmann::ordered_json::object();
});

nlohmann::ordered_json& Values() {
    auto& s = S();
    if (!s.loaded) {
        // Set before the read, so a missing or unreadable file is tried once and not at every
        // access.
        s.loaded = true;
        if (auto text = io::ReadFile(PlayerPrefs::FilePath())) {
            // The last argument turns parse exceptions off: bad text gives a discarded value,
            // which is not an object. Valid JSON of another kind, such as an array, is refused by
            // the same test.
            auto parsed = nlohmann::ordered_json::parse(*text, nullptr, false);
            if (parsed.is_object()) {
                s.values = std::move(parsed);
            } else {
                Debug::LogWarning("Stored settings in " + PlayerPrefs::FilePath() +
                                  " are not readable and start empty");
            }
        }
    }
    return s.values;
}

void Write() {
    // The data folder may not exist yet (a first run, a new --data-dir).
    const std::filesystem::path file = PlayerPrefs::FilePath();
    // Taking an error code keeps create_directories from throwing.
    std::error_code made;
    std::filesystem::create_directories(file.parent_path(), made);
    auto written = platform::files::WriteFileAtomic(file.string(), Values().dump(2));
    if (!written) Debug::LogError("Stored settings not saved: " + written.error());
}

}  // namespace

std::string PlayerPrefs::FilePath() {
    return (std::filesystem::path(Application::persistentDataPath()) / "playerprefs.json").string();
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    auto& v = Values();
    auto it = v.find(key);
    // True for signed and unsigned numbers alike, which matters because the parser stores a
    // non-negative number such as 5 as unsigned.
    return (it != v.end() && it->is_number_integer()) ? it->get<int>() : defaultValue;
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
    auto& v = Values();
    auto it = v.find(key);
    // A value stored by SetInt gives the default here. A whole float still works after a reload,
    // since 2.0 is written with its decimal point.
    return (it != v.end() && it->is_number_float()) ? it->get<float>() : defaultValue;
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    auto& v = Values();
    auto it = v.find(key);
    return (it != v.end() && it->is_string()) ? it->get<std::string>() : defaultValue;
}

void PlayerPrefs::SetInt(const std::string& key, int value) {
    Values()[key] = value;
    Write();
}

void PlayerPrefs::SetFloat(const std::string& key, float value) {
    Values()[key] = static_cast<double>(value);
    Write();
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
    Values()[key] = value;
    Write();
}

bool PlayerPrefs::HasKey(const std::string& key) { return Values().contains(key); }

void PlayerPrefs::DeleteKey(const std::string& key) {
    // erase returns how many entries it removed, so an absent key causes no write.
    if (Values().erase(key) > 0) Write();
}

void PlayerPrefs::DeleteAll() {
    Values() = nlohmann::ordered_json::object();
    Write();
}

void PlayerPrefs::Save() { Write(); }

}  // namespace engine
