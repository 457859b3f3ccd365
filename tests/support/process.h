#pragma once

// Runs the built marvolen-cli as a real process, so that exit statuses, signals, standard streams
// and the kernel's write failures are those a person would meet. A hang is left to the test
// runner's timeout: nothing here waits for a time.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mv::test {

struct ProcessOptions {
    std::string stdoutPath;        // when set, standard output goes to this file instead of a pipe
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; SIGXFSZ is ignored so writes fail with EFBIG
    // Ctrl+C at the n-th cancel poll of each part of the calculation (0: never). The program's
    // worker waits at that poll until the signal has been handled (MARVOLEN_INTERRUPT_GATE).
    int interruptAtPoll = 0;
    int pressesAtPoll = 1;          // Ctrl+C presses sent there, each once the one before was taken
    bool interruptIgnored = false;  // start the program with SIGINT ignored, as a background job is
};

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number when a signal ended it
    bool signalled = false;
    std::string out;  // standard output when it went to a pipe
    std::string err;
    std::vector<int> interruptedParts;  // the part (1 or 2) of each Ctrl+C sent
    int polls = 0;                      // cancel polls the worker reported
};

namespace process_detail {

[[noreturn]] inline void childFails(const char* what) {
    const std::string text = std::string("process helper: ") + what + ": " + std::strerror(errno) + "\n";
    (void)!::write(STDERR_FILENO, text.data(), text.size());
    _exit(127);
}

}  // namespace process_detail

inline ProcessResult runProcess(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
    using process_detail::childFails;
    ProcessResult result;
    // Standard output, standard error, and the gate: the worker reports where it waits and reads
    // the answer that lets it go on.
    int outPipe[2], errPipe[2], gate[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return result;
    const bool gated = options.interruptAtPoll > 0;
    if (gated && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) return result;

    std::vector<std::string> argvText{MARVOLEN_CLI};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!options.stdoutPath.empty()) {
            const int fd = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) childFails("stdout");
        } else if (::dup2(outPipe[1], STDOUT_FILENO) < 0) {
            childFails("stdout pipe");
        }
        if (::dup2(errPipe[1], STDERR_FILENO) < 0) childFails("stderr pipe");
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull < 0 || ::dup2(devNull, STDIN_FILENO) < 0) childFails("stdin");
        if (gated) {
            // dup2 clears close-on-exec on the copy the program inherits (a copy onto itself does not).
            if (gate[1] == 3 ? ::fcntl(3, F_SETFD, 0) < 0 : ::dup2(gate[1], 3) < 0) childFails("gate");
            ::setenv("MARVOLEN_INTERRUPT_GATE", "3", 1);
        } else {
            ::unsetenv("MARVOLEN_INTERRUPT_GATE");
        }
        ::signal(SIGINT, options.interruptIgnored ? SIG_IGN : SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        if (options.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) childFails("setrlimit");
        }
        ::execv(argv[0], argv.data());
        childFails("execv");
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (gated) ::close(gate[1]);
    if (pid < 0) {
        for (int fd : {outPipe[0], errPipe[0], gate[0]})
            if (fd >= 0) ::close(fd);
        return result;
    }

    // Each report is "<thread id> <part>\n". The first report of a part at or past the chosen poll
    // gets Ctrl+C, sent to the waiting thread itself: its handler has then run before the answer
    // lets the poll read the cancel byte.
    int pollsInPart = 0, part = 1;
    std::string reports;
    // The program may have ended meanwhile: no SIGPIPE for the test.
    auto answer = [&](char c) { (void)!::send(gate[0], &c, 1, MSG_NOSIGNAL); };
    // The program's count of SIGINTs taken, asked until it reaches presses (or the program ends).
    auto awaitTaken = [&](int presses) {
        for (;;) {
            answer('q');
            std::string line;
            char c = 0;
            while (::read(gate[0], &c, 1) == 1 && c != '\n') line += c;
            int taken = 0;
            if (std::sscanf(line.c_str(), "taken %d", &taken) != 1 || taken >= presses) return;
        }
    };
    auto onReport = [&](const std::string& line) {
        long tid = 0;
        int reportedPart = 0;
        if (std::sscanf(line.c_str(), "%ld %d", &tid, &reportedPart) != 2) return answer('r');
        ++result.polls;
        if (reportedPart != part) part = reportedPart, pollsInPart = 0;
        const bool alreadyInterrupted = !result.interruptedParts.empty() && result.interruptedParts.back() == part;
        if (!alreadyInterrupted && ++pollsInPart >= options.interruptAtPoll) {
            for (int press = 0; press < options.pressesAtPoll; ++press) {
                ::syscall(SYS_tgkill, pid, tid, SIGINT);
                result.interruptedParts.push_back(part);
                // Two signals pending at once would count as one: ask until the program's handler
                // has taken this one.
                awaitTaken(static_cast<int>(result.interruptedParts.size()));
            }
        }
        answer('c');
    };

    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {gated ? gate[0] : -1, POLLIN, 0}};
    std::string* sinks[3] = {&result.out, &result.err, &reports};
    int openPipes = gated ? 3 : 2;
    while (openPipes > 0) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 3; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --openPipes;
            }
        }
        for (size_t end; (end = reports.find('\n')) != std::string::npos; reports.erase(0, end + 1))
            onReport(reports.substr(0, end));
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signalled = true;
        result.status = 128 + WTERMSIG(wstatus);
    }
    return result;
}

}  // namespace mv::test
