#pragma once
// SimGallery: the gallery of this machine, a folder of pictures (the JPEG
// and PNG files directly in it). The picker's screen is played by scripts and
// tests: Choose names a file of the folder (a plain file name: paths that
// leave the folder are refused), Cancel closes the picker without a picture.
//
// Thread rule: as Gallery.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gallery/gallery.h"

namespace platform::gallery {

class SimGallery : public Gallery {
public:
    explicit SimGallery(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    // Installs a gallery on `folder` as the gallery of this process.
    static std::shared_ptr<SimGallery> Install(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return m_folder; }
    // The pictures the picker offers, by file name in name order.
    std::vector<std::string> Pictures() const;

    void PickImage(const std::string& mimeType, const std::string& title, OnPicked onPicked) override;
    bool isOpen() const override { return static_cast<bool>(m_pending); }
    bool Choose(const std::string& name, std::string& error) override;
    bool Cancel() override;

private:
    static bool IsPicture(const std::filesystem::path& file);

    std::filesystem::path m_folder;
    OnPicked m_pending;
    std::string m_mimeType;
};

}  // namespace platform::gallery
