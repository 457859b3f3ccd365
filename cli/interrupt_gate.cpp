/*
 * Implements the test gate. attachInterruptGate reads a descriptor number from the environment,
 * checks that it is open, stores it with the workspace in one static Gate and hooks waitAtPoll
 * into the workspace's cancel poll. At each poll, waitAtPoll reports the thread and part and then
 * waits for an answer. Any answer but 'c' sets fd to -1, so every later poll returns at once.
 */
#include "cli/interrupt_gate.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace mv::cli {

std::atomic<int> gInterruptsTaken{0};

namespace {

struct Gate {
    CalcWorkspace* ws = nullptr;
    int fd = -1;
};

void waitAtPoll(void* context) {
    auto& gate = *static_cast<Gate*>(context);
    if (gate.fd < 0) return;
    const std::string report = std::to_string(::gettid()) + (gate.ws->progressPhase >= 2 ? " 2\n" : " 1\n");
    char answer = 0;
    ssize_t n = ::send(gate.fd, report.data(), report.size(), MSG_NOSIGNAL);
    // A short or failed send sets n to 0, so the loop is skipped and the gate closes below.
    if (n != static_cast<ssize_t>(report.size())) n = 0;
    while (n > 0) {
        // The signal the test sends interrupts the read; its handler has run when the read is retried.
        do n = ::read(gate.fd, &answer, 1);
        while (n < 0 && errno == EINTR);
        if (n != 1 || answer != 'q') break;
        const std::string taken = "taken " + std::to_string(gInterruptsTaken.load()) + "\n";
        if (::send(gate.fd, taken.data(), taken.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(taken.size())) n = 0;
    }
    if (n != 1 || answer != 'c') gate.fd = -1;  // the test is done: run on undisturbed
}

}  // namespace

void attachInterruptGate(CalcWorkspace& ws) {
    static Gate gate;
    const char* text = std::getenv("MARVOLEN_INTERRUPT_GATE");
    if (!text || !*text) return;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    // Refuses trailing characters, numbers outside 0 to 1024 and descriptors that are not open.
    if (*end || fd < 0 || fd > 1024 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) return;
    gate = {&ws, static_cast<int>(fd)};
    ws.cancelPollContext = &gate;
    ws.cancelPollHook = waitAtPoll;
}

}  // namespace mv::cli
