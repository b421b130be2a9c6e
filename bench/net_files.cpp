// Hot paths of the platform file layer against the command-line tools that do
// the same job, in the same run:
//   - SHA-256 of a 64 MiB buffer versus `sha256sum` of the same bytes;
//   - extraction of a 64 MiB zip of 200 files versus `unzip -q`.
// Each benchmark reports ours_ms, tool_ms and ratio = ours / tool (the goal
// is a ratio of at most 1.1). The tools run as child processes on a file in
// a temporary folder; their time includes starting the process, as a user
// running them would see it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/digest.h"
#include "platform/files/zip_extract.h"

// Times two in-process file operations, hashing and zip extraction, against child processes given
// the same input. Both benchmarks take their input from one lazily built Workspace, whose folder
// also receives the outputs. A benchmark first checks that its tool is executable, then in each
// iteration times our call and the tool run one after the other and adds up the seconds of each.
// Our result is compared with the tool's before any figures are reported, and an error ends the
// benchmark through SkipWithError without counters.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 67108864 bytes. It must stay a multiple of 8, because the fill loop in Workspace writes eight
// bytes per step.
constexpr std::size_t kBufferBytes = std::size_t{64} << 20;
constexpr int kZipFiles = 200;
constexpr const char* kSha256sum = "/usr/bin/sha256sum";
constexpr const char* kUnzip = "/usr/bin/unzip";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs a tool with stdout sent to `output` (or /dev/null); returns its
// wall-clock time in seconds, or a negative value when it failed.
double RunTool(const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is opened in the child only, so this process keeps its own stdout. O_TRUNC
    // drops any output left by an earlier run.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which outlive the spawn. The cast is needed because
    // posix_spawn takes an array of non-const char pointers, ended by the null added below.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a full path. It returns an error
    // number instead of setting errno.
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = Seconds(Clock::now() - start);
    // A tool killed by a signal counts as failed, just like one with a nonzero exit status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The inputs, made once per run and removed at exit.
class Workspace {
public:
    // The first call builds the inputs. Both benchmarks call this before their loops, so that cost
    // stays out of the measured times.
    static Workspace& Get() {
        static Workspace workspace;
        return workspace;
    }

    const fs::path& folder() const { return m_folder; }
    const platform::files::Bytes& buffer() const { return m_buffer; }
    fs::path bufferFile() const { return m_folder / "buffer.bin"; }
    fs::path zipFile() const { return m_folder / "package.zip"; }

private:
    Workspace() {
        // A writable array, since mkdtemp replaces the X characters in place with the name it
        // created.
        char pattern[] = "/tmp/orvel-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;

        // The fixed seed gives the same bytes on every run. MakeZip goes on drawing from this
        // generator, so changing how the buffer is filled also changes the zip's contents.
        std::mt19937_64 rng(42);
        m_buffer.resize(kBufferBytes);
        for (std::size_t i = 0; i < m_buffer.size(); i += 8) {
            std::uint64_t v = rng();
            // Lowest byte first, whatever the host's byte order: v = 0x0102030405060708 puts 0x08
            // at i and 0x01 at i + 7.
            for (int b = 0; b < 8; ++b) m_buffer[i + b] = static_cast<std::uint8_t>(v >> (8 * b));
        }
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a tool reads it.
        std::ofstream(bufferFile(), std::ios::binary)
            .write(reinterpret_cast<const char*>(m_buffer.data()), static_cast<std::streamsize>(m_buffer.size()));
        MakeZip(rng);
    }

    ~Workspace() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    // 200 files of text-like content (compresses as real packages do), in
    // ten folders, 64 MiB in all.
    void MakeZip(std::mt19937_64& rng) {
        static const char* const kWords[] = {"anchor", "mesh ", "vertex", "shop ", "map ", "pose", "\n",
                                             "texture", "0.125 ", "waypoint", "content", "scene ", "{\"id\":",
                                             "1024,", "light", "normal "};
        std::vector<std::string> contents(kZipFiles);
        // 67108864 / 200 rounds down to 335544 bytes per file, so the files total 67108800 bytes,
        // 64 short of kBufferBytes.
        const std::size_t perFile = kBufferBytes / kZipFiles;
        for (std::string& text : contents) {
            // The longest word has 8 characters, so the text overshoots perFile by at most 7
            // before the resize trims it; the spare 16 avoid a reallocation.
            text.reserve(perFile + 16);
            while (text.size() < perFile) text += kWords[rng() % std::size(kWords)];
            text.resize(perFile);
        }
        int error = 0;
        zip_t* archive = zip_open(zipFile().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (archive == nullptr) throw std::runtime_error("cannot create the benchmark zip");
        for (int i = 0; i < kZipFiles; ++i) {
            // Starts a folder every 20 files: file 45 goes into folder2, and file 199 into
            // folder9.
            if (i % 20 == 0) zip_dir_add(archive, ("folder" + std::to_string(i / 20)).c_str(), 0);
            std::string name = "folder" + std::to_string(i / 20) + "/file" + std::to_string(i) + ".bin";
            // The final 0 leaves ownership with us: libzip neither copies nor frees the data. It
            // is read in zip_close, so contents must stay alive and unchanged until then.
            zip_source_t* source = zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
            if (source == nullptr || zip_file_add(archive, name.c_str(), source, 0) < 0) {
                throw std::runtime_error("cannot add to the benchmark zip");
            }
        }
        if (zip_close(archive) != 0) throw std::runtime_error("cannot write the benchmark zip");
    }

    fs::path m_folder;
    platform::files::Bytes m_buffer;
};

// Takes total seconds over all iterations. With 5 iterations, ours = 1.0 and tool = 0.8 give 200
// ms, 160 ms and a ratio of 1.25.
void ReportRatio(benchmark::State& state, double ours, double tool) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["tool_ms"] = tool / n * 1e3;
    state.counters["ratio"] = tool > 0 ? ours / tool : 0;
}

void BM_Sha256VersusSha256sum(benchmark::State& state) {
    Workspace& ws = Workspace::Get();
    if (access(kSha256sum, X_OK) != 0) {
        state.SkipWithError("sha256sum is not installed");
        return;
    }
    // Both must compute the same digest, or the comparison means nothing.
    const fs::path printed = ws.folder() / "sha256sum.txt";
    // sha256sum prints 64 hex digits before the file name, hence the substr. The tool reads the
    // file and we hash the memory, so a match also shows that the buffer was written intact.
    if (RunTool({kSha256sum, ws.bufferFile().string()}, printed.string()) < 0 ||
        ReadFile(printed).substr(0, 64) != platform::files::Sha256Hex(ws.buffer(), platform::files::HexCase::Lower)) {
        state.SkipWithError("sha256sum disagrees with our digest");
        return;
    }
    double ours = 0;
    double tool = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::string hex = platform::files::Sha256Hex(ws.buffer(), platform::files::HexCase::Lower);
        // Keeps the compiler from dropping the otherwise unused digest, and comes before the clock
        // is read so the work falls inside the interval.
        benchmark::DoNotOptimize(hex);
        const double elapsed = Seconds(Clock::now() - start);
        const double toolElapsed = RunTool({kSha256sum, ws.bufferFile().string()});
        if (toolElapsed < 0) {
            state.SkipWithError("sha256sum failed");
            return;
        }
        ours += elapsed;
        tool += toolElapsed;
        // Only our time becomes the benchmark's reported time; the tool's appears just in the
        // counters.
        state.SetIterationTime(elapsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
    ReportRatio(state, ours, tool);
}

void BM_ExtractVersusUnzip(benchmark::State& state) {
    Workspace& ws = Workspace::Get();
    if (access(kUnzip, X_OK) != 0) {
        state.SkipWithError("unzip is not installed");
        return;
    }
    const fs::path oursOut = ws.folder() / "ours";
    const fs::path toolOut = ws.folder() / "tool";
    double ours = 0;
    double tool = 0;
    bool checked = false;
    for (auto _ : state) {
        // Untimed: only the two extractions are measured.
        fs::remove_all(oursOut);
        fs::remove_all(toolOut);

        const auto start = Clock::now();
        platform::files::Result<platform::files::ExtractSummary> result = platform::files::ExtractZip(ws.zipFile(), oursOut);
        const double elapsed = Seconds(Clock::now() - start);
        // The zip also holds ten folder entries, which the expected count of 200 leaves out.
        if (!result || result->files != kZipFiles) {
            // Static, so the text behind c_str() outlives this return.
            static std::string message;
            message = result ? "wrong number of files extracted" : result.error();
            state.SkipWithError(message.c_str());
            return;
        }
        // -o makes unzip overwrite without asking, so it cannot stop at a prompt.
        const double toolElapsed = RunTool({kUnzip, "-q", "-o", ws.zipFile().string(), "-d", toolOut.string()});
        if (toolElapsed < 0) {
            state.SkipWithError("unzip failed");
            return;
        }
        if (!checked) {
            // The last entry added to the zip. It is compared in the first iteration only, after
            // both times have been taken.
            const fs::path sample = fs::path("folder9") / "file199.bin";
            if (ReadFile(oursOut / sample) != ReadFile(toolOut / sample)) {
                state.SkipWithError("extracted files differ from unzip's");
                return;
            }
            checked = true;
        }
        ours += elapsed;
        tool += toolElapsed;
        state.SetIterationTime(elapsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
    ReportRatio(state, ours, tool);
}

// The count is fixed because manual time covers only our part; each iteration also pays for a tool
// run that the library would not see when choosing a count itself.
BENCHMARK(BM_Sha256VersusSha256sum)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractVersusUnzip)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
