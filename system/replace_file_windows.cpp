// The whole-or-nothing writer on Windows. Windows files have no permission bits
// or owner to take from a model: the new file has the access that its folder
// gives, as any new file there.
#include <windows.h>

#include <cerrno>

#include "system/exclusive_file.hpp"
#include "system/file_guards.hpp"
#include "system/file_query.hpp"
#include "system/replace_file.hpp"
#include "system/replace_file_platform.hpp"

namespace {

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        default:
            return EIO;
    }
}

// Writes the one file `file`, as replaceBatch does.
void replaceOne(BatchFile& file, const std::string& spared) {
    const std::string& target = file.target;
    const std::size_t cut = target.find_last_of("/\\:");
    const std::size_t leafStart = cut == std::string::npos ? 0 : cut + 1;
    if (leafStart == target.size()) {
        file.outcome = Replacement::File;
        file.error = ENOENT;
        return;
    }
    const bool keep = file.existing == Existing::Keep;
    if (keep && fileKind(target, false) != FileKind::Missing) {
        file.outcome = Replacement::Exists;
        file.error = EEXIST;
        return;
    }
    file.outcome = lookByName(target, spared, file.error);
    if (file.outcome != Replacement::Done) return;
    std::string temporary;
    int guard = -1;
    const int fd = createTemporaryFile(-1, target.substr(0, leafStart), temporary, guard);
    if (fd < 0) {
        file.outcome = errno == ENOENT ? Replacement::File : Replacement::Folder;
    } else if (!fillTemporaryFile(fd, guard, file, true)) {
        file.outcome = Replacement::File;
    } else if (MoveFileExA(temporary.c_str(), target.c_str(),
                           keep ? MOVEFILE_WRITE_THROUGH
                                : MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        // Without MOVEFILE_REPLACE_EXISTING, what took the name meanwhile stays.
        errno = errnoOf(GetLastError());
        removeTemporaryFile(guard);
        file.outcome = errno == EEXIST && keep ? Replacement::Exists : Replacement::File;
    } else {
        releaseTemporaryFile(guard);
    }
    if (file.outcome != Replacement::Done) file.error = errno;
}

}  // namespace

// Windows has no flush of a whole file system that a caller may make, and each
// MoveFileEx goes to the disc by itself: the files are written one by one.
void replaceBatch(std::span<BatchFile> files, const std::string& spared) {
    for (BatchFile& file : files) replaceOne(file, spared);
}

// Windows has no sticky folders: a folder is what the system finds by its name.
FolderKind folderKind(const std::string& name) {
    return fileKind(name, true) == FileKind::Directory ? FolderKind::Folder
                                                       : FolderKind::NotAFolder;
}

// A file's read-only attribute is what refuses its writing on Windows.
int writeDenied(const std::string& name) {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return 0;
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}
