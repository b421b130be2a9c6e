#pragma once
// FileList: one row of the file library ("prefabs/FileList").
//
// It shows "{0}分钟前  来自{1}" (whole minutes since the entry was listed, at
// least 1, and its origin), the file name and the icon of its type
// ("UI/files/图片", "UI/files/word", "UI/files/excel", "UI/files/视频", else
// "UI/files/未知") at its native size; the loading mark is visible every frame
// while the entry is not downloaded. A tap shows the banner "下载中，" (only
// while not downloaded) + "请" + "会议" or "演示" + "结束后在\"资料库\"中查看!".
//
// Thread rule: main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "kavrin/core/resource_manager.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/text.h"

namespace kavrin {

class FileList : public engine::Component {
public:
    static constexpr const char* kTemplate = "prefabs/FileList";

    engine::Ref<engine::Text> title;
    engine::Ref<engine::Text> fileName;
    engine::Ref<engine::Image> icon;
    engine::Ref<engine::GameObject> loading;

    void SetFile(std::shared_ptr<ResourceManager> library, const File& file);
    void ShowResouceClick();

    static std::string Title(int64_t time, int64_t now, const std::string& origin);
    static std::string IconPath(FileType type);
    static std::string ClickBanner(bool downloaded, bool meeting);

protected:
    void Update() override;

private:
    const File* Find() const;

    std::weak_ptr<ResourceManager> m_library;
    std::string m_url;
    std::string m_savePath;
    File m_file;
};

}  // namespace kavrin
