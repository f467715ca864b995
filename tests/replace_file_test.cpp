// How files are written, seen from the system calls the program makes (under
// strace) and from a second user: each file is written to a temporary file that
// is private from its creation, takes its final owner and permissions through its
// descriptor before a byte is written, reaches the disc before it is renamed into
// place, and the folder after; no planted link is ever followed.
#include "system/replace_file.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/fault_text.hpp"
#include "case_name.hpp"
#include "console/text_format.hpp"
#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "folder_snapshot.hpp"
#include "other_user.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// ---- The system calls of a run

struct Call {
    std::string name;
    std::string arguments;  // as strace shows them, between the parentheses
    std::string result;
};

std::vector<Call> readTrace(const fs::path& log) {
    std::vector<Call> calls;
    std::ifstream stream(log);
    for (std::string line; std::getline(stream, line);) {
        // name(arguments)   = result, the result aligned by spaces
        const std::size_t open = line.find('(');
        const std::size_t equals = line.rfind(" = ");
        if (open == std::string::npos || equals == std::string::npos || equals < open) continue;
        const std::size_t close = line.find_last_of(')', equals);
        if (close == std::string::npos || close < open) continue;
        calls.push_back({line.substr(0, open), line.substr(open + 1, close - open - 1),
                         line.substr(equals + 3)});
    }
    return calls;
}

std::string firstArgument(const Call& call) {
    return call.arguments.substr(0, call.arguments.find(','));
}

bool isRename(const Call& call) { return call.name.rfind("rename", 0) == 0; }

// The `index`th (from 0) quoted string among the arguments of `call`.
std::string quoted(const Call& call, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t skipped = 0;; ++skipped) {
        start = call.arguments.find('"', start);
        if (start == std::string::npos) return {};
        const std::size_t end = call.arguments.find('"', start + 1);
        if (end == std::string::npos) return {};
        if (skipped == index) return call.arguments.substr(start + 1, end - start - 1);
        start = end + 1;
    }
}

// The `index`th (from 0) argument of `call`, for arguments without a comma inside.
std::string argument(const Call& call, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t skipped = 0; skipped < index; ++skipped) {
        start = call.arguments.find(", ", start);
        if (start == std::string::npos) return {};
        start += 2;
    }
    return call.arguments.substr(start, call.arguments.find(", ", start) - start);
}

// True when the linkat `call` links the file open on the descriptor `fd`: by the
// descriptor, or through /proc.
bool linksDescriptor(const Call& call, const std::string& fd) {
    return call.name == "linkat" &&
           (firstArgument(call) == fd || quoted(call, 0) == "/proc/self/fd/" + fd);
}

// What the writer did for one new file: the mode it was made with, the mode it
// was given, and the name it took.
struct Replacement {
    bool unnamed = false;  // made with O_TMPFILE, so without a name
    std::string madeWith;  // the mode of the open that made it
    std::string mode;      // given by fchmod, before its first byte
    std::string renamedTo;
    bool owned = false;  // fchown on the descriptor
};

// The index of the call after `from` that makes `folder` reach the disc, or 0.
std::size_t folderFlushAfter(const std::vector<Call>& calls, std::size_t from,
                             const std::string& folder) {
    for (std::size_t after = from + 1; after < calls.size(); ++after) {
        if (calls[after].name == "fsync" && firstArgument(calls[after]) == folder) return after;
    }
    return 0;
}

// Checks the order of the calls made for the new file opened at `at`, and
// describes them in `replacement`: an unnamed file is written, flushed, then
// linked under its name, or under a temporary name renamed over the file it
// replaces at once; a named one is made private, written, flushed, closed and
// renamed; the folder reaches the disc after.
testing::AssertionResult checkReplacement(const std::vector<Call>& calls, std::size_t at,
                                          Replacement& replacement) {
    const Call& created = calls[at];
    replacement.unnamed = created.arguments.find("O_TMPFILE") != std::string::npos;
    const std::vector<const char*> flags =
        replacement.unnamed ? std::vector<const char*>{"O_WRONLY"}
                            : std::vector<const char*>{"O_CREAT", "O_EXCL", "O_NOFOLLOW", ", 0600"};
    for (const char* part : flags) {
        if (created.arguments.find(part) == std::string::npos) {
            return testing::AssertionFailure()
                   << "created without " << part << ": " << created.arguments;
        }
    }
    replacement.madeWith = created.arguments.substr(created.arguments.rfind(", ") + 2);
    const std::string fd = created.result;
    const std::string folder = firstArgument(created);
    std::string name = quoted(created, 0);
    bool written = false;
    bool flushed = false;
    bool closed = false;
    for (std::size_t index = at + 1; index < calls.size(); ++index) {
        const Call& call = calls[index];
        const bool onFile = !closed && firstArgument(call) == fd;
        if (onFile && (call.name == "fchmod" || call.name == "fchown")) {
            if (written) return testing::AssertionFailure() << call.name << " after a write";
            if (call.name == "fchmod")
                replacement.mode = call.arguments.substr(call.arguments.find(", ") + 2);
            if (call.name == "fchown") replacement.owned = true;
        } else if (onFile && (call.name == "write" || call.name == "writev")) {
            if (flushed) return testing::AssertionFailure() << "write after fsync";
            written = true;
        } else if (onFile && call.name == "fsync") {
            flushed = true;
        } else if (onFile && call.name == "close") {
            if (replacement.unnamed) {
                return testing::AssertionFailure() << "an unnamed file closed before its link";
            }
            closed = true;
        } else if (replacement.unnamed && !closed && linksDescriptor(call, fd)) {
            if (!flushed) return testing::AssertionFailure() << "linked before fsync";
            if (argument(call, 2) != folder)
                return testing::AssertionFailure() << "linked elsewhere: " << call.arguments;
            name = quoted(call, call.arguments.find("\"/proc/") == std::string::npos ? 1 : 2);
            if (!name.starts_with(".gorbel-")) {
                replacement.renamedTo = name;
                if (folderFlushAfter(calls, index, folder) != 0) return testing::AssertionSuccess();
                return testing::AssertionFailure() << "folder not flushed after the link";
            }
            // A temporary name for the instant before the rename.
            closed = flushed = true;
        } else if (isRename(call) && quoted(call, 0) == name) {
            if (!flushed || !closed)
                return testing::AssertionFailure() << "renamed before fsync and close";
            if (firstArgument(call) != folder)
                return testing::AssertionFailure() << "renamed by path: " << call.arguments;
            if (replacement.unnamed && calls[index - 1].name != "linkat") {
                return testing::AssertionFailure() << "a call between the link and the rename";
            }
            replacement.renamedTo = quoted(call, 1);
            if (folderFlushAfter(calls, index, folder) != 0) return testing::AssertionSuccess();
            return testing::AssertionFailure() << "folder not flushed after the rename";
        }
    }
    return testing::AssertionFailure() << "new file " << fd << " never named";
}

const char* const TRACED_CALLS =
    "trace=openat,creat,fchmod,chmod,fchmodat,fchown,chown,lchown,fchownat,write,writev,fsync,"
    "fdatasync,close,rename,renameat,renameat2,ftruncate,linkat";

