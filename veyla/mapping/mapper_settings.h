#pragma once
// MapperSettings: the mapping tool's operator settings, their file and the
// controls of its settings panel.
//
// File: "settings.json" in the persistent data folder, one JSON object
// written with indentation, keys in this order: "version" (1), "useGps",
// "captureRgb", "showPointClouds", "useServerLocalizer",
// "listOnlyNearbyMaps", "downsampleWhenLocalizing", "resolution",
// "localizer", "mapDetailLevel", "serverLocalizationWithIds",
// "preservePoses", "windowSize", "param1", "param2", "param3", "param4".
// It is rewritten whole after every change, after every load and after a
// reset.
//
// Loading (on the first frame): a file whose "version" is 0 (or missing:
// written before versions existed) keeps the current
// downsampleWhenLocalizing and localizer. Every value is shown in its
// control without notifying listeners, except the GPS toggle and the
// localizer dropdown, whose listeners run. A missing file logs
// "<reason>\nsettings.json file not found" and is written with the current
// values; a file that does not parse (or holds a member of the wrong type)
// is logged as an error and leaves both the settings and the file as they
// were.
//
// The text setters parse the whole text as a number (surrounding spaces
// allowed); anything else stores 0.
//
// Thread rule: main thread only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace engine {
class Dropdown;
class InputField;
class Toggle;
}  // namespace engine

namespace veyla {

class MapperSettings : public engine::Component {
  public:
    static constexpr std::int32_t kDownsamplePixels = 921600;
    static constexpr std::int32_t kFullPixels = 2147483647;

    // The controls (scene-wired; any may be missing).
    engine::Ref<engine::Toggle> gpsToggle, rgbToggle, pointCloudToggle, serverLocalizerToggle, nearbyMapsToggle,
        downsampleToggle, serverIdsToggle, preservePosesToggle;
    engine::Ref<engine::Dropdown> resolutionDropdown, localizerDropdown;
    engine::Ref<engine::InputField> detailLevelInput, windowSizeInput, param1Input, param2Input, param3Input,
        param4Input;

    bool useGps() const { return m_Values.useGps; }
    bool captureRgb() const { return m_Values.captureRgb; }
    bool showPointClouds() const { return m_Values.showPointClouds; }
    bool useServerLocalizer() const { return m_Values.useServerLocalizer; }
    bool listOnlyNearbyMaps() const { return m_Values.listOnlyNearbyMaps; }
    bool downsampleWhenLocalizing() const { return m_Values.downsampleWhenLocalizing; }
    std::int32_t resolution() const { return m_Values.resolution; }
    std::int32_t localizer() const { return m_Values.localizer; }
    std::int32_t mapDetailLevel() const { return m_Values.mapDetailLevel; }
    bool serverLocalizationWithIds() const { return m_Values.serverLocalizationWithIds; }
    bool preservePoses() const { return m_Values.preservePoses; }
    std::int32_t windowSize() const { return m_Values.windowSize; }
    std::int32_t param1() const { return m_Values.param1; }
    std::int32_t param2() const { return m_Values.param2; }
    float param3() const { return m_Values.param3; }
    float param4() const { return m_Values.param4; }

    void SetUseGPS(bool on);
    void SetCaptureRGB(bool on);
    void SetShowPointClouds(bool on);
    void SetUseServerLocalizer(bool on);
    void SetListOnlyNearbyMaps(bool on);
    // Also sets the library's "LocalizationMaxPixels" (921600 on, 2147483647 off).
    void SetDownsampleWhenLocalizing(bool on);
    void SetResolution(std::int32_t value);
    void SetLocalizer(std::int32_t value);
    void SetServerLocalizationWithIds(bool on);
    void SetPreservePoses(bool on);
    void SetMapDetailLevel(std::string_view text);
    void SetWindowSize(std::string_view text);
    void SetParam1(std::string_view text);
    void SetParam2(std::string_view text);
    void SetParam3(std::string_view text);
    void SetParam4(std::string_view text);

    // True when the file was read (or created because it was missing).
    bool LoadSettingsFromPrefs();
    bool SaveSettingsToPrefs();
    void ResetDeveloperSettings();

    std::filesystem::path path() const;
    static constexpr const char* m_Filename = "settings.json";

    // The text setters' parse rules.
    static std::int32_t ParseInt(std::string_view text);
    static float ParseFloat(std::string_view text);

    void Awake() override;
    void Start() override;

  private:
    void ShowAll(bool notifyGpsAndLocalizer);

    // The settings, as one value so that a load can fill a copy first.
    struct Values {
        bool useGps = true;
        bool captureRgb = false;
        bool showPointClouds = true;
        bool useServerLocalizer = false;
        bool listOnlyNearbyMaps = false;
        bool downsampleWhenLocalizing = false;
        std::int32_t resolution = 0;
        std::int32_t localizer = 1;
        std::int32_t mapDetailLevel = 1024;
        bool serverLocalizationWithIds = true;
        bool preservePoses = false;
        std::int32_t windowSize = 0;
        std::int32_t param1 = 0;
        std::int32_t param2 = 12;
        float param3 = 0;
        float param4 = 2;
    };
    Values m_Values;
};

}  // namespace veyla
