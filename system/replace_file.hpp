// Writing a file so that it appears whole or not at all, and on the disc: the
// bytes go to a new file made beside it, unnamed where the system allows, else a
// temporary file (exclusive_file.hpp) removed by a signal that ends the program
// meanwhile (file_guards.hpp), which then takes the file's name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What kept a file from being written: its kind, the file (or, for Folder and
// PlantedFolder, its folder, "." for the current one) it names, and for Folder and
// File the system's error number. No fault: kind None.
enum class WriteFaultKind {
    None,
    Folder,         // no new file could be made in the folder
    File,           // the file may not be written, or writing it failed
    Link,           // the file is a symbolic link, never followed
    NotAFile,       // the file is a pipe, a device or a socket, never replaced
    Spared,         // the file is the one the caller spares, under whatever name
    PlantedFolder,  // the folder is another user's link in a shared folder
    Exists          // something has the name, which the caller asked not to replace
};
struct WriteFault {
    WriteFaultKind kind = WriteFaultKind::None;
    std::string name;
    int error = 0;
};

// Returns the error number that opening the existing file `name` for writing would give
// the caller (EACCES for a file of mode 0444 but to root, EROFS, EPERM), without
// opening it; 0 when it may, or when `name` denotes no file.
int writeDenied(const std::string& name);

// What the writer does when something has the name of the file it writes: replaces
// it, or (Keep) leaves it as it is, a failure of kind Exists, and this holds to the
// last step: what takes the name while the new file is written is not replaced.
enum class Existing { Replace, Keep };

// Writes the bytes of `parts`, one after the other, to the file `name`: first to
// a new file beside it, private to its owner until it has the permissions (and,
// run as root, the owner and group) of the file it replaces, then flushed to the
// disc and given the name, the folder flushed after. Where the system allows
// (Linux, a file system with O_TMPFILE) the new file has no name until it is
// whole and on the disc, so that nothing is left of it after any end of the
// program, SIGKILL included; elsewhere it is a temporary file
// `.gorbel-XXXXXX.tmp`, renamed into place. On failure returns false with what
// went wrong in `fault` (the file, or the folder when no new file can be made
// there), and the file `name` is as it was. A symbolic link named `name` is never
// followed, a pipe, a device or a socket is never replaced, and a file that the caller may not
// write (mode 0444, but to root) stays as it is: all are failures. So is a folder whose name ends
// in a symbolic link that another user planted in a sticky folder that everyone may write
// (PlantedFolder), as the menu's rule on links (safe_open.hpp) has it. A signal that
// ends the program meanwhile removes the temporary file before the program ends.
// With Existing::Keep the file is written only where nothing has its name: the new
// file takes the name by a link, which replaces nothing, never by a rename.
bool replaceFile(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts,
                 WriteFault& fault, Existing existing = Existing::Replace);

// The bytes of a file to write, handed out a piece at a time as they are made, so
// that a file of any size is written with the memory of one piece.
class ByteSource {
  public:
    // The next piece, valid until the next call; empty once every byte is given.
    virtual std::span<const std::uint8_t> next() = 0;

  protected:
    ~ByteSource() = default;
};

// As replaceFile, the bytes taken from `bytes` one piece after the other as they are
// written; no more are asked for after a write that fails.
bool replaceFileFrom(const std::string& name, ByteSource& bytes, WriteFault& fault,
                     Existing existing = Existing::Replace);

// One file for replaceFiles: its name, and its bytes, one part after the other.
struct FileToReplace {
    std::string name;
    std::vector<std::span<const std::uint8_t>> parts;
    Existing existing = Existing::Replace;
};

// A file that replaceFiles must leave as it is under any name (a hard link, another
// path), and the reason its caller tells for a name that denotes it.
struct SparedFile {
    std::string name;
    std::string reason;
};

// Writes each file of `files` as replaceFile writes it, with its promises (whole
// or not at all, even after a power cut; no link followed, no pipe or device
// replaced, a file the caller may not write left as it is; no temporary file left
// by a signal that ends the program meanwhile), but flushed to the disc together:
// the files that follow one another in one folder (named by the same folder
// name) are written GUARDED_TEMPORARY_FILES (file_guards.hpp) at a time, all of
// them reach the disc before the first takes its name, and the folder is flushed
// once after the last. A name that denotes the file `spared.name` (when not
// empty) is not written: its fault is Spared. A file that cannot be written
// leaves the others to be written. Returns, for each file in its order, the fault
// that replaceFile would give, of kind None for a file written.
std::vector<WriteFault> replaceFiles(std::span<const FileToReplace> files,
                                     const SparedFile& spared = {});

// What the folder `name` is to the writer: one it writes in, none (missing, or
// no folder), or a name that ends in another user's link in a shared folder,
// which the writer does not follow (see replaceFile). A final slash changes
// nothing.
enum class FolderKind { Folder, NotAFolder, PlantedLink };
FolderKind folderKind(const std::string& name);

// Why replaceFile would refuse `name` now (a symbolic link, a folder, a pipe or a
// device, a file the caller may not write); of kind None when it would write it.
WriteFault replaceRefusal(const std::string& name);

// As replaceFile, the new file taking the permissions, owner and group of the file
// `model` (followed through links) rather than those of the file it replaces.
bool replaceFileLike(const std::string& name, const std::string& model,
                     const std::vector<std::span<const std::uint8_t>>& parts, WriteFault& fault);

// Returns the system's text for the error number `error`, such as "No space left on device".
std::string reasonText(int error);
