/*
 * Finds or creates the second account, builds the setpriv command that starts the program under
 * its ids, and hands files over to it.
 */
#include "other_user.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

std::optional<User> otherUser() {
    // Each pass looks the account up first, so a useradd that failed because another test won the
    // race is settled by the next lookup.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (const passwd* entry = getpwnam("gorbel-other"))
            return User{entry->pw_uid, entry->pw_gid};
        if (geteuid() != 0) return std::nullopt;
        if (std::system("useradd --system --no-create-home --shell /usr/sbin/nologin gorbel-other "
                        ">/dev/null 2>&1") != 0) {
            usleep(50000);
        }
    }
    return std::nullopt;
}

StartOptions runAs(const User& user) {
    StartOptions options;
    // The last "--" ends setpriv's own options; the program's path and arguments follow it.
    options.wrapper = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user.uid),
                       "--regid=" + std::to_string(user.gid), "--clear-groups", "--"};
    return options;
}

void giveTo(const std::filesystem::path& path, const User& user) {
    // lchown changes a symbolic link itself, not its target.
    if (lchown(path.c_str(), user.uid, user.gid) != 0) std::abort();
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (lchown(entry.path().c_str(), user.uid, user.gid) != 0) std::abort();
    }
}