// The options of strace that refuse the first `refusals` opens of unnamed files
// (one or two: one for each call of the writer, whose batch then makes named
// files), as a file system without O_TMPFILE refuses them, for a run of
// `arguments` in `workDir`: counted by a run of them in a copy of it, which makes
// the same opens.
std::vector<std::string> withoutUnnamedFiles(const fs::path& workDir,
                                             const std::vector<std::string>& arguments, bool menu,
                                             std::size_t refusals) {
    TempDir copy;
    fs::copy(workDir, copy.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    TempDir logDir;
    StartOptions counted;
    counted.wrapper = {"/usr/bin/strace",
                       "-qq",
                       "-o",
                       (logDir / "opens").string(),
                       "-e",
                       "trace=openat",
                       "-E",
                       "ASAN_OPTIONS=detect_leaks=0"};
    if (menu) {
        runWithoutTerminal(copy.path(), arguments, counted);
    } else {
        runScripted(copy.path(), arguments, counted);
    }
    // Once refused, each is made named, by one open more than its unnamed one.
    std::vector<std::size_t> refused;
    const std::vector<Call> opens = readTrace(logDir / "opens");
    for (std::size_t index = 0; index < opens.size(); ++index) {
        if (opens[index].arguments.find("O_TMPFILE") != std::string::npos &&
            refused.size() < refusals) {
            refused.push_back(index + 1 + refused.size());
        }
    }
    std::string when;
    if (refused.size() == 1) when = formatText("%zu", refused[0]);
    if (refused.size() == 2) {
        when = formatText("%zu..%zu+%zu", refused[0], refused[1], refused[1] - refused[0]);
    }
    if (when.empty())
        ADD_FAILURE() << refused.size() << " unnamed files to refuse: 1 or 2 expected";
    return {"-e", "inject=openat:error=EOPNOTSUPP:when=" + when};
}

StartOptions tracedInto(const fs::path& log) {
    StartOptions options;
    // LeakSanitizer cannot work under a tracer; the other sanitizers still do.
    options.wrapper = {"/usr/bin/strace",
                       "-qq",
                       "-o",
                       log.string(),
                       "-e",
                       TRACED_CALLS,
                       "-E",
                       "ASAN_OPTIONS=detect_leaks=0"};
    return options;
}

// Start options that run the program under strace with `options` (the calls to
// trace, the faults and signals to inject), its trace thrown away.
StartOptions underStrace(const std::vector<std::string>& options) {
    StartOptions traced;
    traced.wrapper = {"/usr/bin/strace", "-qq", "-o", "/dev/null"};
    traced.wrapper.insert(traced.wrapper.end(), options.begin(), options.end());
    // LeakSanitizer cannot work under a tracer; the other sanitizers still do.
    traced.wrapper.insert(traced.wrapper.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
    return traced;
}

struct TraceCase {
    const char* what;
    std::vector<std::string> arguments;
    bool menu;
    std::vector<std::string> written;  // the names renamed into place, in order
    std::vector<std::string> modes;    // the mode each is given
};

}  // namespace

namespace {

// Each case of `cases` twice: with unnamed files (true), and on a file system
// without them (false).
template <typename Case>
std::vector<std::pair<Case, bool>> casesInBothWays(const std::vector<Case>& cases) {
    std::vector<std::pair<Case, bool>> both;
    for (const Case& each : cases) {
        both.emplace_back(each, true);
        both.emplace_back(each, false);
    }
    return both;
}

}  // namespace

TEST(ReplaceFile, EveryFileGoesPrivateThenWholeToTheDisc) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    const std::vector<TraceCase> cases = {
        {"scripted, a new file", {"--load=4000", "GAME.BIN", "NEW.CPC"}, false, {"NEW.CPC"}, {}},
        {"scripted, a file of mode 0640",
         {"--load=4000", "GAME.BIN", "OLD.CPC"},
         false,
         {"OLD.CPC"},
         {"0640"}},
        {"scripted, in place",
         {"--load=4000", "GAME.BIN"},
         false,
         {"GAME.bak", "GAME.BIN"},
         {"0600", "0600"}},
        {"scripted, strip in place",
         {"--strip", "OLD.CPC"},
         false,
         {"OLD.bak", "OLD.CPC"},
         {"0640", "0640"}},
        {"menu, in place", {"GAME.BIN"}, true, {"GAME.bak"}, {"0600"}},
    };
    for (const auto& [trace, unnamed] : casesInBothWays(cases)) {
        SCOPED_TRACE(std::string(trace.what) + (unnamed ? ", unnamed" : ", named"));
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
        fs::permissions(dir / "GAME.BIN", fs::perms::owner_read | fs::perms::owner_write);
        writeFile(dir / "OLD.CPC", std::string(128, '\0') + GAME_1000_BYTES);
        fs::permissions(dir / "OLD.CPC", static_cast<fs::perms>(0640));
        TempDir logDir;
        const fs::path log = logDir / "trace";
        StartOptions traced = tracedInto(log);
        if (!unnamed) {
            const std::vector<std::string> refused =
                withoutUnnamedFiles(dir.path(), trace.arguments, trace.menu, trace.written.size());
            traced.wrapper.insert(traced.wrapper.begin() + 1, refused.begin(), refused.end());
        }
        const int status = trace.menu
                               ? runWithoutTerminal(dir.path(), trace.arguments, traced).status
                               : runScripted(dir.path(), trace.arguments, traced).status;
        EXPECT_EQ(status, trace.menu ? 1 : 0);
        const std::vector<Call> calls = readTrace(log);
        std::vector<std::string> written;
        for (std::size_t at = 0; at < calls.size(); ++at) {
            const bool made = calls[at].result.find("EOPNOTSUPP") == std::string::npos &&
                              (calls[at].arguments.find("O_EXCL") != std::string::npos ||
                               calls[at].arguments.find("O_TMPFILE") != std::string::npos);
            if (calls[at].name != "openat" || !made) continue;
            Replacement replacement;
            EXPECT_TRUE(checkReplacement(calls, at, replacement));
            EXPECT_EQ(replacement.unnamed, unnamed);
            written.push_back(replacement.renamedTo);
            const bool replaces = written.size() <= trace.modes.size();
            if (replaces) {
                EXPECT_EQ(replacement.mode, trace.modes[written.size() - 1])
                    << replacement.renamedTo;
                EXPECT_EQ(replacement.madeWith, "0600") << replacement.renamedTo;
            } else if (unnamed) {
                // No one can open an unnamed file: it is made with a new file's
                // permissions, the umask's and a default ACL's.
                EXPECT_EQ(replacement.madeWith, "0666");
                EXPECT_EQ(replacement.mode, "");
            } else {
                EXPECT_FALSE(replacement.mode.empty())
                    << "a new file takes its mode through fchmod";
            }
            // Run as root, the new file takes the owner of the file it replaces.
            EXPECT_EQ(replacement.owned, geteuid() == 0 && replaces);
        }
        EXPECT_EQ(written, trace.written);
        for (const Call& call : calls) {
            EXPECT_TRUE(call.name != "chmod" && call.name != "fchmodat" && call.name != "chown" &&
                        call.name != "lchown" && call.name != "fchownat")
                << "by path: " << call.name << "(" << call.arguments << ")";
        }
        if (trace.menu) {
            // The DOS file is emptied only once its backup is on the disc, and
            // its bytes go back, flushed, when the program ends without a header.
            std::size_t renamed = 0;
            std::size_t opened = 0;
            for (std::size_t index = 0; index < calls.size(); ++index) {
                if (isRename(calls[index])) renamed = index;
                if (calls[index].arguments.find("\"GAME.BIN\", O_RDWR|O_CREAT") !=
                    std::string::npos)
                    opened = index;
            }
            ASSERT_NE(opened, 0u);
            const std::string cpcFd = calls[opened].result;
            std::vector<std::string> onCpcFile;
            std::size_t emptied = 0;
            for (std::size_t index = opened + 1; index < calls.size(); ++index) {
                if (firstArgument(calls[index]) != cpcFd) continue;
                if (emptied == 0 && calls[index].name == "ftruncate") emptied = index;
                if (calls[index].name != "close") onCpcFile.push_back(calls[index].name);
            }
            EXPECT_LT(renamed, emptied);
            const std::vector<std::string> emptiedThenBack = {"ftruncate", "write", "ftruncate",
                                                              "fsync"};
            EXPECT_EQ(onCpcFile, emptiedThenBack);
            EXPECT_EQ(readFile(dir / "GAME.BIN"), GAME_1000_BYTES);
        }
        if (trace.written.front() == "GAME.bak") {
            EXPECT_EQ(fs::status(dir / "GAME.bak").permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write)
                << "a backup is as private as the file whose bytes it keeps";
        }
    }
}

