// The disc jobs that change an image (--disc): files put on it with or without a
// header, files erased, and new images formatted.
//
// The image is held for the writer, read whole, changed in memory and written back
// whole through the whole-or-nothing writer: a call changes the image entirely or
// not at all, and a call that puts or erases several files does all of it or none.
#pragma once

#include <span>

#include "app/jobs/failure.hpp"
#include "app/jobs/request.hpp"

// --load and --put: each FILE on the disc, given a header (--load) or as it is.
ExitStatus putOnDisc(const ScriptOptions& options);

// The groups of one call (each --load, --put or --tokenise with its own options and
// files) on the disc of the first, in order, in one write; a new disc with --new.
ExitStatus putGroupsOnDisc(std::span<const ScriptOptions> groups);

// --erase NAME...: every file named, or none.
ExitStatus eraseOnDisc(const ScriptOptions& options);

// --format: a new image, data or system.
ExitStatus formatDisc(const ScriptOptions& options);
