// Answers of the shop server as the patch chain reads them (the result code
// of every answer, the resource names answer, the package records answer
// and the names it keeps), and "ResourceInfo.txt", the installed records
// file read back on the next start. The first byte picks the reading.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/file_names.h"
#include "veyla/patch/data_manage.h"
#include "veyla/patch/patch_manager.h"
#include "veyla/patch/resource_records.h"
#include "veyla/shop/shop_records.h"

namespace {

using RecordList = std::vector<veyla::ResourceInfo>;

void ReadRecords(const std::string& text) {
    auto answer = veyla::json::ParseRecord<veyla::Baseclass<RecordList>>(text);
    if (!answer) return;
    for (const veyla::ResourceInfo& record : answer->data) {
        if (!platform::files::ConfineName("", record.name)) continue;
        (void)veyla::json::ToText(record);
    }
}

void ReadAnswer(const std::string& text) {
    auto code = veyla::ResultCodeText(text);
    if (!code || *code != "200") return;
    if (auto names = veyla::json::ParseRecord<veyla::Baseclass<veyla::AllResourceName>>(text)) {
        veyla::ResourceNames request;
        for (const std::string& name : names->data.resourceNameList) {
            request.names.push_back(veyla::ToLower(name) + ".zip");
        }
        (void)veyla::json::ToText(request);
    }
    ReadRecords(text);
}

void ReadInfoFile(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orvel_fuzz_ResourceInfo_" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto line = veyla::PatchManager::ReadOutTxt(file.string());
    if (!line) std::abort();  // the file is there and readable
    ReadRecords(*line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        ReadAnswer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        ReadInfoFile(data + 1, size - 1);
    }
    return 0;
}
