// What the POSIX sources share of the opening by name in safe_open: the rule on
// a final symbolic link in a shared folder, for any open.
#pragma once

#include <string>

// The folder part of `name` and its last component, as the system splits them:
// "." for a name without a slash, "/" for one right under the root.
std::string folderOf(const std::string& name);
std::string leafOf(const std::string& name);

// Opens `name` with the open(2) `flags` (and mode 0666 for a file created): a
// symbolic link at the end of the name is followed as the system follows it,
// except in a folder that is sticky and that everyone may write, where it is
// followed only when it belongs to the caller or to the folder's owner, whatever
// the system's own protection of such links says. Returns the descriptor; -1
// with `planted` set when the link is another user's (nothing is opened or
// created through it), -1 with errno on any other failure. The name is taken as
// the system takes it: a final slash, which makes the system follow a link,
// is the caller's to take off.
int openUnplanted(const std::string& name, int flags, bool& planted);
