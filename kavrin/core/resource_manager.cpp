/*
 * Merges lists of shared files into one sorted collection, downloads them one at a time and
 * records the results in datas.json. UpdateResources adds new entries and starts DownloadLoop, a
 * coroutine that wakes at intervals and calls StartNext while no download runs. StartNext streams
 * into a temporary file in the cache; Finish moves that to its save path, writes the record and
 * clears m_isDownloading, which lets the loop go on. Changes to the collection are announced
 * through Raise. A shared_ptr must own the manager, since StartLoop and StartNext take
 * weak_from_this.
 */
#include "kavrin/core/resource_manager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kavrin/core/api.h"
#include "kavrin/core/channel_manager.h"
#include "kavrin/core/json_helper.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/core/utils.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/routine.h"
#include "platform/files/atomic_write.h"
#include "platform/files/bounded_json.h"
#include "platform/files/file_names.h"

namespace kavrin {
namespace fs = std::filesystem;

namespace {

// The last path component of a name from outside, or empty when that is no
// usable file name.
std::string PlainName(std::string_view name) {
    // Both separators count: "a/b\c.txt" gives "c.txt", and "dir/" gives an empty name, which
    // UpdateResources refuses.
    if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name == "." || name == ".." || name.find('\0') != std::string_view::npos) return {};
    return std::string(name);
}

int64_t NowMs() { return Utils::ToLong(std::chrono::system_clock::now()); }

}  // namespace

// One download's state, shared with the HTTP thread's callbacks.
struct ResourceManager::Download {
    std::string url;
    std::string origin;
    fs::path tempFile;
    std::mutex mutex;
    std::ofstream out;         // guarded by mutex
    bool writeFailed = false;  // guarded by mutex
};

