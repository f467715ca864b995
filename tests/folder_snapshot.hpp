// What a folder holds, every file by size and FNV-1a digest, so that a test can
// compare a whole folder before and after a run.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The size and digest of `bytes`, as a snapshot shows a file.
std::string digestOf(std::string_view bytes);

// Each entry under the folder, by its path relative to it: a file's size and
// digest, "directory", "pipe", "other", or for a link "link to " and where it
// points (a link is never followed).
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& dir);

// The files whose bytes a case changes: name (as the program is given it, links
// and "./" resolved) and bytes afterwards, or none when they are not checked (a
// write cut short).
using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

// `before` as `changes` say it must become; `after` gives the unchecked ones.
Snapshot expectedAfter(const std::filesystem::path& dir, Snapshot before, const Changes& changes,
                       const Snapshot& after);
