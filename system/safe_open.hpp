// Opening files by name: the menu's so that a symbolic link planted by another
// user in a shared folder is never followed, the inputs of scripted use as the
// system opens them; neither open ever waits. And emptying a file so opened.
#pragma once

#include <cstdio>
#include <string>

enum class OpenFor {
    Reading,  // read only
    Writing,  // read and write, created when missing, never emptied by the open
};

enum class OpenOutcome {
    Opened,
    Failed,       // errno says why
    PlantedLink,  // a link of another user's in a shared folder: not followed
};

// Opens `name` as a raw byte stream for `purpose`; no stream unless `outcome` is
// Opened. A symbolic link at the end of the name is followed as the system
// follows it, except in a folder that is sticky and that everyone may write
// (such as /tmp): there it is followed only when it belongs to the caller or to
// the folder's owner, whatever the system's own protection of such links says,
// and otherwise PlantedLink, with nothing opened or created through it. Another
// user can change nothing between the check and the open. The open never waits:
// a pipe put in the place of a file since it was looked at is opened at once, and
// gives no position to measure. On Windows, which has no such folders, the name
// is opened as fopen opens it.
std::FILE* openStream(const std::string& name, OpenFor purpose, OpenOutcome& outcome);

// Opens the file `name` for reading as fopen(name, "rb") opens it, links followed,
// without waiting: a pipe, a device or a socket (put there since the name was
// looked at, say) is not kept open and gives nullptr with `notAFile` set; another
// failure gives nullptr with errno. A folder is opened, as fopen opens it.
std::FILE* openInput(const std::string& name, bool& notAFile);

// Cuts the file open on `stream` to length 0 and puts the stream at its start.
// False with errno when it cannot be cut; the file is then as it was.
bool emptyFile(std::FILE* stream);