ResourceManager::ResourceManager()
    : m_dataPath((fs::path(engine::Application::persistentDataPath()) / "datas.json").string()) {
    std::error_code ec;
    // No file yet is a normal first start, without a warning; only a file that exists but doesn't
    // parse to an array sets m_unreadable.
    if (!fs::exists(m_dataPath, ec)) return;
    std::ifstream in(m_dataPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = platform::files::ParseJson<nlohmann::ordered_json>(text.str(), {.maxBytes = 64 * 1024 * 1024});
    if (in.bad() || !parsed || !parsed->is_array()) {
        m_unreadable = true;
        engine::Debug::LogWarning("datas.json is unreadable; it is kept aside at the next record");
        return;
    }
    m_savedFileList = std::move(*parsed);
}

std::string ResourceManager::SucceededBanner(const std::string& origin) { return "来自" + origin + "的文件下载成功"; }
std::string ResourceManager::FailedBanner(const std::string& origin) { return "来自" + origin + "的文件下载失败"; }

Status ResourceManager::UpdateResourcesJson(std::string_view json) {
    // The size is checked before parsing, so an oversized list costs no parse.
    if (json.size() > kMaxResourcesJson) {
        engine::Debug::LogError("resources: the list is too long");
        return Fail("the resources list is too long");
    }
    Result<std::vector<ShareResource>> list = JsonHelper::FromJson<std::vector<ShareResource>>(json);
    if (!list) {
        engine::Debug::LogError("resources: " + list.error());
        return Fail(list.error());
    }
    UpdateResources(*list);
    return Ok();
}

void ResourceManager::UpdateResources(const std::vector<ShareResource>& list) {
    bool added = false;
    for (const ShareResource& entry : list) {
        // Own uploads and known urls are skipped. AddFile stores each entry at once, so a url
        // repeated within the same list is caught too.
        if (entry.uploader == ChannelManager::Me.id || FindByUrl(entry.url)) continue;
        const std::string name = PlainName(entry.fileName);
        if (name.empty()) {
            engine::Debug::LogError("文件名无效，不下载：" + entry.fileName);
            continue;
        }
        // The save path is chosen again when the file is in, since another
        // download may have taken the name meanwhile.
        std::string savePath = (fs::path(engine::Application::persistentDataPath()) / "Resources" / name).string();
        AddFile(File(entry.uploader, entry.nickName, entry.url, NowMs(), std::move(savePath)));
        added = true;
    }
    if (added && !m_isDownloading) StartLoop();
}

void ResourceManager::AddFile(File file) {
    m_resources.push_back(std::move(file));
    // Sorting moves elements, so a File pointer or iterator from before AddFile must not be used
    // after it. Entries that compare equal keep their order of arrival.
    std::stable_sort(m_resources.begin(), m_resources.end());
    Raise();
}

void ResourceManager::SaveDataBase(const nlohmann::ordered_json& entry) {
    if (m_unreadable) {
        // Kept aside under a free name rather than overwritten.
        const fs::path data(m_dataPath);
        auto aside = platform::files::FreeName(data.parent_path(), data.filename().string() + ".unreadable");
        std::error_code ec;
        if (aside) fs::rename(data, *aside, ec);
        // On failure m_unreadable stays set and the entry is dropped, so the old file is left
        // alone and the next record tries again.
        if (!aside || ec) {
            engine::Debug::LogError("datas.json could not be kept aside; the record is not saved");
            return;
        }
        m_unreadable = false;
    }
    m_savedFileList.push_back(entry);
    std::error_code ec;
    fs::create_directories(fs::path(m_dataPath).parent_path(), ec);
    Status written = platform::files::WriteFileAtomic(m_dataPath, m_savedFileList.dump(2));
    if (!written) engine::Debug::LogError("datas.json: " + written.error());
}

void ResourceManager::AddScreenshot(const std::string& path) {
    File file(ChannelManager::Me.id, kScreenshotOrigin, path, NowMs());
    nlohmann::ordered_json record = file.Record();
    AddFile(std::move(file));
    SaveDataBase(record);
}

int ResourceManager::AddResourcesUpdated(Handler handler) {
    const int id = m_nextHandler++;
    m_handlers.emplace(id, std::move(handler));
    return id;
}

void ResourceManager::RemoveResourcesUpdated(int id) { m_handlers.erase(id); }

void ResourceManager::Raise() {
    // A handler may add or remove handlers.
    std::vector<Handler> handlers;
    // Since copies are called, a handler removed during this pass may still run once more.
    for (auto& [id, h] : m_handlers) handlers.push_back(h);
    for (auto& h : handlers) h();
}

File* ResourceManager::FindByUrl(const std::string& url) {
    for (File& f : m_resources) {
        if (!f.url.empty() && f.url == url) return &f;
    }
    return nullptr;
}

void ResourceManager::StartLoop() {
    if (m_loopRunning) return;
    engine::Component* owner = m_owner ? m_owner.get() : ChannelManager::Instance();
    if (!owner) {
        engine::Debug::LogError("资料库：没有会议，不能下载");
        return;
    }
    m_loopRunning = true;
    owner->StartCoroutine(DownloadLoop(weak_from_this()));
}

engine::Routine ResourceManager::DownloadLoop(std::weak_ptr<ResourceManager> weak) {
    while (true) {
        float seconds = kNextSeconds;
        {
            // self lives only inside this block. Were it held across the co_await, the sleeping
            // coroutine would keep the manager alive and the exit below could never be taken.
            std::shared_ptr<ResourceManager> self = weak.lock();
            if (!self) co_return;
            if (self->m_isDownloading) {
                seconds = kBusySeconds;
            } else {
                // With nothing left to fetch, StartNext returns false and the loop keeps polling,
                // so files added later need no restart.
                self->StartNext();
            }
        }
        auto wait = engine::WaitForSeconds{seconds};
        co_await wait;
    }
}

bool ResourceManager::StartNext() {
    // isDownload means the attempt is over, not that it succeeded: Finish sets it on failure too,
    // so a failed file isn't tried again.
    auto next = std::find_if(m_resources.begin(), m_resources.end(), [](const File& f) { return !f.isDownload; });
    if (next == m_resources.end()) return false;

    auto download = std::make_shared<Download>();
    download->url = next->url;
    download->origin = next->comeFrom;
    const fs::path cache(engine::Application::temporaryCachePath());
    std::error_code ec;
    fs::create_directories(cache, ec);
    auto temp = platform::files::ConfineName(cache, next->name);
    if (!temp) {
        // Names were made plain at the merge; this only guards the invariant.
        engine::Debug::LogError("资料库：" + temp.error());
        // Without this mark the same entry would be chosen again on each pass.
        next->isDownload = true;
        LogMessageMananger::ShowError(FailedBanner(next->comeFrom));
        return true;
    }
    download->tempFile = *temp;
    download->out.open(download->tempFile, std::ios::binary | std::ios::trunc);
    // The request still goes out; the fragment callback then refuses data, and Finish reports the
    // failure.
    if (!download->out) download->writeFailed = true;

    m_isDownloading = true;
    m_current = next->url;
    m_downloadLength->store(0);
    std::weak_ptr<ResourceManager> weak = weak_from_this();
    // The header callback holds the counter itself, so it can store the length even if the manager
    // is gone.
    std::shared_ptr<std::atomic<int64_t>> length = m_downloadLength;
    Api::Download(
        next->url, ChannelManager::Me.token,
        [length](const platform::net::HttpResponse& head) {
            int64_t total = -1;
            if (auto range = head.Header("content-range")) {
                // "bytes 0-99/100": the length after the slash.
                auto slash = range->find('/');
                if (slash != std::string_view::npos) {
                    try {
                        total = std::stoll(std::string(range->substr(slash + 1)));
                    } catch (...) {
                        total = -1;
                    }
                }
            }
            if (total < 0) {
                if (auto value = head.Header("content-length")) {
                    try {
                        size_t used = 0;
                        const std::string text(*value);
                        int64_t parsed = std::stoll(text, &used);
                        // stoll accepts a number with a tail, so "100abc" would pass as 100
                        // without this check.
                        if (used == text.size()) total = parsed;
                    } catch (...) {
                    }
                }
            }
            if (total >= 0) length->store(total);
        },
        {},
        [download](platform::files::ByteView fragment) {
            std::lock_guard lock(download->mutex);
            // After one failed write nothing more is written, since a file with a gap would be
            // worthless.
            if (download->writeFailed) return false;
            download->out.write(reinterpret_cast<const char*>(fragment.data()),
                                static_cast<std::streamsize>(fragment.size()));
            if (!download->out) download->writeFailed = true;
            return !download->writeFailed;
        },
        [weak, download](const platform::net::HttpResponse& response) {
            if (auto self = weak.lock()) self->Finish(download, response);
        });
    return true;
}

void ResourceManager::Finish(const std::shared_ptr<Download>& download, const platform::net::HttpResponse& response) {
    bool writeFailed = false;
    {
        std::lock_guard lock(download->mutex);
        download->out.close();
        // close flushes what is still buffered, so a full disk may show only now; fail is
        // therefore read after it.
        writeFailed = download->writeFailed || download->out.fail();
    }
    // Looked up again by url, because the list may have grown and been sorted during the download.
    File* file = FindByUrl(download->url);
    bool saved = false;
    if (file) {
        file->isDownload = true;
        if (response.IsSuccess() && !writeFailed) {
            Result<std::string> path = Utils::GetSavePath(file->name);
            std::error_code ec;
            if (path) {
                fs::rename(download->tempFile, *path, ec);
                if (ec) {
                    // The cache may be on another file system.
                    ec.clear();
                    // copy_file without options fails when the target exists, so it never
                    // overwrites.
                    fs::copy_file(download->tempFile, *path, ec);
                }
            }
            if (path && !ec) {
                file->SetPath(*path);
                saved = true;
            } else {
                engine::Debug::LogError("资料库：" + (path ? ec.message() : path.error()));
            }
        } else {
            engine::Debug::LogError("资料库：" + download->url + " " +
                                    (response.HasResponse() ? std::to_string(response.statusCode) : response.error));
        }
    }
    if (saved) {
        LogMessageMananger::ShowMessage(SucceededBanner(download->origin));
        // saved is only set inside the branch where file was found, so file isn't null here.
        SaveDataBase(file->Record());
    } else {
        LogMessageMananger::ShowError(FailedBanner(download->origin));
    }
    std::error_code ec;
    // After a rename nothing is left to remove and ec absorbs that; after a copy or a failure this
    // deletes the temporary file.
    fs::remove(download->tempFile, ec);
    // Cleared before Raise, so handlers already see the manager idle; the loop picks the next file
    // when it wakes.
    m_isDownloading = false;
    m_current.clear();
    Raise();
}

}  // namespace kavrin
