// A second user of the machine, for the tests of what one user may do to the
// files of another, and the way to run the program as that user.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "pty_session.hpp"

struct User {
    uid_t uid;
    gid_t gid;
};

// A second user, made for the tests when they run as root (useradd); none when
// there is none and it cannot be made. Tests run at once may race to make it.
std::optional<User> otherUser();

// Start options that run the program as `user`, without root's groups.
StartOptions runAs(const User& user);

// Gives `path`, and everything in it when it is a folder, to `user`.
void giveTo(const std::filesystem::path& path, const User& user);