namespace {

// ---- A second user

// A folder where everyone may write, sticky as /tmp is, holding GAME.BIN of the
// other user (mode 0600) and, when `planted` names one, a link of the other user's
// to VICTIM, a file of root's beside the folder.
void shareFolder(const TempDir& dir, const User& other, const std::string& planted) {
    writeFile(dir / "VICTIM", "the victim's bytes");
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", static_cast<fs::perms>(01777));
    writeFile(dir / "shared/GAME.BIN", GAME_1000_BYTES);
    ASSERT_EQ(chown((dir / "shared/GAME.BIN").c_str(), other.uid, other.gid), 0);
    fs::permissions(dir / "shared/GAME.BIN", fs::perms::owner_read | fs::perms::owner_write);
    if (planted.empty()) return;
    fs::create_symlink("../VICTIM", dir / "shared" / planted);
    ASSERT_EQ(lchown((dir / "shared" / planted).c_str(), other.uid, other.gid), 0);
}

struct CrossUserCase {
    const char* what;
    std::vector<std::string> arguments;
    bool menu;
    std::string planted;  // the name in the shared folder that the other user makes a link
    std::string output;   // the menu's whole output, or scripted use's standard error
    int status;
    Changes changes;
    std::vector<std::string> othersAfter;  // files that stay the other user's, mode 0600
};

}  // namespace

// Root at work in a folder that another user can write: a link that user plants
// is never followed, and each file written keeps the owner and the permission
// bits of the file whose bytes it holds.
TEST(ReplaceFile, ASecondUserRedirectsAndReadsNothing) {
    const std::optional<User> other = otherUser();
    if (!other) GTEST_SKIP() << "a second user is needed: run as root, with useradd";
    const std::string cpcFile = cpcFileOf("GAME.BIN", GAME_1000_BYTES);
    const std::vector<CrossUserCase> cases = {
        {"scripted, the backup planted",
         {"--load=4000", "shared/GAME.BIN"},
         false,
         "GAME.bak",
         "gorbel: shared/GAME.bak : écriture impossible/cannot write (symbolic link)\n",
         1,
         {},
         {}},
        {"scripted, the output planted",
         {"--load=4000", "shared/GAME.BIN", "shared/OUT.CPC"},
         false,
         "OUT.CPC",
         "gorbel: shared/OUT.CPC : écriture impossible/cannot write (symbolic link)\n",
         1,
         {},
         {}},
        {"menu, the backup planted",
         {"shared/GAME.BIN"},
         true,
         "GAME.bak",
         "Impossible d'écrire la sauvegarde shared/GAME.bak/Cannot write backup shared/GAME.bak. "
         "Désolé.\n",
         1,
         {},
         {}},
        {"scripted, in place",
         {"--load=4000", "shared/GAME.BIN"},
         false,
         "",
         "",
         0,
         {{"shared/GAME.BIN", cpcFile}, {"shared/GAME.bak", GAME_1000_BYTES}},
         {"shared/GAME.BIN", "shared/GAME.bak"}},
        {"menu, in place",
         {"shared/GAME.BIN"},
         true,
         "",
         std::string(CLEAR) + menuFor("shared/GAME.bak", 1000, "shared/GAME.BIN", 0) + NO_KEYBOARD,
         1,
         {{"shared/GAME.bak", GAME_1000_BYTES}},
         {"shared/GAME.BIN", "shared/GAME.bak"}},
    };
    for (const CrossUserCase& attack : cases) {
        SCOPED_TRACE(attack.what);
        TempDir dir;
        shareFolder(dir, *other, attack.planted);
        const Snapshot before = snapshot(dir.path());
        if (attack.menu) {
            const PlainRun run = runWithoutTerminal(dir.path(), attack.arguments);
            EXPECT_EQ(run.status, attack.status);
            EXPECT_EQ(run.output, attack.output);
        } else {
            const ScriptedRun run = runScripted(dir.path(), attack.arguments);
            EXPECT_EQ(run.status, attack.status);
            EXPECT_EQ(run.err, attack.output);
        }
        const Snapshot after = snapshot(dir.path());
        EXPECT_EQ(after, expectedAfter(dir.path(), before, attack.changes, after));
        for (const std::string& name : attack.othersAfter) {
            struct stat status {};
            ASSERT_EQ(stat((dir / name).c_str(), &status), 0) << name;
            EXPECT_EQ(status.st_uid, other->uid) << name;
            EXPECT_EQ(status.st_gid, other->gid) << name;
            EXPECT_EQ(status.st_mode & 07777, 0600u) << name;
        }
    }
}

namespace {

struct LinkCase {
    const char* what;
    fs::perms folderMode;
    bool folderOthers;  // the shared folder belongs to the other user
    std::string link;   // in the shared folder, to `target`
    std::string target;
    bool linkOthers;  // the link belongs to the other user
    std::vector<std::string> arguments;
    bool refused;
    Changes changes;  // after a header written, when the link is followed
};

std::string plantedLink(const std::string& name) {
    return name +
           " : lien d'un autre utilisateur dans un dossier partagé, non suivi/another user's link "
           "in a shared folder, not followed. Désolé.\n";
}

}  // namespace

