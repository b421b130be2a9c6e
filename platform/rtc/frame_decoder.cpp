/*
 * Reads the JPEG header first, checks the size it states, and only then allocates and decompresses
 * into a frame of four bytes per pixel. One TurboJPEG handle is made in the constructor, used by
 * each Decode call and destroyed with the object. If it could not be made, construction still
 * succeeds and Decode reports the error.
 */
#include "platform/rtc/frame_decoder.h"

#include <turbojpeg.h>

namespace platform::rtc {

FrameDecoder::FrameDecoder() : m_handle(tjInitDecompress()) {}

FrameDecoder::~FrameDecoder() {
    if (m_handle) tjDestroy(static_cast<tjhandle>(m_handle));
}

files::Result<VideoFrame> FrameDecoder::Decode(const uint8_t* jpeg, size_t size, VideoPixelFormat format) {
    if (!m_handle) return files::Fail("the JPEG decompressor could not be made");
    if (!jpeg || size == 0) return files::Fail("empty picture");
    auto handle = static_cast<tjhandle>(m_handle);
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colorspace) != 0) {
        return files::Fail(std::string("not a JPEG picture: ") + tjGetErrorStr2(handle));
    }
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        return files::Fail("picture size out of range");
    }
    VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.format = format;
    frame.pixels.resize(static_cast<size_t>(width) * height * 4);
    const int pixelFormat = format == VideoPixelFormat::BGRA ? TJPF_BGRA : TJPF_RGBA;
    // TJFLAG_BOTTOMUP stores the JPEG's top row last. A nonzero return without TJERR_FATAL is only
    // a warning, so the picture is kept.
    if (tjDecompress2(handle, jpeg, static_cast<unsigned long>(size), frame.pixels.data(), width, width * 4, height,
                      pixelFormat, TJFLAG_BOTTOMUP | TJFLAG_FASTDCT) != 0 &&
        tjGetErrorCode(handle) == TJERR_FATAL) {
        return files::Fail(std::string("JPEG decoding failed: ") + tjGetErrorStr2(handle));
    }
    return frame;
}

}  // namespace platform::rtc
