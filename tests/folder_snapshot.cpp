/*
 * Turns a folder into a map from relative path to a one-line description, and works out from an
 * earlier map what a later one must be. Regular files are described by `digestOf` on both paths,
 * so a test can compare the two maps with plain equality.
 */
#include "folder_snapshot.hpp"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

std::string describe(const fs::path& path) {
    // The status is the link's own, so a link to a folder or to nothing is still described as a
    // link.
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
    if (fs::is_regular_file(status)) return digestOf(readFile(path));
    if (fs::is_directory(status)) return "directory";
    if (fs::is_fifo(status)) return "pipe";
    return "other";
}

}  // namespace

std::string digestOf(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char byte : bytes) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%zu bytes, fnv %016" PRIx64, bytes.size(), hash);
    return text;
}

Snapshot snapshot(const fs::path& dir) {
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        files[entry.path().lexically_relative(dir).string()] = describe(entry.path());
    }
    return files;
}

Snapshot expectedAfter(const fs::path& dir, Snapshot before, const Changes& changes,
                       const Snapshot& after) {
    const fs::path root = fs::canonical(dir);
    for (const auto& [name, bytes] : changes) {
        // Resolves links in the name yet accepts a file that no longer exists; `root` is canonical
        // too, so the relative key matches the snapshot's.
        const std::string key = fs::weakly_canonical(dir / name).lexically_relative(root).string();
        if (bytes) {
            before[key] = digestOf(*bytes);
        } else if (after.count(key) != 0) {
            before[key] = after.at(key);
        } else {
            before.erase(key);
        }
    }
    return before;
}
