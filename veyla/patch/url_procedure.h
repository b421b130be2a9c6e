#pragma once
// UrlProcedure (ResourceInfoProcess): asks the shop server for the records
// of the named packages (the body the names step left on the manager) and
// decides what to download.
//
// The answer's records are compared with the installed packages (the last
// line of "ResourceInfo.txt" in the install folder) and the downloaded ones
// (PatchManager::CompareSignature). Records whose package name is not a
// plain file name are refused with an error in the log and ignored: the name
// becomes a path in the download and install folders. When anything
// differs the chain goes on with the downloads, otherwise straight to the
// unzip step, which installs what is already downloaded and finishes.
//
// Thread rule: main thread only.

#include <string>

#include "veyla/patch/base_procedure.h"

namespace veyla {

class UrlProcedure : public BaseProcedure {
public:
    explicit UrlProcedure(PatchManager& manager);

    // The records request body.
    std::string strJsonWeb;

    std::string GetUrl() const override;
    PatchProcess GetType() const override { return PatchProcess::ResourceInfoProcess; }
    void OnInitialize() override;
    std::optional<platform::net::HttpRequest> CreateWebRequest() override;
    void OnResponseSuccess(const std::string& text) override;
};

// The records answer handling shared with the region step: registers the
// installed and new records, computes the manager's differRes and moves the
// chain on (to `whenDiffering` when anything differs, else to the unzip
// step). Throws when the answer or "ResourceInfo.txt" cannot be read.
void ApplyResourceRecords(PatchManager& manager, const std::string& text, PatchProcess whenDiffering);

}  // namespace veyla
