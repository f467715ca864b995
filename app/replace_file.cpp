#include "app/replace_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "app/files.hpp"
#include "console/new_file.hpp"
#include "console/text_format.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int MAX_LINK_DEPTH = 40;
constexpr int TEMPORARY_NAME_TRIES = 16;

// Where the bytes must go: the end of a chain of symbolic links, so that writing
// through a link changes the file it points to, as writing into it would.
fs::path followLinks(fs::path path) {
    for (int depth = 0; depth < MAX_LINK_DEPTH; ++depth) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
        const fs::path target = fs::read_symlink(path, error);
        if (error) return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// Creates a file beside `target` that did not exist before (exclusive open), so that
// no other file is ever overwritten; no stream when none can be created.
FileStream createTemporary(const fs::path& target, fs::path& temporary) {
    std::minstd_rand random(static_cast<std::minstd_rand::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        const std::string suffix =
            formatText(".%06x.tmp", static_cast<unsigned>(random() & 0xFFFFFFu));
        temporary = target.parent_path() / ("." + target.filename().string() + suffix);
        FileStream stream(createNewFile(temporary.string()));
        if (stream || errno != EEXIST) return stream;
    }
    return {};
}

bool writeParts(FileStream stream, const std::vector<std::span<const std::uint8_t>>& parts) {
    bool written = true;
    for (const std::span<const std::uint8_t> part : parts) {
        written = written && std::fwrite(part.data(), 1, part.size(), stream.get()) == part.size();
    }
    written = written && std::fflush(stream.get()) == 0;
    const int writeError = errno;
    const bool closed = std::fclose(stream.release()) == 0;
    // The first failure is the one worth telling.
    if (!written) errno = writeError;
    return written && closed;
}

std::string cannotWrite(const std::string& name, const std::string& reason) {
    return formatText("%s : écriture impossible/cannot write (%s)\n", name.c_str(), reason.c_str());
}

}  // namespace

bool replaceFile(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts,
                 std::string& message) {
    const fs::path target = followLinks(name);
    std::error_code error;
    const fs::file_status existing = fs::status(target, error);
    // A rename would put a file in the place of a pipe or a device (/dev/null...).
    if (fs::exists(existing) && !fs::is_regular_file(existing) && !fs::is_directory(existing)) {
        message = cannotWrite(name, "not a file");
        return false;
    }
    fs::path temporary;
    FileStream stream = createTemporary(target, temporary);
    if (!stream) {
        message = cannotWrite(name, reasonText(errno));
        return false;
    }
    if (!writeParts(std::move(stream), parts)) {
        message = cannotWrite(name, reasonText(errno));
        fs::remove(temporary, error);
        return false;
    }
    if (fs::is_regular_file(existing)) {
        // Best effort: a file that cannot take the old permissions keeps the default ones.
        fs::permissions(temporary, existing.permissions(), error);
    }
    fs::rename(temporary, target, error);
    if (error) {
        message = cannotWrite(name, error.message());
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

std::string reasonText(int error) { return std::generic_category().message(error); }
