// The sharer's outgoing video: one 720 × 1280 frame read from the render
// target and sent as the RTC client and the relay engine do, against
// libjpeg-turbo encoding the same frame alone, in the same run; and the time
// from a push to the viewer's display over a relay on loopback.
//
//   BM_BareEncode       baseline: tjCompress2 of the 720 × 1280 BGRA frame
//                       (quality 70, 4:2:0, the flags and the kept output
//                       buffer the engine uses)
//   BM_SharePipeline    what a shared frame costs end to end on the sharer:
//                       the client's grab (make the render target current,
//                       read it into the 32-bit BGRA buffer texture, apply),
//                       the push's copy of those bytes into a buffer the
//                       encoder is done with (CopyPushedPicture, as
//                       PushVideoFrame does), then the encoder's scaling for
//                       the configuration (720 × 1280: none) and encode at
//                       the same quality. Every iteration also times the bare
//                       encode of the same frame, so the ratio compares the
//                       two under the same conditions (clock, caches, load)
//   BM_Grab, BM_PushCopy  the two steps in front of the encoder alone
//   BM_PushToDisplay    a relay in this process and two relay engines: one
//                       push, until the viewer's video surface shows that
//                       frame (copy, encode, send, relay, receive, decode,
//                       texture); no frame recorder attached
//
// Counters: ms_per_frame and fps; on the pipeline bare_encode_ms and
// ratio_to_bare_encode (pipeline time over the interleaved bare encodes); on
// the loopback case latency_ms. The goal is a pipeline within 1.3 × the bare
// encode.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <algorithm>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/time.h"
#include "platform/rtc/channel_token.h"
#include "platform/rtc/frame_encoder.h"
#include "platform/rtc/relay_rtc_engine.h"
#include "platform/rtc/video_surface.h"
#include "servers/rtc-relay/relay_server.h"

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;
constexpr int kQuality = 70;

void ResetEngine() {
    engine::Engine::Get().SetClock(std::make_unique<engine::ManualClock>());
    engine::Engine::Get().Reset();
    engine::Debug::RemoveAllSinks();
}

// A camera-like picture: gradients with sensor noise.
std::shared_ptr<engine::RenderTexture> RenderedTarget() {
    auto target = engine::RenderTexture::Create(kWidth, kHeight, 16);
    std::mt19937 rng(11);
    uint32_t* px = target->colorBuffer();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int n = static_cast<int>(rng() & 15);
            const engine::Color32 c(static_cast<uint8_t>(std::min(255, x * 230 / kWidth + n)),
                                    static_cast<uint8_t>(std::min(255, y * 200 / kHeight + n)),
                                    static_cast<uint8_t>(std::min(255, 60 + ((x ^ y) & 63) + n)), 255);
            px[static_cast<size_t>(y) * kWidth + x] = engine::PackColor32(c);
        }
    }
    return target;
}

// The capture of the RTC client: render target → BGRA buffer texture, whose
// raw bytes are pushed.
const std::vector<uint8_t>& Grab(const std::shared_ptr<engine::RenderTexture>& target, engine::Texture2D& buffer) {
    engine::RenderTexture::SetActive(target);
    buffer.ReadPixels(engine::Rect(0, 0, kWidth, kHeight), 0, 0);
    buffer.Apply();
    engine::RenderTexture::SetActive(nullptr);
    return buffer.GetRawTextureData();
}

// The frame the client's push routine describes for those bytes.
platform::rtc::ExternalVideoFrame PushedFrame(const std::vector<uint8_t>& bytes) {
    platform::rtc::ExternalVideoFrame frame;
    frame.format = platform::rtc::VideoPixelFormat::BGRA;
    frame.buffer = bytes.data();
    frame.bufferSize = bytes.size();
    frame.stride = kWidth;
    frame.height = kHeight;
    return frame;
}

