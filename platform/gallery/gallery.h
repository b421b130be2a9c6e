#pragma once
// Gallery: the device's picture gallery as a picker — the app asks for one
// picture of a MIME type, the person picks one on the picker's own screen or
// cancels, and the app gets the picked file's path (empty when cancelled).
//
// Gallery::Current() is the gallery in use: the one installed with Install
// (on this machine SimGallery, platform_gallery_sim: a folder of pictures),
// none when nothing is installed.
//
// The picker's screen is the person's side: isOpen, Choose and Cancel are
// what the person does there (scripted runs and tests call them).
//
// LoadImage reads a picture file as a texture with its longer side limited.
//
// Thread rule: main thread only; the completion runs on the main thread.

#include <functional>
#include <memory>
#include <string>

namespace engine {
class Texture2D;
}

namespace platform::gallery {

class Gallery {
public:
    // The picked file's full path, or empty when the person cancelled.
    using OnPicked = std::function<void(const std::string& path)>;

    virtual ~Gallery() = default;

    // Opens the picker for one file of `mimeType` ("image/*"). `onPicked`
    // runs once. A pick while the picker is open cancels the earlier one
    // first (its completion gets the empty path).
    virtual void PickImage(const std::string& mimeType, const std::string& title, OnPicked onPicked) = 0;

    // ---- the picker's screen ----
    virtual bool isOpen() const = 0;
    // Picks the picture of that file name (empty: the first in name order).
    // False, and the picker stays open, when it is not open or there is no
    // such picture.
    virtual bool Choose(const std::string& name, std::string& error) = 0;
    // False when the picker is not open.
    virtual bool Cancel() = 0;

    // ---- the gallery of this process ----
    static void Install(std::shared_ptr<Gallery> gallery);
    static std::shared_ptr<Gallery> Current();
};

// The picture at `path` decoded (JPEG or PNG) and scaled down, keeping its
// proportions, so that its longer side is at most `maxSize` pixels (no limit
// when maxSize <= 0). Null when the file cannot be read or decoded; `error`
// then says why.
std::shared_ptr<engine::Texture2D> LoadImage(const std::string& path, int maxSize, std::string& error);

}  // namespace platform::gallery
