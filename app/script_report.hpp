// How the jobs of scripted use tell what happened: message lines on standard error
// and the exit status of a run over several files. Only the jobs call these; the
// helpers below them return a status and the reason.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Writes "gorbel: " and the message line `message` to standard error, after what was
// written to standard output; names in it cannot drive the terminal. The one place
// where scripted use prints a message.
void report(const std::string& message);

// Writes the lines of `messages`, each framed as report frames it, at once: a job that
// tells many faults tells them with one write.
void reportAll(const std::vector<std::string>& messages);

// Reports `message` (report) and returns `status`: a job's way out on a failure.
int reportFailure(int status, const std::string& message);

// Returns the status of a run over several files, given the status so far and the
// next file's: the worse of the two, in the order 1 (a file not read or written),
// 5, 4, 3, 6, 2, then 0.
int worseStatus(int status, int next);

// Returns the line "==> NAME <==" that heads the output of file `name`, the one at
// `index` of several, with an empty line before it but for the first.
std::string fileBanner(std::size_t index, const std::string& name);