// Every name the menu opens is opened as the kernel's protection of links in
// shared folders (fs.protected_symlinks) would open it, whatever the system's
// setting: in a sticky folder that everyone may write, a final link is followed
// only when it belongs to the caller or to the folder's owner; elsewhere links
// are followed as always.
TEST(ReplaceFile, TheMenuFollowsNoPlantedLink) {
    const std::optional<User> other = otherUser();
    if (!other) GTEST_SKIP() << "a second user is needed: run as root, with useradd";
    const auto sticky = static_cast<fs::perms>(01777);
    const std::string header = cpcFileOf("shared/OUT.CPC", GAME_1000_BYTES);
    const std::vector<LinkCase> cases = {
        {"another user's link as the CPC file",
         sticky,
         false,
         "OUT.CPC",
         "../VICTIM",
         true,
         {"shared/GAME.BIN", "shared/OUT.CPC"},
         true,
         {}},
        {"another user's link as the DOS file",
         sticky,
         false,
         "LINK.BIN",
         "../VICTIM",
         true,
         {"shared/LINK.BIN", "OUT.CPC"},
         true,
         {}},
        {"another user's link, in place",
         sticky,
         false,
         "LINK.BIN",
         "GAME.BIN",
         true,
         {"shared/LINK.BIN"},
         true,
         {}},
        {"another user's link to a file not yet made",
         sticky,
         false,
         "OUT.CPC",
         "../NEW.CPC",
         true,
         {"shared/GAME.BIN", "shared/OUT.CPC"},
         true,
         {}},
        {"the caller's link",
         sticky,
         false,
         "OUT.CPC",
         "../VICTIM",
         false,
         {"shared/GAME.BIN", "shared/OUT.CPC"},
         false,
         {{"VICTIM", header}}},
        {"the folder owner's link",
         sticky,
         true,
         "OUT.CPC",
         "../VICTIM",
         true,
         {"shared/GAME.BIN", "shared/OUT.CPC"},
         false,
         {{"VICTIM", header}}},
        {"another user's link in a folder that is not sticky",
         static_cast<fs::perms>(0777),
         false,
         "OUT.CPC",
         "../VICTIM",
         true,
         {"shared/GAME.BIN", "shared/OUT.CPC"},
         false,
         {{"VICTIM", header}}},
        {"another user's link in a sticky folder that not everyone may write",
         static_cast<fs::perms>(01775),
         false,
         "OUT.CPC",
         "../VICTIM",
         true,
         {"shared/GAME.BIN", "shared/OUT.CPC"},
         false,
         {{"VICTIM", header}}},
        {"the caller's link, in place",
         sticky,
         false,
         "OUT.CPC",
         "GAME.BIN",
         false,
         {"shared/GAME.BIN", "shared/OUT.CPC"},
         false,
         {{"shared/GAME.BIN", header}, {"shared/GAME.bak", GAME_1000_BYTES}}},
    };
    for (const LinkCase& link : cases) {
        SCOPED_TRACE(link.what);
        TempDir dir;
        shareFolder(dir, *other, "");
        fs::create_symlink(link.target, dir / "shared" / link.link);
        if (link.linkOthers) {
            ASSERT_EQ(lchown((dir / "shared" / link.link).c_str(), other->uid, other->gid), 0);
        }
        if (link.folderOthers) {
            ASSERT_EQ(chown((dir / "shared").c_str(), other->uid, other->gid), 0);
        }
        fs::permissions(dir / "shared", link.folderMode);
        const Snapshot before = snapshot(dir.path());
        if (link.refused) {
            const PlainRun run = runWithoutTerminal(dir.path(), link.arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, plantedLink(link.arguments.front() == "shared/LINK.BIN"
                                                  ? "shared/LINK.BIN"
                                                  : link.arguments.back()));
            EXPECT_EQ(snapshot(dir.path()), before);
            continue;
        }
        PtySession session(dir.path(), link.arguments);
        ASSERT_TRUE(reachMenu(session));
        ASSERT_TRUE(insertHeader(session, {"0", "2", "4000", "4000"}, "O"));
        EXPECT_TRUE(quitFromMenu(session));
        const Snapshot after = snapshot(dir.path());
        EXPECT_EQ(after, expectedAfter(dir.path(), before, link.changes, after));
    }
}

namespace {

// Who owns the link that names a folder in the shared folder.
enum class LinkOwner { Other, Caller, FolderOwner };

struct FolderLinkCase {
    const char* what;
    std::vector<std::string> arguments;  // run in the folder that holds shared/
    LinkOwner owner;
    fs::perms sharedMode;
    std::string err;      // empty: the link is followed, and `written` is in victim/
    std::string written;  // the file written through a followed link
};

// The line of a folder named `name` that is another user's link in a shared folder.
std::string plantedFolder(const std::string& name, const std::string& frame = "") {
    return "gorbel: " + name + " : " + plantedLinkReason() + frame + "\n";
}

}  // namespace

// Every name a scripted job writes to or through (FILE, --to=DIR, --disc,
// --tape, --wav) is refused, status 1 and nothing changed, when its folder's
// name ends in another user's link in a sticky folder that everyone may write:
// run as root, a job would write root's files where that user chose. The rule is
// the menu's, whatever the system's setting: the caller's link, the folder
// owner's, or a link in a folder that not everyone may write is followed.
TEST(ReplaceFile, NoScriptedJobWritesThroughAPlantedFolderLink) {
    const std::optional<User> other = otherUser();
    if (!other) GTEST_SKIP() << "a second user is needed: run as root, with useradd";
    const auto sticky = static_cast<fs::perms>(01777);
    const std::vector<FolderLinkCase> cases = {
        {"--to",
         {"--disc=game.dsk", "--get", "*", "--to=shared/out"},
         LinkOwner::Other,
         sticky,
         plantedFolder("shared/out", " (--to)"),
         ""},
        {"--to with a final slash",
         {"--disc=game.dsk", "--get", "*", "--to=shared/out/"},
         LinkOwner::Other,
         sticky,
         plantedFolder("shared/out/", " (--to)"),
         ""},
        {"--to ending in a dot",
         {"--disc=game.dsk", "--get", "*", "--to=shared/out/."},
         LinkOwner::Other,
         sticky,
         plantedFolder("shared/out/.", " (--to)"),
         ""},
        {"--get's FILE",
         {"--disc=game.dsk", "--get", "GAME.BIN", "shared/out/GAME.BIN"},
         LinkOwner::Other,
         sticky,
         plantedFolder("shared/out"),
         ""},
        {"--get's FILE after a double slash",
         {"--disc=game.dsk", "--get", "GAME.BIN", "shared/out//GAME.BIN"},
         LinkOwner::Other,
         sticky,
         plantedFolder("shared/out"),
         ""},
        {"--load's CPCFILE",
         {"--load=4000", "GAME.BIN", "shared/out/GAME.CPC"},
         LinkOwner::Other,
         sticky,
         plantedFolder("shared/out"),
         ""},
        {"--strip's DOSFILE",
         {"--strip", "GAME.CPC", "shared/out/GAME.BIN"},
         LinkOwner::Other,
         sticky,
         plantedFolder("shared/out"),
         ""},
        {"--disc",
         {"--disc=shared/out/new.dsk", "--put", "GAME.CPC"},
         LinkOwner::Other,
         sticky,
         plantedFolder("shared/out"),
         ""},
        {"--tape",
         {"--tape=shared/out/new.cdt", "--put", "GAME.CPC"},
         LinkOwner::Other,
         sticky,
         plantedFolder("shared/out"),
         ""},
        {"--wav",
         {"--tape=game.cdt", "--wav=shared/out/game.wav"},
         LinkOwner::Other,
         sticky,
         plantedFolder("shared/out"),
         ""},
        {"the caller's link",
         {"--disc=game.dsk", "--get", "*", "--to=shared/out"},
         LinkOwner::Caller,
         sticky,
         "",
         "GAME.BIN"},
        {"the folder owner's link",
         {"--load=4000", "GAME.BIN", "shared/out/GAME.CPC"},
         LinkOwner::FolderOwner,
         sticky,
         "",
         "GAME.CPC"},
        {"a link in a folder that is not sticky",
         {"--tape=game.cdt", "--wav=shared/out/game.wav"},
         LinkOwner::Other,
         static_cast<fs::perms>(0777),
         "",
         "game.wav"},
    };
    for (const FolderLinkCase& link : cases) {
        SCOPED_TRACE(link.what);
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
        writeFile(dir / "GAME.CPC", cpcFileOf("GAME.CPC", GAME_1000_BYTES));
        ASSERT_EQ(runScripted(dir.path(), {"--disc=game.dsk", "--put", "GAME.BIN"}).status, 0);
        ASSERT_EQ(runScripted(dir.path(), {"--tape=game.cdt", "--put", "GAME.BIN"}).status, 0);
        fs::create_directory(dir / "victim");
        fs::create_directory(dir / "shared");
        fs::create_symlink("../victim", dir / "shared/out");
        if (link.owner != LinkOwner::Caller) {
            ASSERT_EQ(lchown((dir / "shared/out").c_str(), other->uid, other->gid), 0);
        }
        if (link.owner == LinkOwner::FolderOwner) {
            ASSERT_EQ(chown((dir / "shared").c_str(), other->uid, other->gid), 0);
        }
        fs::permissions(dir / "shared", link.sharedMode);
        const Snapshot before = snapshot(dir.path());
        const ScriptedRun run = runScripted(dir.path(), link.arguments);
        if (!link.err.empty()) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, link.err);
            EXPECT_EQ(snapshot(dir.path()), before);
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_regular_file(dir / "victim" / link.written));
    }
}