// libjpeg-turbo alone, as the engine calls it: a kept output buffer of the
// worst-case size.
class BareEncoder {
public:
    BareEncoder() : m_handle(tjInitCompress()), m_capacity(tjBufSize(kWidth, kHeight, TJSAMP_420)) {
        m_out = tjAlloc(static_cast<int>(m_capacity));
    }
    ~BareEncoder() {
        tjFree(m_out);
        tjDestroy(m_handle);
    }
    BareEncoder(const BareEncoder&) = delete;
    BareEncoder& operator=(const BareEncoder&) = delete;
    bool ok() const { return m_handle && m_out; }
    // The JPEG size, 0 on failure.
    size_t Encode(const std::vector<uint8_t>& frame) {
        unsigned char* out = m_out;
        unsigned long size = m_capacity;
        if (tjCompress2(m_handle, frame.data(), kWidth, kWidth * 4, kHeight, TJPF_BGRA, &out, &size, TJSAMP_420,
                        kQuality, TJFLAG_BOTTOMUP | TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0) {
            return 0;
        }
        return size;
    }

private:
    tjhandle m_handle;
    unsigned long m_capacity;
    unsigned char* m_out = nullptr;
};

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

platform::rtc::VideoEncoderConfiguration Standard() {
    platform::rtc::VideoEncoderConfiguration config;
    config.width = kWidth;
    config.height = kHeight;
    config.frameRate = 30;
    config.bitrate = 1710;
    return config;
}

template <typename F>
double MsPerIteration(benchmark::State& state, F&& body) {
    const auto start = std::chrono::steady_clock::now();
    int64_t iterations = 0;
    for (auto _ : state) {
        body();
        ++iterations;
    }
    return iterations > 0 ? MsSince(start) / static_cast<double>(iterations) : 0.0;
}

void SetRateCounters(benchmark::State& state, double ms) {
    state.counters["ms_per_frame"] = ms;
    state.counters["fps"] = ms > 0 ? 1000.0 / ms : 0;
}

void BM_BareEncode(benchmark::State& state) {
    ResetEngine();
    auto target = RenderedTarget();
    engine::Texture2D buffer(kWidth, kHeight, engine::TextureFormat::BGRA32);
    const std::vector<uint8_t> frame = Grab(target, buffer);
    BareEncoder bare;
    if (!bare.ok()) {
        state.SkipWithError("no JPEG compressor");
        return;
    }
    size_t bytes = 0;
    const double ms = MsPerIteration(state, [&] {
        bytes = bare.Encode(frame);
        benchmark::ClobberMemory();
    });
    SetRateCounters(state, ms);
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
    engine::Engine::Get().Reset();
}

void BM_SharePipeline(benchmark::State& state) {
    ResetEngine();
    auto target = RenderedTarget();
    engine::Texture2D buffer(kWidth, kHeight, engine::TextureFormat::BGRA32);
    platform::rtc::FrameEncoder encoder;
    const platform::rtc::VideoEncoderConfiguration config = Standard();
    platform::rtc::SourcePicture picture;
    // The bare encode's own copy of the frame, as BM_BareEncode has it.
    const std::vector<uint8_t> frame = Grab(target, buffer);
    BareEncoder bare;
    if (!bare.ok()) {
        state.SkipWithError("no JPEG compressor");
        return;
    }
    size_t bytes = 0;
    double pipelineMs = 0, bareMs = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<uint8_t>& grabbed = Grab(target, buffer);
        platform::rtc::CopyPushedPicture(PushedFrame(grabbed), picture);
        encoder.SetQuality(kQuality);
        auto encoded = encoder.Encode(picture, config);
        benchmark::ClobberMemory();
        const double ms = MsSince(start);
        if (!encoded) {
            state.SkipWithError(encoded.error().c_str());
            break;
        }
        bytes = encoded->jpeg.size();
        const auto bareStart = std::chrono::steady_clock::now();
        const size_t bareBytes = bare.Encode(frame);
        benchmark::ClobberMemory();
        bareMs += MsSince(bareStart);
        if (bareBytes != bytes) {
            state.SkipWithError("the pipeline's picture differs from the bare encode's");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        pipelineMs += ms;
        ++frames;
    }
    if (frames > 0) {
        SetRateCounters(state, pipelineMs / static_cast<double>(frames));
        state.counters["bare_encode_ms"] = bareMs / static_cast<double>(frames);
        state.counters["ratio_to_bare_encode"] = bareMs > 0 ? pipelineMs / bareMs : 0;
        state.counters["jpeg_bytes"] = static_cast<double>(bytes);
    }
    engine::Engine::Get().Reset();
}

void BM_Grab(benchmark::State& state) {
    ResetEngine();
    auto target = RenderedTarget();
    engine::Texture2D buffer(kWidth, kHeight, engine::TextureFormat::BGRA32);
    const double ms = MsPerIteration(state, [&] {
        benchmark::DoNotOptimize(Grab(target, buffer).data());
        benchmark::ClobberMemory();
    });
    SetRateCounters(state, ms);
    engine::Engine::Get().Reset();
}

void BM_PushCopy(benchmark::State& state) {
    ResetEngine();
    auto target = RenderedTarget();
    engine::Texture2D buffer(kWidth, kHeight, engine::TextureFormat::BGRA32);
    const std::vector<uint8_t> frame = Grab(target, buffer);
    platform::rtc::SourcePicture picture;
    const double ms = MsPerIteration(state, [&] {
        platform::rtc::CopyPushedPicture(PushedFrame(frame), picture);
        benchmark::ClobberMemory();
    });
    SetRateCounters(state, ms);
    engine::Engine::Get().Reset();
}

void BM_PushToDisplay(benchmark::State& state) {
    ResetEngine();
    servers::rtc_relay::RelaySettings relaySettings;
    relaySettings.appId = "bench";
    relaySettings.secret = "bench-secret";
    servers::rtc_relay::RelayServer relay(relaySettings, [](const std::string&) {});
    if (!relay.Start()) {
        state.SkipWithError("the relay did not start");
        return;
    }
    platform::rtc::RelayEngineSettings settings;
    settings.port = relay.port();
    auto sharer = std::make_shared<platform::rtc::RelayRtcEngine>("bench", settings);
    auto viewer = std::make_shared<platform::rtc::RelayRtcEngine>("bench", settings);
    platform::rtc::VideoEncoderConfiguration config = Standard();
    config.frameRate = 60;  // every push goes: the loop below runs frames as fast as it can
    sharer->EnableVideo();
    sharer->SetExternalVideoSource(true);
    sharer->SetVideoEncoderConfiguration(config);
    sharer->MuteAllRemoteVideoStreams(true);
    viewer->EnableVideo();
    viewer->JoinChannel(platform::rtc::MakeChannelToken("bench-secret", "B1", 2), "B1", "", 2);
    sharer->JoinChannel(platform::rtc::MakeChannelToken("bench-secret", "B1", 1), "B1", "", 1);

    platform::rtc::RtcEngine::SetFactory([viewer](const std::string&) { return viewer; });
    platform::rtc::RtcEngine::GetOrCreate("bench");
    auto* surface = engine::GameObject::Create("mainImage")->AddComponent<platform::rtc::VideoSurface>();
    surface->SetFramesPerSecond(60);
    surface->Bind(1);

    auto target = RenderedTarget();
    engine::Texture2D buffer(kWidth, kHeight, engine::TextureFormat::BGRA32);
    const std::vector<uint8_t> frame = Grab(target, buffer);
    platform::rtc::ExternalVideoFrame push = PushedFrame(frame);

    // Wait until both are in and the viewer knows the sharer sends video.
    const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((sharer->connectionState() != platform::rtc::ConnectionState::Connected ||
            viewer->connectionState() != platform::rtc::ConnectionState::Connected) &&
           std::chrono::steady_clock::now() < ready) {
        engine::Engine::Get().Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 20; ++i) {
        engine::Engine::Get().Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    int64_t timestamp = 0;
    double totalMs = 0;
    int64_t shown = 0;
    for (auto _ : state) {
        ++timestamp;
        const auto start = std::chrono::steady_clock::now();
        engine::Engine::Get().Frame();  // a frame between pushes, as in the app
        push.timestamp = timestamp;
        if (sharer->PushVideoFrame(push) != platform::rtc::kOk) {
            state.SkipWithError("the sharer could not push");
            break;
        }
        const auto deadline = start + std::chrono::seconds(5);
        while (surface->shownTimestamp() != timestamp && std::chrono::steady_clock::now() < deadline) {
            engine::Engine::Get().Frame();
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (surface->shownTimestamp() != timestamp) {
            state.SkipWithError("a frame did not arrive");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        ++shown;
    }
    if (shown > 0) {
        state.counters["latency_ms"] = totalMs / static_cast<double>(shown);
        state.counters["fps"] = 1000.0 * static_cast<double>(shown) / totalMs;
    }
    surface = nullptr;
    sharer.reset();
    viewer.reset();
    engine::Engine::Get().Reset();
    relay.Stop();
}

}  // namespace

BENCHMARK(BM_BareEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharePipeline)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Grab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushToDisplay)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

BENCHMARK_MAIN();
