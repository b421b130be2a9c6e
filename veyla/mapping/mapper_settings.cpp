/*
 * Keeps one set of values in step in three places: memory, the panel's controls and a JSON file. A
 * setter changes one member of m_Values and then rewrites the whole file. A load goes the other
 * way: the text is checked into a copy, which replaces m_Values only after every member has
 * passed, and is then shown in the controls and written back. Awake has to come before Start,
 * since it fills the localizer dropdown with the options that the load selects from. Missing
 * controls are skipped.
 */
#include "veyla/mapping/mapper_settings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/toggle.h"
#include "platform/files/atomic_write.h"
#include "platform/files/bounded_json.h"
#include "platform/poseplugin/core.h"

namespace veyla {

namespace {

using OJson = nlohmann::ordered_json;

// Returns a view into the caller's text, so it lives no longer than that text. The casts matter:
// isspace is undefined for a negative char, which a byte of UTF-8 text can be.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A float as JSON writes it: its shortest decimal form.
double Shortest(float f) {
    // Goes through text because a direct widening shows the float's rounding error: 0.1f would
    // become 0.10000000149011612, while "0.1" read back as a double is written as 0.1. A float's
    // shortest form fits well within 32 characters, so the result codes are not checked.
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
    double out = 0;
    std::from_chars(buffer, r.ptr, out);
    return out;
}

// Same shortest form as Shortest, for the input fields: 2.0f gives "2" and 0.5f gives "0.5".
std::string FloatText(float f) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
    return std::string(buffer, r.ptr);
}

// With notify the toggle's listeners run, and those may call back into the setters of this class.
// Without it only the picture changes.
void Show(const engine::Ref<engine::Toggle>& t, bool on, bool notify) {
    if (!t) return;
    if (notify) {
        t->SetIsOn(on);
    } else {
        t->SetIsOnWithoutNotify(on);
    }
}

void Show(const engine::Ref<engine::InputField>& f, const std::string& text) {
    if (f) f->SetTextWithoutNotify(text);
}

// A member of the file, kept as it was when absent; a member of the wrong
// type fails the whole load.
template <typename T>
void Read(const OJson& j, const char* key, T& value) {
    const auto it = j.find(key);
    if (it == j.end()) return;
    // bool has to be tested first, because is_integral is true for bool as well and would then ask
    // for a number. Floats take any JSON number, so 2 is accepted for param4. The exceptions end
    // in the catch of LoadSettingsFromPrefs.
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) throw std::runtime_error(std::string("\"") + key + "\" is not a boolean");
    } else if constexpr (std::is_integral_v<T>) {
        if (!it->is_number_integer()) throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
    } else {
        if (!it->is_number()) throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    }
    value = it->get<T>();
}

}  // namespace

// from_chars takes no leading plus, so it is removed here. " +12 " gives 12. "12a" gives 0 because
// parsing stops before the end of the text, and "3000000000" gives 0 because it does not fit 32
// bits.
std::int32_t MapperSettings::ParseInt(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return 0;
    return value;
}

// Same rules as ParseInt, plus a finite check: from_chars also reads "inf" and "nan", which JSON
// has no way to write. "1e50" is out of a float's range and gives 0.
float MapperSettings::ParseFloat(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    float value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value)) return 0;
    return value;
}

std::filesystem::path MapperSettings::path() const {
    return std::filesystem::path(engine::Application::persistentDataPath()) / m_Filename;
}

// The options must exist before Start loads the file and selects one. The entries are matched by
// index, so the default of 1 selects "v1.11". No listener runs here, so nothing is saved yet.
void MapperSettings::Awake() {
    if (localizerDropdown) {
        localizerDropdown->ClearOptions();
        localizerDropdown->AddOptions(std::vector<std::string>{"v1.10", "v1.11"});
        localizerDropdown->SetValueWithoutNotify(m_Values.localizer);
    }
}

void MapperSettings::Start() { LoadSettingsFromPrefs(); }

