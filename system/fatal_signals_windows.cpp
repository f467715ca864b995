// The signal list on Windows: the run-time's signal() handler for the signals
// that end the program there (Ctrl-C, Ctrl-Break, termination, abort). The
// console has no stop and continue, and no signal interrupts a change of the
// steps' state half done, so nothing is held.
#include <csignal>

#include "system/fatal_signals.hpp"

namespace {

constexpr int STEP_COUNT = 3;
constexpr int FATAL_SIGNALS[] = {SIGINT, SIGBREAK, SIGTERM, SIGABRT};

UndoAction undoSteps[STEP_COUNT] = {};
bool handlersInstalled = false;

void runSteps() {
    for (const UndoAction step : undoSteps) {
        if (step != nullptr) step();
    }
}

void undoThenEnd(int signalNumber) {
    runSteps();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

SignalsHeld::SignalsHeld() = default;
SignalsHeld::~SignalsHeld() = default;

void setUndoStep(UndoStep step, UndoAction action) {
    undoSteps[static_cast<int>(step)] = action;
    if (handlersInstalled) return;
    handlersInstalled = true;
    for (const int signalNumber : FATAL_SIGNALS) {
        // An ignored signal stays ignored.
        if (std::signal(signalNumber, undoThenEnd) == SIG_IGN) std::signal(signalNumber, SIG_IGN);
    }
}

void undoNow() { runSteps(); }

void setStopSteps(UndoAction /*beforeStop*/, UndoAction /*afterContinue*/) {}