namespace {

// ---- Many files written together

// `count` CPC files F00.BIN... on game.dsk in `dir`, each of its own bytes; the
// files, by name, as --get takes them out.
std::map<std::string, std::string> discOfFiles(const TempDir& dir, std::size_t count) {
    std::map<std::string, std::string> files;
    std::vector<std::string> arguments = {"--disc=game.dsk", "--put"};
    fs::create_directory(dir / "in");
    for (std::size_t index = 0; index < count; ++index) {
        const std::string name = formatText("F%02zu.BIN", index);
        files[name] = cpcFileOf(name, patternBytes(200 + index * 7).substr(index));
        writeFile(dir / "in" / name, files[name]);
        arguments.push_back("in/" + name);
    }
    EXPECT_EQ(runScripted(dir.path(), arguments).status, 0);
    return files;
}

// The names in `folder`, temporary files included.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// True when no temporary file of the writer is left in `folder`.
testing::AssertionResult noTemporaryFileIn(const fs::path& folder) {
    for (const std::string& name : namesIn(folder)) {
        if (name.starts_with(".gorbel-")) return testing::AssertionFailure() << name << " left";
    }
    return testing::AssertionSuccess();
}

struct BatchTrace {
    const char* what;
    std::vector<std::string> inject;  // strace's options that change the calls
    bool flushedOneByOne;             // each new file by an fsync of its own
    bool unnamed = true;              // on a file system with O_TMPFILE
    int descriptors = 0;              // the most the program may open, when not 0
};

// One new file of a batch, as the trace shows it.
struct MadeFile {
    bool unnamed = false;
    std::string temporary;  // its temporary name, named or linked for an instant
    std::size_t lastWrite = 0;
    bool closed = false;
    bool flushed = false;   // by an fsync of its own
    std::size_t named = 0;  // the call that gave it its name
};

// Checks the calls of a batch: every new file is made, written (and, named,
// closed) before it is flushed, by a syncfs after its last write or an fsync of
// its own, before it takes its name, and the folder is flushed once after the
// last name. `files` is the made files, in order.
testing::AssertionResult checkBatch(const std::vector<Call>& calls, std::vector<MadeFile>& files) {
    std::string folder;
    std::map<std::string, std::size_t> open;  // descriptor -> its file
    std::vector<std::size_t> syncfs;
    std::vector<std::size_t> folderFlushes;
    const auto byTemporary = [&](const std::string& name) {
        for (std::size_t at = 0; at < files.size(); ++at) {
            if (files[at].temporary == name) return at;
        }
        return files.size();
    };
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const Call& call = calls[index];
        const std::string fd = firstArgument(call);
        const bool made = call.name == "openat" && call.result.find('-') == std::string::npos &&
                          (call.arguments.find("O_EXCL") != std::string::npos ||
                           call.arguments.find("O_TMPFILE") != std::string::npos);
        if (made) {
            folder = fd;
            files.push_back(
                {call.arguments.find("O_TMPFILE") != std::string::npos,
                 call.arguments.find("O_EXCL") != std::string::npos ? quoted(call, 0) : ""});
            open[call.result] = files.size() - 1;
        } else if (call.name == "openat" && quoted(call, 0).starts_with(".gorbel-")) {
            const std::size_t at = byTemporary(quoted(call, 0));
            if (at == files.size() || !files[at].closed)
                return testing::AssertionFailure() << "opened again before it was closed";
            open[call.result] = at;
        } else if ((call.name == "write" || call.name == "writev") && open.count(fd)) {
            files[open[fd]].lastWrite = index;
        } else if (call.name == "fsync" && open.count(fd)) {
            files[open[fd]].flushed = true;
        } else if (call.name == "close" && open.count(call.arguments)) {
            MadeFile& file = files[open[call.arguments]];
            if (file.unnamed && file.named == 0)
                return testing::AssertionFailure() << "an unnamed file closed before its link";
            file.closed = true;
            open.erase(call.arguments);
        } else if (call.name == "syncfs") {
            if (fd != folder) return testing::AssertionFailure() << "syncfs of " << fd;
            for (const MadeFile& file : files) {
                if (file.named == 0 && !file.unnamed && !file.closed)
                    return testing::AssertionFailure() << "syncfs before every file is closed";
            }
            syncfs.push_back(index);
        } else if ((call.name == "linkat" || isRename(call)) && call.result.starts_with("-1")) {
            continue;
        } else if (call.name == "linkat") {
            const std::string linked = argument(call, 0) == "AT_FDCWD"
                                           ? quoted(call, 0).substr(sizeof "/proc/self/fd/" - 1)
                                           : argument(call, 0);
            if (!open.count(linked)) return testing::AssertionFailure() << "linked: " << linked;
            MadeFile& file = files[open[linked]];
            const std::string name = quoted(call, argument(call, 0) == "AT_FDCWD" ? 2 : 1);
            if (name.starts_with(".gorbel-")) {
                file.temporary = name;
            } else {
                file.named = index;
            }
        } else if (isRename(call)) {
            const std::size_t at = byTemporary(quoted(call, 0));
            if (at == files.size())
                return testing::AssertionFailure() << "renamed: " << call.arguments;
            files[at].named = index;
        } else if (call.name == "fsync" && fd == folder) {
            folderFlushes.push_back(index);
        } else if (call.name == "unlinkat") {
            return testing::AssertionFailure() << "a temporary file removed: " << call.arguments;
        }
    }
    std::size_t lastNamed = 0;
    for (const MadeFile& file : files) {
        if (file.named == 0) return testing::AssertionFailure() << "a new file never named";
        const bool synced = std::any_of(syncfs.begin(), syncfs.end(), [&](std::size_t at) {
            return at > file.lastWrite && at < file.named;
        });
        if (!file.flushed && !synced)
            return testing::AssertionFailure() << "named before it reached the disc";
        lastNamed = std::max(lastNamed, file.named);
    }
    if (folderFlushes.size() != 1)
        return testing::AssertionFailure()
               << "the folder flushed " << folderFlushes.size() << " times";
    if (folderFlushes.front() < lastNamed)
        return testing::AssertionFailure() << "the folder flushed before the last name";
    return testing::AssertionSuccess();
}

}  // namespace

