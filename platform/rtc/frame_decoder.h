#pragma once
// FrameDecoder: decodes the JPEG pictures the relay forwards into frames the
// engine can show.
//
// The picture on the wire is a normal JPEG (first row = top); the frame is in
// the engine's texture order (first row = bottom). Sizes beyond 4096 on a
// side are refused before anything is allocated, since the bytes come from
// another process.
//
// Thread rule: one thread at a time.

#include <cstddef>
#include <cstdint>

#include "platform/files/result.h"
#include "platform/rtc/rtc_types.h"

namespace platform::rtc {

class FrameDecoder {
public:
    FrameDecoder();
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // `format` is BGRA or RGBA.
    files::Result<VideoFrame> Decode(const uint8_t* jpeg, size_t size, VideoPixelFormat format);

private:
    void* m_handle = nullptr;
};

}  // namespace platform::rtc
