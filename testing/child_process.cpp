/*
 * Runs a program with its output sent to a file and collects its exit code. Start forks and
 * executes; Wait reaps the child and keeps the code in m_exit. From then on no signal is sent,
 * since the system may give the process id to another process. The destructor ends a child that is
 * still running.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/sanitizer_time.h"

extern char** environ;

namespace testing_support {

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_exit) {
        Terminate();
        // A child that ignores SIGTERM for this long is killed; the second Wait reaps it so that
        // no zombie stays behind.
        if (!Wait(std::chrono::seconds(5))) {
            Kill();
            Wait(std::chrono::seconds(5));
        }
    }
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& outputFile,
                         const std::vector<std::string>& env) {
    m_output = outputFile;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    for (const auto& e : env) envStrings.push_back(e);
    // Built before the fork, as the child must not allocate. The pointers stay valid because
    // envStrings grows no further.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_error = "cannot open " + outputFile + ": " + std::strerror(errno);
        return false;
    }
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, in which case no death signal would
        // come; a changed parent id reveals that.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(fd);
    m_pid = pid;
    m_exit.reset();
    return true;
}

// The zero wait polls once, and also reaps a child that has ended.
bool ChildProcess::IsRunning() { return m_pid > 0 && !Wait(std::chrono::milliseconds(0)); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_exit) return m_exit;
    if (m_pid <= 0) return std::nullopt;
    auto end = std::chrono::steady_clock::now() + SanitizerTime(timeout);
    while (true) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // Death by a signal follows the shell's convention: SIGKILL, number 9, gives 137.
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exit;
        }
        if (r < 0) return std::nullopt;
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::Terminate() {
    if (m_pid > 0 && !m_exit) ::kill(m_pid, SIGTERM);
}

void ChildProcess::Kill() {
    if (m_pid > 0 && !m_exit) ::kill(m_pid, SIGKILL);
}

std::string ChildProcess::Output() const {
    std::ifstream in(m_output, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ExecutableDir() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

}  // namespace testing_support
