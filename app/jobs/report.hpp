// How the jobs of scripted use tell what happened: message lines on standard error
// and the banners of a run over several files. Only the jobs call these; the
// helpers below them return a Failure (app/jobs/failure.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/jobs/failure.hpp"

// Writes "gorbel: ", the message line `line` and its line end to standard error,
// after what was written to standard output; names in it cannot drive the
// terminal. The one place where scripted use prints a message.
void report(const std::string& line);

// Writes each of `lines` as report writes one, all at once: a job that tells many
// faults tells them with one write (none for no lines).
void reportAll(const std::vector<std::string>& lines);

// Reports the line of `failure` (report) and returns its status: a job's way out on
// a failure.
ExitStatus reportFailure(const Failure& failure);

// Reports the failure `check` holds, if any, and returns its status (Done for none).
ExitStatus reportIfFailed(const Check& check);

// Returns the line "==> NAME <==" that heads the output of file `name`, the one at
// `index` of several, with an empty line before it but for the first.
std::string fileBanner(std::size_t index, const std::string& name);
