// The signal list on POSIX systems: one sigaction handler per fatal signal, set
// once, with every other signal held while it runs so that no two interleave.
// SIGTTOU and SIGTTIN are never held, so that the program in the background still
// stops instead of changing the modes of a terminal that is not its own.
#include <signal.h>

#include <cerrno>
#include <vector>

#include "system/fatal_signals.hpp"

namespace {

constexpr int STEP_COUNT = 3;

// The steps by UndoStep, and what a stop and a continue do; changed only while
// the signals are held.
UndoAction undoSteps[STEP_COUNT] = {};
UndoAction stopStep = nullptr;
UndoAction continueStep = nullptr;
bool handlersInstalled = false;

// How many SignalsHeld live, and the mask that the first of them found.
int holdDepth = 0;
sigset_t maskBeforeHold{};

sigset_t heldSignals() {
    sigset_t held;
    sigfillset(&held);
    sigdelset(&held, SIGTTOU);
    sigdelset(&held, SIGTTIN);
    return held;
}

// The signals whose default action ends the process: SIGKILL aside, which
// cannot be caught, and SIGXFSZ, which the program ignores from its start
// (initConsole) so that a write past the file-size limit fails and is reported.
std::vector<int> fatalSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,
                                SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE,
                                SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
#if defined(SIGPOLL)
    signals.push_back(SIGPOLL);
#endif
#if defined(SIGPWR)
    signals.push_back(SIGPWR);
#endif
#if defined(SIGSTKFLT)
    signals.push_back(SIGSTKFLT);
#endif
#if defined(SIGEMT)
    signals.push_back(SIGEMT);
#endif
#if defined(SIGLOST)
    signals.push_back(SIGLOST);
#endif
#if defined(SIGRTMIN)
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        signals.push_back(signalNumber);
    }
#endif
    return signals;
}

void runSteps() {
    for (const UndoAction step : undoSteps) {
        if (step != nullptr) step();
    }
}

// Runs the steps in their order, then the end that the signal's default gives.
void undoThenEnd(int signalNumber) {
    runSteps();
    struct sigaction ending {};
    ending.sa_handler = SIG_DFL;
    sigaction(signalNumber, &ending, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

void stopAfterStep(int /*signalNumber*/) {
    const int savedErrno = errno;
    if (stopStep != nullptr) stopStep();
    raise(SIGSTOP);
    errno = savedErrno;
}

void continueStepThenGoOn(int /*signalNumber*/) {
    const int savedErrno = errno;
    if (continueStep != nullptr) continueStep();
    errno = savedErrno;
}

// Sets `handler` for `signalNumber`, unless the signal is ignored: one call
// sets it and returns what it replaces, and a signal found ignored gets its
// SIG_IGN back. Called while the signals are held, so that none comes to the
// handler meanwhile; one that came is dropped when SIG_IGN is set back.
void installUnlessIgnored(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = heldSignals();
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    if (sigaction(signalNumber, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
        sigaction(signalNumber, &previous, nullptr);
    }
}

}  // namespace

// A nested hold changes nothing: the outermost one holds the signals already,
// and nothing lets them go before it ends.
SignalsHeld::SignalsHeld() {
    if (holdDepth++ > 0) return;
    const int savedErrno = errno;
    const sigset_t held = heldSignals();
    sigprocmask(SIG_BLOCK, &held, &maskBeforeHold);
    errno = savedErrno;
}

SignalsHeld::~SignalsHeld() {
    const int savedErrno = errno;
    if (--holdDepth == 0) sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr);
    errno = savedErrno;
}

void setUndoStep(UndoStep step, UndoAction action) {
    const SignalsHeld held;
    undoSteps[static_cast<int>(step)] = action;
    if (handlersInstalled) return;
    handlersInstalled = true;
    for (const int signalNumber : fatalSignals()) installUnlessIgnored(signalNumber, undoThenEnd);
}

void undoNow() {
    const sigset_t held = heldSignals();
    sigprocmask(SIG_BLOCK, &held, nullptr);
    runSteps();
}

void setStopSteps(UndoAction beforeStop, UndoAction afterContinue) {
    const SignalsHeld held;
    const bool installed = stopStep != nullptr || continueStep != nullptr;
    stopStep = beforeStop;
    continueStep = afterContinue;
    if (installed) return;
    installUnlessIgnored(SIGTSTP, stopAfterStep);
    installUnlessIgnored(SIGCONT, continueStepThenGoOn);
}
