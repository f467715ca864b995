// Questions about names on the disc, asked without opening anything: what a name
// denotes, and whether two names denote one file.
#pragma once

#include <string>

// What a name denotes now. With `followLink` a symbolic link at the end of the
// name is followed (one that leads nowhere is Missing); without, it is a Link.
// Never fails: a name the system cannot look at is Missing.
enum class FileKind { Missing, Regular, Directory, Link, Other };
FileKind fileKind(const std::string& name, bool followLink);

// True when the two names denote one file: the same text, or one file on disc.
bool sameFile(const std::string& first, const std::string& second);
