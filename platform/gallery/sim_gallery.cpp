/*
 * Plays an image picker over a folder on disk. PickImage stores the caller's callback, which marks
 * the picker as open; Choose or Cancel later takes it out and calls it, with a file path or with
 * an empty string for no picture. A refused Choose keeps the callback, so another name can be
 * tried.
 */
#include "platform/gallery/sim_gallery.h"

#include <algorithm>
#include <cctype>

namespace platform::gallery {

std::shared_ptr<SimGallery> SimGallery::Install(std::filesystem::path folder) {
    auto gallery = std::make_shared<SimGallery>(std::move(folder));
    Gallery::Install(gallery);
    return gallery;
}

// The extension is lower-cased first, so "A.JPG" gives ".jpg" and passes.
bool SimGallery::IsPicture(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

std::vector<std::string> SimGallery::Pictures() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code passed, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec)) {
        if (entry.is_regular_file(ec) && IsPicture(entry.path())) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void SimGallery::PickImage(const std::string& mimeType, const std::string&, OnPicked onPicked) {
    // A request still waiting is answered first, so its caller is not left without a reply.
    if (m_pending) Cancel();
    m_mimeType = mimeType;
    m_pending = std::move(onPicked);
}

bool SimGallery::Choose(const std::string& name, std::string& error) {
    if (!m_pending) {
        error = "the gallery is not open";
        return false;
    }
    // A prefix test: "image/png" passes, "video/mp4" does not.
    if (m_mimeType.rfind("image/", 0) != 0) {
        error = "the gallery offers pictures only, not " + m_mimeType;
        return false;
    }
    const std::vector<std::string> pictures = Pictures();
    std::string chosen = name;
    if (chosen.empty()) {
        if (pictures.empty()) {
            error = "the gallery " + m_folder.string() + " holds no pictures";
            return false;
        }
        chosen = pictures.front();
    }
    // Only a picture of the folder itself: a name is never a path.
    if (std::find(pictures.begin(), pictures.end(), chosen) == pictures.end()) {
        error = "no picture " + chosen + " in the gallery " + m_folder.string();
        return false;
    }
    // Cleared before the call, so the callback finds the picker closed and may open it again.
    OnPicked done = std::move(m_pending);
    m_pending = nullptr;
    done((m_folder / chosen).string());
    return true;
}

bool SimGallery::Cancel() {
    if (!m_pending) return false;
    OnPicked done = std::move(m_pending);
    m_pending = nullptr;
    done(std::string());
    return true;
}

}  // namespace platform::gallery