// The pattern of all setters: store first, then save, since the save writes what m_Values holds.
// If the write fails, the error is logged and the new value stays in memory.
void MapperSettings::SetUseGPS(bool on) {
    m_Values.useGps = on;
    SaveSettingsToPrefs();
}
void MapperSettings::SetCaptureRGB(bool on) {
    m_Values.captureRgb = on;
    SaveSettingsToPrefs();
}
void MapperSettings::SetShowPointClouds(bool on) {
    m_Values.showPointClouds = on;
    SaveSettingsToPrefs();
}
void MapperSettings::SetUseServerLocalizer(bool on) {
    m_Values.useServerLocalizer = on;
    SaveSettingsToPrefs();
}
void MapperSettings::SetListOnlyNearbyMaps(bool on) {
    m_Values.listOnlyNearbyMaps = on;
    SaveSettingsToPrefs();
}
void MapperSettings::SetDownsampleWhenLocalizing(bool on) {
    m_Values.downsampleWhenLocalizing = on;
    // The library is told on each call, even when the value did not change.
    platform::poseplugin::Core::SetInteger("LocalizationMaxPixels", on ? kDownsamplePixels : kFullPixels);
    SaveSettingsToPrefs();
}
void MapperSettings::SetResolution(std::int32_t value) {
    m_Values.resolution = value;
    SaveSettingsToPrefs();
}
void MapperSettings::SetLocalizer(std::int32_t value) {
    m_Values.localizer = value;
    SaveSettingsToPrefs();
}
void MapperSettings::SetServerLocalizationWithIds(bool on) {
    m_Values.serverLocalizationWithIds = on;
    SaveSettingsToPrefs();
}
void MapperSettings::SetPreservePoses(bool on) {
    m_Values.preservePoses = on;
    SaveSettingsToPrefs();
}
void MapperSettings::SetMapDetailLevel(std::string_view text) {
    // An emptied field stores 0, as does text that is not a whole number.
    m_Values.mapDetailLevel = ParseInt(text);
    SaveSettingsToPrefs();
}
void MapperSettings::SetWindowSize(std::string_view text) {
    m_Values.windowSize = ParseInt(text);
    SaveSettingsToPrefs();
}
void MapperSettings::SetParam1(std::string_view text) {
    m_Values.param1 = ParseInt(text);
    SaveSettingsToPrefs();
}
void MapperSettings::SetParam2(std::string_view text) {
    m_Values.param2 = ParseInt(text);
    SaveSettingsToPrefs();
}
void MapperSettings::SetParam3(std::string_view text) {
    m_Values.param3 = ParseFloat(text);
    SaveSettingsToPrefs();
}
void MapperSettings::SetParam4(std::string_view text) {
    m_Values.param4 = ParseFloat(text);
    SaveSettingsToPrefs();
}

// An ordered_json object keeps the order of insertion, so the order of these assignments is the
// order of the keys in the file. A new setting needs a line here, one in the load and one in
// ShowAll.
bool MapperSettings::SaveSettingsToPrefs() {
    OJson j;
    j["version"] = 1;
    j["useGps"] = m_Values.useGps;
    j["captureRgb"] = m_Values.captureRgb;
    j["showPointClouds"] = m_Values.showPointClouds;
    j["useServerLocalizer"] = m_Values.useServerLocalizer;
    j["listOnlyNearbyMaps"] = m_Values.listOnlyNearbyMaps;
    j["downsampleWhenLocalizing"] = m_Values.downsampleWhenLocalizing;
    j["resolution"] = m_Values.resolution;
    j["localizer"] = m_Values.localizer;
    j["mapDetailLevel"] = m_Values.mapDetailLevel;
    j["serverLocalizationWithIds"] = m_Values.serverLocalizationWithIds;
    j["preservePoses"] = m_Values.preservePoses;
    j["windowSize"] = m_Values.windowSize;
    j["param1"] = m_Values.param1;
    j["param2"] = m_Values.param2;
    j["param3"] = Shortest(m_Values.param3);
    j["param4"] = Shortest(m_Values.param4);
    // The file is replaced in one piece, so a failed write does not leave half a JSON object for
    // the next load.
    const auto saved = platform::files::WriteFileAtomic(path(), j.dump(4) + "\n");
    if (!saved) {
        engine::Debug::LogError(saved.error());
        return false;
    }
    return true;
}