// --get of a whole disc: every new file is written, then all reach the disc (one
// syncfs, or an fsync of each where syncfs fails) before the first takes its
// name, and the folder is flushed once, after the last. Unnamed files stay open
// until then: with few descriptors to hold them, they go in rounds, each of
// them flushed before its names.
TEST(ReplaceFile, ABatchReachesTheDiscBeforeItsFirstRenameAndItsFolderOnceAfter) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    const std::vector<BatchTrace> traces = {
        {"syncfs", {}, false},
        {"syncfs refused", {"-e", "inject=syncfs:error=ENOSYS"}, true},
        {"syncfs failing", {"-e", "inject=syncfs:error=EIO"}, true},
        {"few descriptors", {}, false, true, 24},
        // A kernel that lets only a privileged caller link a descriptor.
        {"links through /proc", {"-e", "inject=linkat:error=ENOENT:when=1"}, false},
        {"named, syncfs", {}, false, false},
        {"named, syncfs refused", {"-e", "inject=syncfs:error=ENOSYS"}, true, false},
    };
    const std::vector<std::string> arguments = {"--disc=game.dsk", "--get", "*", "--to=out"};
    for (const BatchTrace& trace : traces) {
        SCOPED_TRACE(trace.what);
        TempDir dir;
        const std::map<std::string, std::string> files = discOfFiles(dir, 64);
        fs::create_directory(dir / "out");
        TempDir logDir;
        StartOptions traced = tracedInto(logDir / "trace");
        for (std::string& option : traced.wrapper) {
            if (option.starts_with("trace=")) option += ",syncfs,unlinkat";
        }
        traced.wrapper.insert(traced.wrapper.begin() + 1, trace.inject.begin(), trace.inject.end());
        if (!trace.unnamed) {
            const std::vector<std::string> refused =
                withoutUnnamedFiles(dir.path(), arguments, false, 1);
            traced.wrapper.insert(traced.wrapper.begin() + 1, refused.begin(), refused.end());
        }
        if (trace.descriptors != 0) {
            traced.wrapper.insert(
                traced.wrapper.end(),
                {"/usr/bin/prlimit",
                 formatText("--nofile=%d:%d", trace.descriptors, trace.descriptors), "--"});
        }
        const ScriptedRun run = runScripted(dir.path(), arguments, traced);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const auto& [name, bytes] : files) EXPECT_EQ(readFile(dir / "out" / name), bytes);
        EXPECT_EQ(namesIn(dir / "out").size(), files.size());

        std::vector<MadeFile> made;
        EXPECT_TRUE(checkBatch(readTrace(logDir / "trace"), made));
        EXPECT_EQ(made.size(), files.size());
        for (const MadeFile& file : made) {
            EXPECT_EQ(file.unnamed, trace.unnamed);
            EXPECT_EQ(file.flushed, trace.flushedOneByOne);
        }
    }
}

// --get of a whole disc, on a file system with unnamed files, costs five calls a
// file: the look at its name, its creation, its write, its link and its close;
// the folder is opened, flushed and closed once, with one syncfs for all, and
// the image is looked at once.
TEST(ReplaceFile, EachFileOfABatchCostsFiveSystemCalls) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    const int probe = open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) GTEST_SKIP() << "the temporary folder takes no unnamed file";
    close(probe);
    const std::map<std::string, std::string> files = discOfFiles(dir, 64);
    fs::create_directory(dir / "out");
    TempDir logDir;
    StartOptions traced;
    traced.wrapper = {"/usr/bin/strace",           "-qq", "-o",
                      (logDir / "trace").string(), "-E",  "ASAN_OPTIONS=detect_leaks=0"};
    const ScriptedRun run =
        runScripted(dir.path(), {"--disc=game.dsk", "--get", "*", "--to=out"}, traced);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Call> calls = readTrace(logDir / "trace");
    std::size_t folderOpened = calls.size();
    std::size_t folderClosed = 0;
    std::string folder;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const Call& call = calls[index];
        if (folder.empty() && call.name == "openat" && quoted(call, 0) == "out" &&
            call.arguments.find("O_PATH") == std::string::npos) {
            folderOpened = index;
            folder = call.result;
        } else if (!folder.empty() && call.name == "close" && call.arguments == folder) {
            folderClosed = index;
        }
    }
    ASSERT_LT(folderOpened, folderClosed);
    std::map<std::string, std::size_t> byName;
    for (std::size_t index = folderOpened + 1; index < folderClosed; ++index) {
        ++byName[calls[index].name];
    }
    const std::map<std::string, std::size_t> expected = {
        // The image, which no file may replace, is looked at once.
        {"newfstatat", 64 + 1}, {"openat", 64}, {"writev", 64}, {"linkat", 64},
        {"close", 64},          {"syncfs", 1},  {"fsync", 1}};
    EXPECT_EQ(byName, expected);
}

// Where unnamed files can be made but not linked (a kernel that lets only a
// privileged caller link a descriptor, and no /proc to link through, as in a
// chroot), each file is written again as a named temporary file: every file is
// whole and no temporary file is left.
TEST(ReplaceFile, UnnamedFilesThatCannotBeLinkedAreWrittenNamed) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    const std::map<std::string, std::string> files = discOfFiles(dir, 64);
    fs::create_directory(dir / "out");
    writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
    writeFile(dir / "OLD.CPC", "an older CPC file");
    const StartOptions traced =
        underStrace({"-e", "trace=linkat,access", "-e", "inject=linkat:error=ENOENT", "-e",
                     "inject=access:error=ENOENT"});
    const ScriptedRun batch =
        runScripted(dir.path(), {"--disc=game.dsk", "--get", "*", "--to=out"}, traced);
    EXPECT_EQ(batch.status, 0) << batch.err;
    for (const auto& [name, bytes] : files) EXPECT_EQ(readFile(dir / "out" / name), bytes);
    EXPECT_EQ(namesIn(dir / "out").size(), files.size());
    const ScriptedRun replaced =
        runScripted(dir.path(), {"--load=4000", "GAME.BIN", "OLD.CPC"}, traced);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(readFile(dir / "OLD.CPC"), cpcFileOf("OLD.CPC", GAME_1000_BYTES));
    EXPECT_TRUE(noTemporaryFileIn(dir.path()));
}

namespace {

struct BatchObstacle {
    const char* what;
    void (*place)(const TempDir& dir);  // puts the obstacle at out/F02.BIN
    std::string reason;                 // in the line that names out/F02.BIN
    bool unprivileged = false;          // run as a user who may not write a 0444 file
    long fileSizeLimit = 0;
};

}  // namespace

// In a batch, a file that cannot be written is told in one line, as when it is
// written alone, stays as it was, and the others still come out whole.
TEST(ReplaceFile, AFileOfABatchThatCannotBeWrittenLeavesTheOthers) {
    const std::vector<BatchObstacle> obstacles = {
        {"a symbolic link",
         [](const TempDir& dir) { fs::create_symlink("../VICTIM", dir / "out/F02.BIN"); },
         "symbolic link"},
        {"a folder", [](const TempDir& dir) { fs::create_directory(dir / "out/F02.BIN"); },
         "Is a directory"},
        {"a pipe",
         [](const TempDir& dir) { ASSERT_EQ(mkfifo((dir / "out/F02.BIN").c_str(), 0600), 0); },
         "not a file"},
        // Refused while it is written, when the others are on their way.
        {"a file past the size limit",
         [](const TempDir& dir) { writeFile(dir / "out/F02.BIN", "the earlier bytes"); },
         "File too large", false, 600},
        // Last: without a second user, root may write it, and the table ends here.
        {"a read-only file",
         [](const TempDir& dir) {
             writeFile(dir / "out/F02.BIN", "read only");
             fs::permissions(dir / "out/F02.BIN", static_cast<fs::perms>(0444));
         },
         "Permission denied", true},
    };
    for (const BatchObstacle& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.what);
        TempDir dir;
        std::map<std::string, std::string> files = discOfFiles(dir, 5);
        // F02.BIN alone is past the size limit: the others are under 400 bytes.
        files["F02.BIN"] = cpcFileOf("F02.BIN", patternBytes(1000));
        writeFile(dir / "in/F02.BIN", files["F02.BIN"]);
        ASSERT_EQ(runScripted(dir.path(), {"--disc=game.dsk", "--put", "in/F02.BIN"}).status, 0);
        writeFile(dir / "VICTIM", "must stay");
        fs::create_directory(dir / "out");
        obstacle.place(dir);
        StartOptions caller = withFileSizeLimit(obstacle.fileSizeLimit);
        if (obstacle.unprivileged && geteuid() == 0) {
            const std::optional<User> other = otherUser();
            if (!other) GTEST_SKIP() << "a second user is needed: run as root, with useradd";
            giveTo(dir.path(), *other);
            caller = runAs(*other);
        }
        const Snapshot before = snapshot(dir / "out");
        const ScriptedRun run =
            runScripted(dir.path(), {"--disc=game.dsk", "--get", "*", "--to=out"}, caller);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "gorbel: out/F02.BIN : écriture impossible/cannot write (" +
                               obstacle.reason + ")\n");
        EXPECT_EQ(snapshot(dir / "out").at("F02.BIN"), before.at("F02.BIN"));
        EXPECT_EQ(readFile(dir / "VICTIM"), "must stay");
        for (const auto& [name, bytes] : files) {
            if (name != "F02.BIN") {
                EXPECT_EQ(readFile(dir / "out" / name), bytes) << name;
            }
        }
        EXPECT_EQ(namesIn(dir / "out").size(), files.size());
    }
}

