// Scripted use on a CPC disc image (--disc): files put on it with or without a
// header, listed, taken off, shown and erased, and new images formatted.
//
// The image is read whole, changed in memory and written back whole through the
// whole-or-nothing writer: a call changes the image entirely or not at all, and a
// call that puts or erases several files does all of it or none.
#pragma once

#include "app/cli/options.hpp"

// Runs the disc job of `options` (one of the ScriptJob::Disc jobs) and returns
// the exit status of scripted use (app/jobs/failure.hpp).
int runDiscJob(const ScriptOptions& options);