bool MapperSettings::LoadSettingsFromPrefs() {
    const std::filesystem::path file = path();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // The stream keeps no reason for the failure, so the message is built from the standard
        // "no such file" code.
        const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
        engine::Debug::Log("Could not find file '" + file.string() + "': " + missing.message() +
                           "\nsettings.json file not found");
        ShowAll(false);
        SaveSettingsToPrefs();
        return true;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        // Text over 64 KiB or nested deeper than 4 levels is refused. The parser reports by return
        // value, which is turned into an exception so that every failure takes the same catch.
        auto parsed = platform::files::ParseJson<OJson>(text, {.maxBytes = 64 * 1024, .maxDepth = 4});
        if (!parsed) throw std::runtime_error(parsed.error());
        const OJson& j = *parsed;
        if (!j.is_object()) throw std::runtime_error("settings.json is not a JSON object");

        // Read into a copy first, so that a bad member changes nothing.
        Values next = m_Values;
        // Stays 0 when the key is absent, which makes a file without a version the same as version
        // 0.
        std::int32_t version = 0;
        Read(j, "version", version);
        Read(j, "useGps", next.useGps);
        Read(j, "captureRgb", next.captureRgb);
        Read(j, "showPointClouds", next.showPointClouds);
        Read(j, "useServerLocalizer", next.useServerLocalizer);
        Read(j, "listOnlyNearbyMaps", next.listOnlyNearbyMaps);
        Read(j, "downsampleWhenLocalizing", next.downsampleWhenLocalizing);
        Read(j, "resolution", next.resolution);
        Read(j, "localizer", next.localizer);
        Read(j, "mapDetailLevel", next.mapDetailLevel);
        Read(j, "serverLocalizationWithIds", next.serverLocalizationWithIds);
        Read(j, "preservePoses", next.preservePoses);
        Read(j, "windowSize", next.windowSize);
        Read(j, "param1", next.param1);
        Read(j, "param2", next.param2);
        Read(j, "param3", next.param3);
        Read(j, "param4", next.param4);
        // Puts back the two values just read. For example, a file without a version that holds
        // "localizer": 0 leaves a current localizer of 1 as it is, while its other members are
        // taken over.
        if (version == 0) {
            next.downsampleWhenLocalizing = m_Values.downsampleWhenLocalizing;
            next.localizer = m_Values.localizer;
        }
        m_Values = next;
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
        return false;
    }
    // m_Values must be complete by now: the listeners that run here call setters, and each of
    // those saves all values. The save that follows also brings an old file up to version 1.
    ShowAll(true);
    SaveSettingsToPrefs();
    return true;
}

// Only the GPS toggle and the localizer dropdown can notify. Any other control that did so would
// save the file again during a load.
void MapperSettings::ShowAll(bool notifyGpsAndLocalizer) {
    Show(gpsToggle, m_Values.useGps, notifyGpsAndLocalizer);
    Show(rgbToggle, m_Values.captureRgb, false);
    Show(pointCloudToggle, m_Values.showPointClouds, false);
    Show(serverLocalizerToggle, m_Values.useServerLocalizer, false);
    Show(nearbyMapsToggle, m_Values.listOnlyNearbyMaps, false);
    Show(downsampleToggle, m_Values.downsampleWhenLocalizing, false);
    Show(serverIdsToggle, m_Values.serverLocalizationWithIds, false);
    Show(preservePosesToggle, m_Values.preservePoses, false);
    if (resolutionDropdown) resolutionDropdown->SetValueWithoutNotify(m_Values.resolution);
    if (localizerDropdown) {
        if (notifyGpsAndLocalizer) {
            localizerDropdown->SetValue(m_Values.localizer);
        } else {
            localizerDropdown->SetValueWithoutNotify(m_Values.localizer);
        }
    }
    Show(detailLevelInput, std::to_string(m_Values.mapDetailLevel));
    Show(windowSizeInput, std::to_string(m_Values.windowSize));
    Show(param1Input, std::to_string(m_Values.param1));
    Show(param2Input, std::to_string(m_Values.param2));
    Show(param3Input, FloatText(m_Values.param3));
    Show(param4Input, FloatText(m_Values.param4));
}

// Writes the same numbers as the defaults of Values, so a changed default has to be changed in
// both places. GPS, colour capture, point clouds, server localizer, preserve poses and window size
// keep their current values.
void MapperSettings::ResetDeveloperSettings() {
    m_Values.resolution = 0;
    m_Values.localizer = 1;
    m_Values.mapDetailLevel = 1024;
    m_Values.serverLocalizationWithIds = true;
    m_Values.listOnlyNearbyMaps = false;
    m_Values.downsampleWhenLocalizing = false;
    m_Values.param1 = 0;
    m_Values.param2 = 12;
    m_Values.param3 = 0;
    m_Values.param4 = 2;
    ShowAll(false);
    SaveSettingsToPrefs();
}

}  // namespace veyla
