/*
 * Asks std::filesystem through error codes, so a failed lookup gives Missing or false, not an
 * exception.
 */
#include "system/file_query.hpp"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

FileKind fileKind(const std::string& name, bool followLink) {
    std::error_code error;
    const fs::file_status status =
        followLink ? fs::status(name, error) : fs::symlink_status(name, error);
    if (error || !fs::exists(status)) return FileKind::Missing;
    if (fs::is_regular_file(status)) return FileKind::Regular;
    if (fs::is_directory(status)) return FileKind::Directory;
    // Only possible without `followLink`: status() resolves links.
    if (fs::is_symlink(status)) return FileKind::Link;
    return FileKind::Other;
}

bool sameFile(const std::string& first, const std::string& second) {
    // Equal names match even when no such file exists, where equivalent() would give an error.
    if (first == second) return true;
    std::error_code error;
    return fs::equivalent(first, second, error) && !error;
}