namespace {

struct BatchSignal {
    const char* what;
    std::string call;  // the call on which strace sends the signal, as inject= names it
    std::size_t kept;  // the files in place when the program ends
    bool unnamed;      // on a file system with O_TMPFILE
    // The files in place after SIGKILL, which ends the program before the call.
    std::size_t killedKept = 0;
};

// One signal sent at one point of a batch: the case of the test below.
struct SignalInBatch {
    std::string what;
    int signalNumber;
    BatchSignal point;
};

std::vector<SignalInBatch> signalsInBatch() {
    const std::vector<BatchSignal> points = {
        {"while the new files are written", "writev:when=30", 0, true},
        {"on the flush of them all", "syncfs", 0, true},
        {"after the tenth link", "linkat:when=10", 10, true, 9},
        {"named, while the temporary files are written", "writev:when=30", 0, false},
        {"named, on the flush of them all", "syncfs", 0, false},
        {"named, after the tenth rename", "renameat:when=10", 10, false},
    };
    std::vector<SignalInBatch> cases;
    for (const auto& [signalNumber, signalName] :
         {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"},
          std::pair{SIGKILL, "SIGKILL"}}) {
        for (const BatchSignal& point : points) {
            if (signalNumber == SIGKILL && !point.unnamed) continue;
            cases.push_back({std::string(signalName) + " " + point.what, signalNumber, point});
        }
    }
    return cases;
}

class ASignalInTheMiddleOfABatch : public ::testing::TestWithParam<SignalInBatch> {};

}  // namespace

// A signal that ends the program in the middle of a batch leaves no new file but
// those in place, whole: unnamed files vanish with the program, even killed by
// SIGKILL; named temporary files are removed by the signal's handler, which
// SIGKILL never runs.
TEST_P(ASignalInTheMiddleOfABatch, LeavesNoTemporaryFile) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    const int signalNumber = GetParam().signalNumber;
    const BatchSignal& point = GetParam().point;
    const std::vector<std::string> arguments = {"--disc=game.dsk", "--get", "*", "--to=out"};
    TempDir dir;
    const std::map<std::string, std::string> files = discOfFiles(dir, 64);
    fs::create_directory(dir / "out");
    const std::string call = point.call.substr(0, point.call.find(':'));
    StartOptions traced =
        underStrace({"-e", "trace=openat," + call, "-e",
                     "inject=" + point.call + ":signal=" + std::to_string(signalNumber)});
    if (!point.unnamed) {
        const std::vector<std::string> refused =
            withoutUnnamedFiles(dir.path(), arguments, false, 1);
        traced.wrapper.insert(traced.wrapper.begin() + 1, refused.begin(), refused.end());
    }
    const ScriptedRun run = runScripted(dir.path(), arguments, traced);
    EXPECT_EQ(run.status, 128 + signalNumber) << run.err;
    EXPECT_TRUE(noTemporaryFileIn(dir / "out"));
    const std::set<std::string> left = namesIn(dir / "out");
    EXPECT_EQ(left.size(), signalNumber == SIGKILL ? point.killedKept : point.kept);
    for (const std::string& name : left) {
        ASSERT_EQ(files.count(name), 1u) << name;
        EXPECT_EQ(readFile(dir / "out" / name), files.at(name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(ReplaceFile, ASignalInTheMiddleOfABatch,
                         ::testing::ValuesIn(signalsInBatch()), CaseNamed());

namespace {

// Runs gorbel with `arguments` in `dir`, its output dropped, and sends it SIGKILL
// `delay` after its start; waits for its end. False when it could not be started.
bool killedAfter(const fs::path& dir, const std::vector<std::string>& arguments,
                 std::chrono::microseconds delay) {
    const std::string binary = gorbelBinary();
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (chdir(dir.c_str()) != 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 ||
            dup2(null, 2) < 0) {
            _exit(127);
        }
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) return false;
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    return waitpid(pid, &status, 0) == pid;
}

}  // namespace

// SIGKILL at any instant of a --get that replaces 64 files: each file holds its old
// bytes or its new ones, whole, and the call's one temporary name, which a file that
// replaces another takes between its link and its rename, is at most one file, whole.
// The kills are spread over the length of a whole call, 300 of them, in slices
// that ctest runs side by side: slice N takes the kills N, N + SLICES, ...
constexpr int KILLS = 300;
constexpr int KILL_SLICES = 10;

class SigkillAtAnyInstant : public ::testing::TestWithParam<int> {};

TEST_P(SigkillAtAnyInstant, OfAReplacementLeavesEveryFileWhole) {
    TempDir dir;
    const std::map<std::string, std::string> files = discOfFiles(dir, 64);
    fs::create_directory(dir / "out");
    const auto oldBytes = [](const std::string& name) { return "old " + name; };
    for (const auto& [name, bytes] : files) writeFile(dir / "out" / name, oldBytes(name));
    const std::vector<std::string> arguments = {"--disc=game.dsk", "--get", "*", "--to=out"};
    // The length of a whole call, the shortest of three.
    auto whole = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(runScripted(dir.path(), arguments).status, 0);
        whole = std::min(whole, std::chrono::steady_clock::now() - start);
    }
    int leftBehind = 0;
    for (int kill = GetParam(); kill < KILLS; kill += KILL_SLICES) {
        const auto delay =
            std::chrono::duration_cast<std::chrono::microseconds>(whole * kill / KILLS);
        ASSERT_TRUE(killedAfter(dir.path(), arguments, delay));
        std::vector<std::string> temporary;
        for (const std::string& name : namesIn(dir / "out")) {
            if (files.count(name) == 1) {
                const std::string bytes = readFile(dir / "out" / name);
                ASSERT_TRUE(bytes == files.at(name) || bytes == oldBytes(name))
                    << name << " is neither old nor new after a kill at " << delay.count() << " us";
                continue;
            }
            ASSERT_TRUE(name.starts_with(".gorbel-") && name.ends_with(".tmp")) << name;
            temporary.push_back(name);
        }
        ASSERT_LE(temporary.size(), 1u) << "after a kill at " << delay.count() << " us";
        if (temporary.empty()) continue;
        // Whole: the new bytes of one of the files.
        const std::string bytes = readFile(dir / "out" / temporary.front());
        EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                                [&bytes](const auto& file) { return file.second == bytes; }));
        fs::remove(dir / "out" / temporary.front());
        ++leftBehind;
    }
    RecordProperty("kills that left the temporary name", leftBehind);
}

INSTANTIATE_TEST_SUITE_P(ReplaceFile, SigkillAtAnyInstant, ::testing::Range(0, KILL_SLICES),
                         [](const ::testing::TestParamInfo<int>& slice) {
                             return "Slice" + std::to_string(slice.param);
                         });

