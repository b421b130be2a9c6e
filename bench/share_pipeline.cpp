// The sharer's outgoing video: one 720 × 1280 frame read from the render
// target and sent as the relay engine does, against libjpeg-turbo encoding
// the same frame alone, in the same run; and the time from a push to the
// viewer's display over a relay on loopback.
//
//   BM_BareEncode       baseline: tjCompress2 of the 720 × 1280 BGRA frame
//                       (quality 70, 4:2:0, the flags the engine uses)
//   BM_SharePipeline    what a shared frame costs end to end on the sharer:
//                       read the render target into the 32-bit BGRA buffer
//                       texture and apply it (the capture), copy its bytes as
//                       the push does (into a buffer the encoder is done
//                       with), then scale for the encoder configuration
//                       (720 × 1280: no scaling) and encode at the same
//                       quality
//   BM_PushToDisplay    a relay in this process and two relay engines: one
//                       push, until the viewer's video surface shows that
//                       frame (encode, send, relay, receive, decode, texture);
//                       no frame recorder attached
//
// Counters: ms_per_frame and fps; on the pipeline ratio_to_bare_encode (the
// baseline measured just before in the same process); on the loopback case
// latency_ms. The goal is a pipeline within 1.3 × the bare encode.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstring>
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

double g_bareMs = 0;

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
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return iterations > 0 ? ms / static_cast<double>(iterations) : 0.0;
}

void BM_BareEncode(benchmark::State& state) {
    ResetEngine();
    auto target = RenderedTarget();
    engine::Texture2D buffer(kWidth, kHeight, engine::TextureFormat::BGRA32);
    const std::vector<uint8_t> frame = Grab(target, buffer);
    tjhandle handle = tjInitCompress();
    size_t bytes = 0;
    g_bareMs = MsPerIteration(state, [&] {
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(handle, frame.data(), kWidth, kWidth * 4, kHeight, TJPF_BGRA, &out, &size, TJSAMP_420, kQuality,
                    TJFLAG_BOTTOMUP | TJFLAG_FASTDCT);
        bytes = size;
        tjFree(out);
        benchmark::ClobberMemory();
    });
    tjDestroy(handle);
    state.counters["ms_per_frame"] = g_bareMs;
    state.counters["fps"] = g_bareMs > 0 ? 1000.0 / g_bareMs : 0;
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
    engine::Engine::Get().Reset();
}

void BM_SharePipeline(benchmark::State& state) {
    ResetEngine();
    auto target = RenderedTarget();
    engine::Texture2D buffer(kWidth, kHeight, engine::TextureFormat::BGRA32);
    platform::rtc::FrameEncoder encoder;
    const platform::rtc::VideoEncoderConfiguration config = Standard();
    size_t bytes = 0;
    platform::rtc::SourcePicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.format = platform::rtc::VideoPixelFormat::BGRA;
    const double ms = MsPerIteration(state, [&] {
        const std::vector<uint8_t>& grabbed = Grab(target, buffer);
        // The push copies the caller's bytes for the encoder thread, into a
        // buffer the encoder is done with.
        picture.pixels.resize(grabbed.size());
        std::memcpy(picture.pixels.data(), grabbed.data(), grabbed.size());
        encoder.SetQuality(kQuality);
        auto encoded = encoder.Encode(picture, config);
        bytes = encoded ? encoded->jpeg.size() : 0;
        benchmark::ClobberMemory();
    });
    state.counters["ms_per_frame"] = ms;
    state.counters["fps"] = ms > 0 ? 1000.0 / ms : 0;
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
    if (g_bareMs > 0) state.counters["ratio_to_bare_encode"] = ms / g_bareMs;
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
    platform::rtc::ExternalVideoFrame push;
    push.buffer = frame.data();
    push.bufferSize = frame.size();
    push.stride = kWidth;
    push.height = kHeight;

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
BENCHMARK(BM_SharePipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushToDisplay)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

BENCHMARK_MAIN();
