/*
 * Manages a mosquitto process through its whole life: configuration, launch, readiness check,
 * shutdown and cleanup. The first Start calls Prepare, which makes the folder, picks the port and
 * writes the configuration; it then forks the broker and polls the port until it answers. Stop
 * signals the process and reaps it, and m_pid is positive just while a child is still to be
 * reaped. Output from the password tool and from every broker run is appended to one log, which
 * the failure messages quote.
 */
#include "testing/net/mosquitto_broker.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "testing/net/free_port.h"
#include "testing/net/test_certificates.h"

namespace fixtures {

using platform::files::Fail;
using platform::files::Ok;
using platform::files::Status;

namespace {

constexpr const char* kBroker = "/usr/sbin/mosquitto";
constexpr const char* kPasswordTool = "/usr/bin/mosquitto_passwd";
constexpr auto kStartBound = std::chrono::seconds(10);
constexpr auto kStopBound = std::chrono::seconds(5);
constexpr auto kPollStep = std::chrono::milliseconds(5);

// Runs a program to completion with output appended to `log`; returns its
// exit status or -1.
int RunTool(const std::vector<std::string>& argv, const std::string& log) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (in >= 0) ::dup2(in, 0);
        // execv needs an array of pointers ended by a null; the strings themselves stay owned by
        // argv.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal handled by the test process can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool that could not be executed shows up as 127, from the child's _exit; one killed by a
    // signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

MosquittoBroker::MosquittoBroker(BrokerOptions options) : m_options(std::move(options)) {}

MosquittoBroker::~MosquittoBroker() {
    (void)Stop();
    // The folder name stays empty until Prepare has created one, so a broker that was never
    // started removes nothing.
    if (!m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

std::string MosquittoBroker::Log() const {
    // If the log cannot be opened, the result is an empty string.
    std::ifstream in(m_folder + "/broker.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Status MosquittoBroker::Prepare() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/orvel-broker-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return Fail(std::string("mkdtemp: ") + std::strerror(errno));
    m_folder = pattern;
    platform::files::Result<int> port = FreeLoopbackPort();
    if (!port) return Fail(port.error());
    m_port = *port;

    std::ostringstream config;
    // The broker drops root rights to its own user unless told otherwise,
    // and could then not read this private folder.
    if (::geteuid() == 0) config << "user root\n";
    config << "per_listener_settings false\n"
           << "persistence false\n"
           << "log_dest stderr\n"
           << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
           << "connection_messages true\n"
           << "listener " << m_port << " " << m_host << "\n";
    if (m_options.tls) {
        platform::files::Result<TestCertificate> cert = MakeTestCertificate(m_folder);
        if (!cert) return Fail(cert.error());
        // The certificate is self-signed, so the same file serves as authority and as server
        // certificate.
        m_tls = BrokerTls{cert->certFile, cert->certFile, cert->keyFile};
        config << "cafile " << m_tls.caFile << "\n"
               << "certfile " << m_tls.certFile << "\n"
               << "keyfile " << m_tls.keyFile << "\n";
    }
    if (m_options.users.empty()) {
        config << "allow_anonymous true\n";
    } else {
        const std::string passwords = m_folder + "/passwd";
        {
            // The inner block closes the stream, so the passwords are fully written before the
            // tool reads the file.
            std::ofstream out(passwords);
            for (const BrokerUser& user : m_options.users) out << user.name << ":" << user.password << "\n";
        }
        // Hash the plain file in place; keeps passwords off command lines.
        if (RunTool({kPasswordTool, "-U", passwords}, m_folder + "/broker.log") != 0) {
            return Fail("mosquitto_passwd failed: " + Log());
        }
        config << "allow_anonymous false\n"
               << "password_file " << passwords << "\n";
    }
    m_config = m_folder + "/mosquitto.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the broker is launched.
    std::ofstream(m_config) << config.str();
    return Ok();
}

Status MosquittoBroker::Start() {
    if (IsRunning()) return Ok();
    // An existing folder is reused, which is how a restart keeps its port, certificate and
    // password file.
    if (m_folder.empty()) {
        Status prepared = Prepare();
        if (!prepared) return prepared;
    }
    // Built before the fork, so that the child does not have to allocate memory for it.
    const std::string log = m_folder + "/broker.log";
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return Fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, its death signal would never come; a
        // changed parent id reveals that case and the child leaves.
        if (::getppid() != parent) ::_exit(1);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (in >= 0) ::dup2(in, 0);
        char* args[] = {const_cast<char*>(kBroker), const_cast<char*>("-c"), const_cast<char*>(m_config.c_str()),
                        nullptr};
        ::execv(kBroker, args);
        ::_exit(127);
    }
    m_pid = pid;

    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (LoopbackPortAccepts(m_port)) return Ok();
        int status = 0;
        // A match means the broker has exited and is now reaped. The pid is cleared because the
        // system may give it to another process, which a later Stop would then signal.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return Fail("mosquitto exited at start: " + Log());
        }
        std::this_thread::sleep_for(kPollStep);
    }
    (void)Stop();
    return Fail("mosquitto did not accept connections on port " + std::to_string(m_port) + ": " + Log());
}

Status MosquittoBroker::Stop() {
    // This tests only the stored pid, so a broker that exited by itself still goes through the
    // loop below and is reaped there.
    if (!IsRunning()) return Ok();
    // A SIGTERM that arrives while the broker is still starting up can be
    // lost, so it is sent again until the broker is gone.
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopBound;
    auto resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        // Any wait error except an interruption, such as no such child, also ends the loop, since
        // there is nothing left to wait for.
        if (done == m_pid || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= resend) {
            ::kill(m_pid, SIGTERM);
            resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        }
        // SIGKILL cannot be caught or ignored, so the wait that follows it may block without a
        // time limit.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            return Fail("mosquitto ignored SIGTERM and was killed");
        }
        std::this_thread::sleep_for(kPollStep);
    }
    m_pid = -1;
    return Ok();
}

Status MosquittoBroker::Restart() {
    // A broker that had to be killed counts as a failed stop, so no new one is started and the
    // caller sees the error.
    Status stopped = Stop();
    if (!stopped) return stopped;
    return Start();
}

}  // namespace fixtures