// A batch larger than the guard holds is cut into parts that it holds, and files
// named in several folders each go to their own: every file is written.
TEST(ReplaceFile, ABatchOfAnySizeInAnyFoldersIsWrittenWhole) {
    TempDir dir;
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    std::vector<std::string> bytes;
    std::vector<FileToReplace> files;
    for (std::size_t index = 0; index < 150; ++index) bytes.push_back(patternBytes(index + 1));
    for (std::size_t index = 0; index < 150; ++index) {
        // Runs of 100 in a/, then 10 in b/, then 40 in a/ again.
        const char* folder = index >= 100 && index < 110 ? "b" : "a";
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes[index].data());
        files.push_back({(dir / folder / formatText("F%zu", index)).string(),
                         {std::span<const std::uint8_t>(data, bytes[index].size())}});
    }
    writeFile(dir / "a/F5", "replaced");
    files.push_back({(dir / "a").string(), {}});
    const std::vector<WriteFault> faults = replaceFiles(files);
    ASSERT_EQ(faults.size(), files.size());
    for (std::size_t index = 0; index < 150; ++index) {
        EXPECT_EQ(faults[index].kind, WriteFaultKind::None) << index;
        EXPECT_EQ(readFile(files[index].name), bytes[index]) << index;
    }
    EXPECT_EQ(writeFaultLine(faults.back()),
              (dir / "a").string() + " : écriture impossible/cannot write (Is a directory)");
    EXPECT_EQ(namesIn(dir / "a").size(), 140u);
    EXPECT_EQ(namesIn(dir / "b").size(), 10u);
}

namespace {

// Bytes whose one piece is asked for once the writer has looked at the name and
// made its new file: `plant` then puts something under that name first, as another
// program could in that instant.
class PlantingBytes final : public ByteSource {
  public:
    PlantingBytes(std::function<void()> plant, const std::string& bytes)
        : plant_(std::move(plant)), bytes_(bytes.begin(), bytes.end()) {}
    std::span<const std::uint8_t> next() override {
        if (asked_++ > 0) return {};
        if (plant_) plant_();
        return bytes_;
    }
    int asked() const { return asked_; }

  private:
    std::function<void()> plant_;
    std::vector<std::uint8_t> bytes_;
    int asked_ = 0;
};

struct Planted {
    const char* what;
    void (*place)(const fs::path& name);  // nullptr: nothing takes the name
};

}  // namespace

// A file that must replace nothing is written where nothing has its name; what takes
// the name between the writer's look and its last step, a file, a link or a folder,
// stays as it is, the fault is Exists with its one line, and nothing else is left in
// the folder. What had the name before is found at the look, before a byte is asked.
TEST(ReplaceFile, AFileKeptFromReplacingTakesNoNameThatAppearsMeanwhile) {
    const std::string bytes = "the new file's bytes";
    const std::vector<Planted> table = {
        {"nothing", nullptr},
        {"a file", [](const fs::path& name) { writeFile(name, "another program's bytes"); }},
        {"a symbolic link", [](const fs::path& name) { fs::create_symlink("VICTIM", name); }},
        {"a folder", [](const fs::path& name) { fs::create_directory(name); }},
    };
    for (const Planted& planted : table) {
        SCOPED_TRACE(planted.what);
        TempDir dir;
        const fs::path target = dir / "PROG.BAS";
        Snapshot atTheLastStep;
        PlantingBytes pieces(
            [&] {
                if (planted.place != nullptr) planted.place(target);
                atTheLastStep = snapshot(dir.path());
            },
            bytes);
        WriteFault fault;
        const bool written = replaceFileFrom(target.string(), pieces, fault, Existing::Keep);
        if (planted.place == nullptr) {
            EXPECT_TRUE(written);
            EXPECT_EQ(readFile(target), bytes);
            EXPECT_EQ(namesIn(dir.path()).size(), 1u);
            continue;
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(fault.kind, WriteFaultKind::Exists);
        EXPECT_EQ(writeFaultLine(fault),
                  target.string() +
                      " : existe déjà ; nommez le fichier pour le remplacer/exists; name the file "
                      "to replace it (--force)");
        EXPECT_EQ(snapshot(dir.path()), atTheLastStep);
        // Found there before the write, it is refused before a byte is asked for.
        PlantingBytes again(nullptr, bytes);
        EXPECT_FALSE(replaceFileFrom(target.string(), again, fault, Existing::Keep));
        EXPECT_EQ(fault.kind, WriteFaultKind::Exists);
        EXPECT_EQ(again.asked(), 0);
        EXPECT_EQ(snapshot(dir.path()), atTheLastStep);
    }
}

namespace {

// A job that writes under a name it made up: the calls that make its inputs, its
// own arguments, and the name it makes up.
struct MadeUpJob {
    const char* what;
    std::vector<std::vector<std::string>> before;
    std::vector<std::string> arguments;
    std::string output;
};

// How the last step of the write goes, as strace has it go: the new file unnamed or
// a named temporary file, on a file system with hard links or none (link refused
// with EPERM), and the name taken in that instant or not.
struct LastStep {
    const char* what;
    bool unnamed;
    std::vector<std::string> injected;
    bool taken;
};

}  // namespace

// The name a job makes up, taken between its check and the write (strace has the
// step that would name the file find the name taken): the run is refused with the
// check's own line and status 5, and nothing is left, however the new file was made
// and named. Untaken, the name is the file's in every way, and nothing else is left.
TEST(ReplaceFile, AMadeUpNameTakenBeforeTheLastStepIsRefusedAndNothingIsLeft) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    const std::vector<MadeUpJob> jobs = {
        {"--tokenise", {}, {"--tokenise", "prog.bas"}, "prog.BAS"},
        {"--get on a tape",
         {{"--tape=game.cdt", "--load=4000", "--as=HELLO", "prog.bas"}},
         {"--tape=game.cdt", "--get", "HELLO"},
         "HELLO.BIN"},
    };
    const std::string linkTaken = "inject=linkat:error=EEXIST";
    const std::string noHardLinks = "inject=linkat:error=EPERM";
    const std::vector<LastStep> steps = {
        {"unnamed", true, {}, false},
        {"unnamed, taken", true, {"-e", linkTaken}, true},
        {"named", false, {}, false},
        {"named, taken", false, {"-e", linkTaken}, true},
        {"named, no hard links", false, {"-e", noHardLinks}, false},
        {"named, no hard links, taken",
         false,
         {"-e", noHardLinks, "-e", "inject=renameat2:error=EEXIST"},
         true},
    };
    for (const MadeUpJob& job : jobs) {
        for (const LastStep& step : steps) {
            SCOPED_TRACE(std::string(job.what) + ": " + step.what);
            TempDir dir;
            writeFile(dir / "prog.bas", "10 PRINT \"HI\"\n");
            for (const std::vector<std::string>& arguments : job.before) {
                ASSERT_EQ(runScripted(dir.path(), arguments).status, 0);
            }
            const Snapshot before = snapshot(dir.path());
            // strace injects faults only into the calls it traces.
            std::vector<std::string> options = {"-e",
                                                "trace=openat,linkat,rename,renameat,renameat2"};
            options.insert(options.end(), step.injected.begin(), step.injected.end());
            if (!step.unnamed) {
                const std::vector<std::string> refusal =
                    withoutUnnamedFiles(dir.path(), job.arguments, false, 1);
                options.insert(options.end(), refusal.begin(), refusal.end());
            }
            const ScriptedRun run = runScripted(dir.path(), job.arguments, underStrace(options));
            if (step.taken) {
                EXPECT_EQ(run.status, 5) << run.err;
                EXPECT_EQ(run.err, "gorbel: " + job.output +
                                       " : existe déjà ; nommez le fichier pour le "
                                       "remplacer/exists; name the file to replace it (--force)\n");
                EXPECT_EQ(snapshot(dir.path()), before);
            } else {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_TRUE(fs::is_regular_file(dir / job.output));
                EXPECT_EQ(namesIn(dir.path()).size(), before.size() + 1);
            }
        }
    }
}
