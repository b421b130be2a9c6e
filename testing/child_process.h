#pragma once
// ChildProcess: runs a program of ours (a server, an app) for an end-to-end
// test, with its output going to a file the test can read.
//
// The child dies with the test process (parent-death signal), so a failed
// test never leaves servers running. Terminate sends SIGTERM, as an operator
// would; the destructor terminates a child still running and reaps it.
//
// Thread rule: one thread at a time.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `argv[0]` with the arguments; stdout and stderr both go to
    // `outputFile`. `env` entries ("NAME=value") are added to the test's own
    // environment. Returns false (with errno text in error()) when it cannot
    // start.
    bool Start(const std::vector<std::string>& argv, const std::string& outputFile,
               const std::vector<std::string>& env = {});

    bool IsRunning();
    // Waits up to `timeout` for the exit; the exit code (128 + signal when it
    // was killed by one), or nothing when it is still running.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    void Terminate();
    void Kill();

    pid_t pid() const { return m_pid; }
    const std::string& error() const { return m_error; }
    // Everything the child wrote so far.
    std::string Output() const;

private:
    pid_t m_pid = -1;
    std::optional<int> m_exit;
    std::string m_output;
    std::string m_error;
};

// The folder of the running test binary (programs of the build are found
// relative to it).
std::string ExecutableDir();

}  // namespace testing_support
