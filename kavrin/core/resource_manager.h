#pragma once
// ResourceManager: a meeting's file library. It keeps the list of files
// (newest first), merges what the channel status lists, downloads the files
// of other members one at a time into the "Resources" folder and records each
// finished download in "datas.json" in the persistent data folder.
//
// Merge: an entry uploaded by the local user, or whose url is listed already,
// is skipped. A file name from the server is reduced to its last path
// component; a name that is empty after that ("", ".", "..", "a/") is refused
// with an error log and the entry is not added, so nothing is written under
// it.
//
// Download loop (a routine on the owner component, started by the first
// merge that adds a file): while a download runs it looks again every 5 s;
// otherwise it starts the first entry not yet downloaded and looks again 1 s
// later. A download streams into the cache folder under the entry's name; on
// success the file moves to a free name in "Resources" (a.jpg, a(1).jpg, ...),
// the banner "来自" + origin + "的文件下载成功" shows and the record joins
// "datas.json"; on failure the red banner "来自" + origin + "的文件下载失败"
// shows and no file is left behind. Either way the entry counts as ended and
// is not tried again.
//
// "datas.json" is a JSON array, rewritten whole (atomically) on each append.
// A file that cannot be read as an array is moved aside to
// "datas.json.unreadable" (or "datas.json(1).unreadable", ...) before the
// first append replaces it, so no record is lost without trace.
//
// Thread rule: main thread only; the streaming callbacks of a download run on
// the HTTP thread and touch only the download's own state. Ownership: held by
// ChannelStatus through a shared pointer; the loop holds it weakly, so it ends
// when the library goes.

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kavrin/core/file_record.h"
#include "kavrin/core/result.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/net/http_request.h"

namespace kavrin {

class ResourceManager : public std::enable_shared_from_this<ResourceManager> {
public:
    using Handler = std::function<void()>;

    static constexpr float kBusySeconds = 5.0f;
    static constexpr float kNextSeconds = 1.0f;
    static constexpr std::size_t kMaxResourcesJson = 1024 * 1024;

    // Reads "datas.json" of the persistent data folder.
    ResourceManager();

    // Where the download loop runs (the meeting's manager); without one the
    // loop runs on ChannelManager::Instance().
    void SetOwner(engine::Component* owner) { m_owner = engine::Ref<engine::Component>(owner); }

    void UpdateResources(const std::vector<ShareResource>& list);
    // The channel status "resources" as JSON text; an unreadable list is
    // logged and changes nothing.
    Status UpdateResourcesJson(std::string_view json);
    void AddFile(File file);
    void SaveDataBase(const nlohmann::ordered_json& entry);
    // A screenshot saved at `path`: a local entry from the local user with
    // the origin "截屏", recorded in "datas.json".
    void AddScreenshot(const std::string& path);
    static constexpr const char* kScreenshotOrigin = "截屏";

    const std::vector<File>& Resources() const { return m_resources; }
    int AddResourcesUpdated(Handler handler);
    void RemoveResourcesUpdated(int id);

    int64_t DownloadLength() const { return m_downloadLength->load(); }
    bool isDownloading() const { return m_isDownloading; }
    // The url of the entry being downloaded (empty when none).
    const std::string& currentDownloadingFile() const { return m_current; }
    const std::string& dataPath() const { return m_dataPath; }
    const nlohmann::ordered_json& savedFileList() const { return m_savedFileList; }

    // "来自" + origin + "的文件下载成功" / "的文件下载失败".
    static std::string SucceededBanner(const std::string& origin);
    static std::string FailedBanner(const std::string& origin);

private:
    struct Download;
    static engine::Routine DownloadLoop(std::weak_ptr<ResourceManager> self);
    void StartLoop();
    // Starts the first entry not downloaded yet; false when there is none.
    bool StartNext();
    void Finish(const std::shared_ptr<Download>& download, const platform::net::HttpResponse& response);
    File* FindByUrl(const std::string& url);
    void Raise();

    std::vector<File> m_resources;
    std::map<int, Handler> m_handlers;
    int m_nextHandler = 1;
    // Written by the HTTP thread; shared so a late callback never outlives it.
    std::shared_ptr<std::atomic<int64_t>> m_downloadLength = std::make_shared<std::atomic<int64_t>>(0);
    bool m_isDownloading = false;
    bool m_loopRunning = false;
    std::string m_current;
    std::string m_dataPath;
    nlohmann::ordered_json m_savedFileList = nlohmann::ordered_json::array();
    bool m_unreadable = false;
    engine::Ref<engine::Component> m_owner;
};

}  // namespace kavrin
