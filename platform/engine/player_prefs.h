#pragma once
// PlayerPrefs: the app's stored key-value settings.
//
// One JSON object in "<persistent data>/playerprefs.json". Every change is
// written at once, atomically, so nothing is lost when the app is killed; the
// file is read on first use after start-up (or after a reset, which is how
// tests simulate a restart). A key holds one value of one type; reading it as
// another type gives the default.
//
// Thread rule: main thread only.

#include <string>

namespace engine {

class PlayerPrefs {
public:
    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Writes the file again (every setter already does).
    static void Save();
    static std::string FilePath();
};

}  // namespace engine
