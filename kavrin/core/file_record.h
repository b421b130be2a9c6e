#pragma once
// The file library's records: ShareResource (one entry of the channel
// status "resources"), FileType with its extension table, and File (one
// library entry, local or shared by another member).
//
// Thread rule: plain values; no shared state.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kavrin/core/json_fields.h"

namespace kavrin {

struct ShareResource {
    std::string url;       // server path, passed to Api::Download
    std::string nickName;  // the uploader's
    uint32_t uploader = 0;
    std::string fileName;
    KAVRIN_JSON_FIELDS(ShareResource, url, nickName, uploader, fileName)
};

enum class FileType {
    None = 0,
    Image = 1,
    Video = 2,
    Word = 3,
    Excel = 4,
    PPT = 5,
    PDF = 6,
    Model = 7,  // no extension maps to it
    File = 8,
    RAR = 9,
};

// By the lower-cased extension of `name` (".JPG" is an image); None for
// anything not in the table.
FileType FileTypeOf(std::string_view name);

struct File {
    std::string id;  // name without extension
    uint32_t uploaderId = 0;
    std::string comeFrom;  // the uploader's nick name, or "截屏"
    int64_t time = 0;      // milliseconds since 1970-01-01 00:00 local time
    std::string name;      // with extension
    FileType type = FileType::None;
    std::string url;  // empty for local files
    bool isDownload = false;
    std::string savePath;

    File() = default;
    // A shared file still to download; name and id come from the save path.
    File(uint32_t uploader, std::string origin, std::string url, int64_t time, std::string savePath);
    // A file already on the device (a screenshot): downloaded.
    File(uint32_t uploader, std::string origin, std::string localPath, int64_t time);

    // Newest first.
    bool operator<(const File& other) const { return time > other.time; }

    // The "datas.json" entry: {"id", "name", "type", "comeFrom", "uploaderId"}.
    nlohmann::ordered_json Record() const;

    // Takes name, id and type from a (new) local path.
    void SetPath(std::string path);
};

}  // namespace kavrin
