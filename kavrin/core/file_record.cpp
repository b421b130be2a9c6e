/*
 * Derives a library entry's name, id and type from its local path and turns entries into JSON
 * records. Both constructors go through SetPath, which in turn uses FileTypeOf, so the three
 * derived fields stay in step with savePath.
 */
#include "kavrin/core/file_record.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <utility>

namespace kavrin {

FileType FileTypeOf(std::string_view name) {
    // Only the last dot counts: "a.tar.ZIP" yields ".ZIP". A name without an extension yields an
    // empty text and ends as None.
    std::string extension = std::filesystem::path(std::string(name)).extension().string();
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::array<std::pair<std::string_view, FileType>, 18> kTable = {{
        {".jpg", FileType::Image},  {".jpeg", FileType::Image}, {".png", FileType::Image},
        {".mp4", FileType::Video},  {".avi", FileType::Video},  {".wmv", FileType::Video},
        {".mov", FileType::Video},  {".doc", FileType::Word},   {".docx", FileType::Word},
        {".xlsx", FileType::Excel}, {".xls", FileType::Excel},  {".ppt", FileType::PPT},
        {".pptx", FileType::PPT},   {".pdf", FileType::PDF},    {".txt", FileType::File},
        {".csv", FileType::File},   {".zip", FileType::RAR},    {".rar", FileType::RAR},
    }};
    for (const auto& [ext, type] : kTable) {
        if (extension == ext) return type;
    }
    return FileType::None;
}

// isDownload keeps its default of false here.
File::File(uint32_t uploader, std::string origin, std::string url_, int64_t time_, std::string savePath_)
    : uploaderId(uploader), comeFrom(std::move(origin)), time(time_), url(std::move(url_)) {
    SetPath(std::move(savePath_));
}

File::File(uint32_t uploader, std::string origin, std::string localPath, int64_t time_)
    : uploaderId(uploader), comeFrom(std::move(origin)), time(time_), isDownload(true) {
    SetPath(std::move(localPath));
}

// "/a/plan.v2.PDF" gives the name "plan.v2.PDF", the id "plan.v2" and the type PDF.
void File::SetPath(std::string path) {
    savePath = std::move(path);
    const std::filesystem::path p(savePath);
    name = p.filename().string();
    id = p.stem().string();
    type = FileTypeOf(name);
}

// The ordered type keeps the keys in this sequence; time, url, savePath and isDownload are not
// written.
nlohmann::ordered_json File::Record() const {
    return {{"id", id}, {"name", name}, {"type", static_cast<int>(type)}, {"comeFrom", comeFrom},
            {"uploaderId", uploaderId}};
}

}  // namespace kavrin
