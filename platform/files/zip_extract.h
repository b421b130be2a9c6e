#pragma once
// Safe extraction of a zip archive into a folder.
//
// Entry names come from outside, so every entry is checked before anything is
// written: "\" is taken as a separator; absolute names (leading "/" or a drive
// letter), ".." components and symbolic-link entries are refused, and so is an
// archive whose declared sizes add up to more than it may expand to: at most
// maxTotalBytes, and at most maxRatio bytes per byte of the zip file (a zip
// bomb packs a gigabyte of zeros into a megabyte). While writing,
// every folder below the target is opened without following symbolic links,
// so an entry can never land outside the target through a link that was
// already there; the bytes actually written are held to the same bound, so
// sizes that lie in the archive's directory gain nothing.
// Errors name the entry and the reason: `zip entry "../x": ...`.
//
// Entries are extracted in archive order; entries whose name is empty (or
// only "." components) are skipped; names ending in "/" become folders.
// Existing files of the same name are replaced. When extraction fails after
// the checks, the target may hold the entries written so far; callers that
// need all-or-nothing extract into a fresh folder and rename it.
//
// Thread rule: safe from any thread for distinct archives and targets.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files/result.h"
#include "platform/files/zip_reader.h"

namespace platform::files {

struct ExtractOptions {
    // Upper bound of the bytes the archive may expand to.
    std::uint64_t maxTotalBytes = std::uint64_t{2} << 30;
    // Upper bound of the bytes it may expand to per byte of the zip file
    // (0: none); archives that expand to at most ratioFloorBytes are not held
    // to it, so small packages of text stay fine.
    double maxRatio = 100;
    std::uint64_t ratioFloorBytes = std::uint64_t{1} << 20;
    // Called after each entry with the bytes written so far and the declared
    // total, on the extracting thread.
    std::function<void(std::uint64_t written, std::uint64_t total)> onProgress;
    // Checked between chunks; when set, extraction stops with an error.
    const std::atomic<bool>* stop = nullptr;
};

struct ExtractSummary {
    std::uint64_t files = 0;
    std::uint64_t directories = 0;
    std::uint64_t bytes = 0;
};

// The relative path an entry name stands for: "\" turned into "/", empty and
// "." components dropped, joined with "/". An empty result means the entry
// names nothing. Fails with the reason for an absolute name or "..".
Result<std::string> SafeEntryPath(std::string_view entryName);

// The most bytes an archive of `zipBytes` may expand to under `options`.
std::uint64_t ExpansionLimit(std::uint64_t zipBytes, const ExtractOptions& options);

// Creates `target` (and its parents) when missing.
Result<ExtractSummary> ExtractZip(const ZipReader& reader, const std::filesystem::path& target,
                                  const ExtractOptions& options = {});
Result<ExtractSummary> ExtractZip(const std::filesystem::path& zipPath, const std::filesystem::path& target,
                                  const ExtractOptions& options = {});

}  // namespace platform::files
