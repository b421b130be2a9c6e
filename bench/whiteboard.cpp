// Stroke latency on the whiteboard, in two real headless browsers with the
// meeting server's whiteboard rooms, against a bare evaluate round trip to
// one page, in the same run.
//
//   BM_WhiteboardStroke  each iteration draws one stroke on page A with
//                        pointer input (down, three moves, up) and waits for
//                        page B to show it: B is asked at once for a promise
//                        that resolves when its stroke count grows, so the
//                        time runs from A's input to B's canvas through the
//                        sync server (post, event stream) plus B's answer.
//                        Then a bare evaluate round trip to B ("1").
//
// Both phases alternate inside every iteration. Counters: stroke_ms and
// evaluate_ms (means), stroke_over_evaluate (their ratio).
// Skipped (an error) when no browser is installed.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/webview/web_engine.h"
#include "servers/meeting/whiteboard_rooms.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::webview::PointerKind;
using platform::webview::WebEngine;
using platform::webview::WebEngineEvent;

// Waits for the event of `kind` (and `requestId` for results); none after
// 30 s or on a page error.
std::optional<WebEngineEvent> WaitFor(WebEngine& engine, WebEngineEvent::Kind kind, int requestId = 0) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        for (WebEngineEvent& e : engine.TakeEvents()) {
            if (e.kind == WebEngineEvent::Kind::PageError) return std::nullopt;
            if (e.kind == kind && e.requestId == requestId) return std::move(e);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
}

std::optional<std::string> Evaluate(WebEngine& engine, const std::string& script, int& ids) {
    const int id = ++ids;
    engine.Evaluate(script, id);
    auto answer = WaitFor(engine, WebEngineEvent::Kind::Result, id);
    if (!answer || !answer->ok) return std::nullopt;
    return answer->text;
}

struct Board {
    std::unique_ptr<servers::meeting::WhiteboardRooms> rooms;
    std::unique_ptr<WebEngine> a, b;
    int ids = 0;
    std::string error;

    Board() {
        if (access("/usr/bin/chromium", X_OK) != 0) {
            error = "chromium is not installed";
            return;
        }
        rooms = std::make_unique<servers::meeting::WhiteboardRooms>(
            servers::meeting::WhiteboardSettings{.port = 0, .isLive = [](const std::string&) { return true; }},
            [](const std::string&) {});
        if (!rooms->Start()) {
            error = "cannot start the whiteboard rooms";
            return;
        }
        const std::string url = std::string("file://") + KAVRIN_WHITEBOARD_DIST + "/index.html?server=http%3A%2F%2F127.0.0.1%3A" +
                                std::to_string(rooms->port());
        platform::webview::BrowserOptions options{.width = 960, .height = 540};
        a = platform::webview::CreateChromiumEngine(options);
        b = platform::webview::CreateChromiumEngine(options);
        a->Navigate(url);
        b->Navigate(url);
        if (!WaitFor(*a, WebEngineEvent::Kind::PageFinished) || !WaitFor(*b, WebEngineEvent::Kind::PageFinished)) {
            error = "the pages did not load";
            return;
        }
        const char* channel = R"({"code":"B1","token":"","whiteBoradCode":"bench"})";
        Evaluate(*a, std::string(R"(join({"id":1,"joinNum":0,"nickName":"a"}, )") + channel + ")", ids);
        Evaluate(*b, std::string(R"(join({"id":2,"joinNum":1,"nickName":"b"}, )") + channel + ")", ids);
        for (WebEngine* page : {a.get(), b.get()}) {
            auto joined = Evaluate(*page, "new Promise(function(r){(function w(){if(whiteboard.state().historyReceived>0)r(1);else setTimeout(w,5);})();})", ids);
            if (!joined) error = "the pages did not join";
        }
    }
};

void BM_WhiteboardStroke(benchmark::State& state) {
    static Board board;
    if (!board.error.empty()) {
        state.SkipWithError(board.error.c_str());
        return;
    }
    double strokeSeconds = 0, evaluateSeconds = 0;
    int shown = 0, iterations = 0;
    for (auto _ : state) {
        if (shown >= 40) {
            // Keeps the canvas small: each stroke redraws every stroke.
            state.PauseTiming();
            Evaluate(*board.a, "whiteboard.press('clear')", board.ids);
            Evaluate(*board.b, "new Promise(function(r){(function w(){if(whiteboard.state().strokes.length===0)r(1);else setTimeout(w,5);})();})",
                     board.ids);
            shown = 0;
            state.ResumeTiming();
        }
        const double y = 60 + (shown % 20) * 20;
        const auto start = Clock::now();
        board.a->Pointer(PointerKind::Down, 100, y);
        for (int i = 1; i <= 3; ++i) board.a->Pointer(PointerKind::Move, 100 + 150 * i, y + 5 * i);
        board.a->Pointer(PointerKind::Up, 600, y + 20);
        auto seen = Evaluate(*board.b, "whiteboard.waitForStrokes(" + std::to_string(shown + 1) + ")", board.ids);
        const auto drawn = Clock::now();
        if (!seen) {
            state.SkipWithError("the stroke did not arrive");
            return;
        }
        shown = std::stoi(*seen);
        auto one = Evaluate(*board.b, "1", board.ids);
        const auto answered = Clock::now();
        if (!one) {
            state.SkipWithError("the evaluation failed");
            return;
        }
        strokeSeconds += std::chrono::duration<double>(drawn - start).count();
        evaluateSeconds += std::chrono::duration<double>(answered - drawn).count();
        ++iterations;
    }
    if (iterations == 0) return;
    state.counters["stroke_ms"] = 1000 * strokeSeconds / iterations;
    state.counters["evaluate_ms"] = 1000 * evaluateSeconds / iterations;
    state.counters["stroke_over_evaluate"] = strokeSeconds / evaluateSeconds;
}
BENCHMARK(BM_WhiteboardStroke)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
