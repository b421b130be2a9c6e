/*
 * Keeps a library row's texts, icon and loading mark in step with its entry. SetFile stores a copy
 * of the entry and a weak hold on the library. Update and the tap handler then look up the live
 * entry through Find, and fall back to the copy when it or the library is gone. The download flag
 * is read live this way, while the caption's time and origin come from the copy.
 */
#include "kavrin/ui/file_list.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/core/utils.h"
#include "kavrin/ui/icons.h"
#include "platform/engine/game_object.h"

namespace kavrin {

std::string FileList::Title(int64_t time, int64_t now, const std::string& origin) {
    // Whole minutes, with a floor of 1 for fresh or future times: a gap of 150000 gives 2, one of
    // 30000 gives 0 and so 1.
    const int64_t minutes = std::max<int64_t>(1, (now - time) / 60000);
    return fmt::format("{0}分钟前  来自{1}", minutes, origin);
}

std::string FileList::IconPath(FileType type) {
    switch (type) {
        case FileType::Image: return "UI/files/图片";
        case FileType::Word: return "UI/files/word";
        case FileType::Excel: return "UI/files/excel";
        case FileType::Video: return "UI/files/视频";
        default: return "UI/files/未知";
    }
}

std::string FileList::ClickBanner(bool downloaded, bool meeting) {
    return std::string(downloaded ? "" : "下载中，") + "请" + (meeting ? "会议" : "演示") + "结束后在\"资料库\"中查看!";
}

void FileList::SetFile(std::shared_ptr<ResourceManager> library, const File& file) {
    m_library = library;
    m_url = file.url;
    m_savePath = file.savePath;
    m_file = file;
    if (fileName) fileName->SetText(file.name);
    if (icon) {
        SetIcon(icon.get(), IconPath(file.type));
        if (icon->sprite()) icon->SetNativeSize();
    }
    Update();
}

const File* FileList::Find() const {
    auto library = m_library.lock();
    if (!library) return nullptr;
    for (const File& f : library->Resources()) {
        // An entry with a url is matched by url alone. Without one the save path decides, among
        // entries that have no url either.
        if (m_url.empty() ? f.url.empty() && f.savePath == m_savePath : f.url == m_url) return &f;
    }
    return nullptr;
}

void FileList::Update() {
    const File* file = Find();
    const bool downloaded = file ? file->isDownload : m_file.isDownload;
    if (loading) loading->SetActive(!downloaded);
    if (title) title->SetText(Title(m_file.time, Utils::ToLong(std::chrono::system_clock::now()), m_file.comeFrom));
}

void FileList::ShowResouceClick() {
    const File* file = Find();
    const bool downloaded = file ? file->isDownload : m_file.isDownload;
    LogMessageMananger::ShowMessage(ClickBanner(downloaded, ChannelManager::PlayModel == PlayModel::Meeting));
}

}  // namespace kavrin
