// The one list of what a signal that ends the program must undo first, and the
// one handler that runs it: installed once, for every such signal, it puts the
// guarded bytes back, removes the temporary file, gives the terminal its modes
// back, in that order, then ends the program as the signal would have. Each
// service sets its own step; the list knows only their order.
#pragma once

// The steps, in the order the handler runs them: a file's bytes are safe before
// anything else is done, the terminal's modes come last, just before the end.
enum class UndoStep { PutBytesBack, RemoveTemporaryFile, RestoreTerminalModes };

// What one step does. It must be async-signal-safe, do nothing when there is
// nothing to undo, and be safe to run twice.
using UndoAction = void (*)();

// Makes `action` the step `step` of the list (nullptr: no step). The first call
// installs the handler, once and with one system call per signal, for every
// signal whose default action ends the process (SIGKILL aside, which cannot be
// caught, and SIGXFSZ, which initConsole ignores) and that is not ignored: what
// nohup ignores stays ignored. Cannot fail.
void setUndoStep(UndoStep step, UndoAction action);

// Runs the steps now, in their order, as a signal that ends the program would, and
// keeps the signals waiting from then on: for an end that no signal brings (the
// memory ran out), just before the program ends. Async-signal-safe.
void undoNow();

// Makes `beforeStop` run when the program is stopped from the terminal (Ctrl-Z),
// before it stops, and `afterContinue` when it is continued (fg), so that the
// shell has the terminal's own modes meanwhile. Both must be async-signal-safe.
// A stop signal that is ignored stays ignored; where the system has no such
// signals (Windows) nothing is done. Cannot fail.
void setStopSteps(UndoAction beforeStop, UndoAction afterContinue);

// Keeps the signals that the handlers take waiting for as long as it lives, so
// that a step never sees its state half changed; the signals come once the last
// of the nested holds ends. errno is kept as it is found.
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};
