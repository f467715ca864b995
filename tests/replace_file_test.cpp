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
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

// What the writer did for one temporary file: the mode it gave it, and the
// name it renamed it to.
struct Replacement {
    std::string mode;
    std::string renamedTo;
    bool owned = false;  // fchown on the descriptor
};

// Checks the order of the calls made for the temporary file opened at `at`, and
// describes them in `replacement`.
testing::AssertionResult checkReplacement(const std::vector<Call>& calls, std::size_t at,
                                          Replacement& replacement) {
    const Call& created = calls[at];
    for (const char* part : {"O_CREAT", "O_EXCL", "O_NOFOLLOW", ", 0600"}) {
        if (created.arguments.find(part) == std::string::npos) {
            return testing::AssertionFailure()
                   << "created without " << part << ": " << created.arguments;
        }
    }
    const std::string fd = created.result;
    const std::string folder = firstArgument(created);
    const std::size_t nameStart = created.arguments.find('"') + 1;
    const std::string name =
        created.arguments.substr(nameStart, created.arguments.find('"', nameStart) - nameStart);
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
        } else if (onFile && call.name == "write") {
            if (flushed) return testing::AssertionFailure() << "write after fsync";
            written = true;
        } else if (onFile && call.name == "fsync") {
            flushed = true;
        } else if (onFile && call.name == "close") {
            closed = true;
        } else if (isRename(call) && call.arguments.find("\"" + name + "\"") != std::string::npos) {
            if (!flushed || !closed)
                return testing::AssertionFailure() << "renamed before fsync and close";
            if (firstArgument(call) != folder)
                return testing::AssertionFailure() << "renamed by path: " << call.arguments;
            const std::size_t to = call.arguments.rfind(", \"") + 3;
            replacement.renamedTo = call.arguments.substr(to, call.arguments.find('"', to) - to);
            for (std::size_t after = index + 1; after < calls.size(); ++after) {
                if (calls[after].name == "fsync" && firstArgument(calls[after]) == folder) {
                    return testing::AssertionSuccess();
                }
            }
            return testing::AssertionFailure() << "folder not flushed after the rename";
        }
    }
    return testing::AssertionFailure() << "temporary file " << name << " never renamed";
}

const char* const TRACED_CALLS =
    "trace=openat,creat,fchmod,chmod,fchmodat,fchown,chown,lchown,fchownat,write,fsync,"
    "fdatasync,close,rename,renameat,renameat2,ftruncate";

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

struct TraceCase {
    const char* what;
    std::vector<std::string> arguments;
    bool menu;
    std::vector<std::string> written;  // the names renamed into place, in order
    std::vector<std::string> modes;    // the mode each is given
};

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
    for (const TraceCase& trace : cases) {
        SCOPED_TRACE(trace.what);
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
        fs::permissions(dir / "GAME.BIN", fs::perms::owner_read | fs::perms::owner_write);
        writeFile(dir / "OLD.CPC", std::string(128, '\0') + GAME_1000_BYTES);
        fs::permissions(dir / "OLD.CPC", static_cast<fs::perms>(0640));
        TempDir logDir;
        const fs::path log = logDir / "trace";
        const int status =
            trace.menu ? runWithoutTerminal(dir.path(), trace.arguments, tracedInto(log)).status
                       : runScripted(dir.path(), trace.arguments, tracedInto(log)).status;
        EXPECT_EQ(status, trace.menu ? 1 : 0);
        const std::vector<Call> calls = readTrace(log);
        std::vector<std::string> written;
        for (std::size_t at = 0; at < calls.size(); ++at) {
            if (calls[at].name != "openat" ||
                calls[at].arguments.find("O_EXCL") == std::string::npos)
                continue;
            Replacement replacement;
            EXPECT_TRUE(checkReplacement(calls, at, replacement));
            written.push_back(replacement.renamedTo);
            if (written.size() <= trace.modes.size()) {
                EXPECT_EQ(replacement.mode, trace.modes[written.size() - 1])
                    << replacement.renamedTo;
            } else {
                EXPECT_FALSE(replacement.mode.empty())
                    << "a new file takes its mode through fchmod";
            }
            // Run as root, the new file takes the owner of the file it replaces.
            EXPECT_EQ(replacement.owned, geteuid() == 0 && written.size() <= trace.modes.size());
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
    bool flushedOneByOne;             // each temporary file by an fsync of its own
};

}  // namespace

// --get of a whole disc: every temporary file is written and closed, then all
// reach the disc (one syncfs, or an fsync of each where syncfs fails) before the
// first rename, and the folder is flushed once, after the last.
TEST(ReplaceFile, ABatchReachesTheDiscBeforeItsFirstRenameAndItsFolderOnceAfter) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    const std::vector<BatchTrace> traces = {
        {"syncfs", {}, false},
        {"syncfs refused", {"-e", "inject=syncfs:error=ENOSYS"}, true},
        {"syncfs failing", {"-e", "inject=syncfs:error=EIO"}, true},
    };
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
        traced.wrapper.insert(traced.wrapper.end(), trace.inject.begin(), trace.inject.end());
        const ScriptedRun run =
            runScripted(dir.path(), {"--disc=game.dsk", "--get", "*", "--to=out"}, traced);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const auto& [name, bytes] : files) EXPECT_EQ(readFile(dir / "out" / name), bytes);
        EXPECT_EQ(namesIn(dir / "out").size(), files.size());

        const std::vector<Call> calls = readTrace(logDir / "trace");
        std::string folder;
        std::map<std::string, std::string> temporaryOf;  // descriptor -> temporary name
        std::set<std::string> closed;
        std::set<std::string> flushed;
        std::size_t syncfs = 0;
        std::size_t firstRename = 0;
        std::size_t lastRename = 0;
        std::vector<std::size_t> folderFlushes;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            const Call& call = calls[index];
            const std::size_t quote = call.arguments.find('"') + 1;
            const std::string name =
                call.arguments.substr(quote, call.arguments.find('"', quote) - quote);
            if (call.name == "openat" && call.arguments.find("O_EXCL") != std::string::npos) {
                folder = firstArgument(call);
                EXPECT_EQ(firstRename, 0u) << "a temporary file made after a rename";
                temporaryOf[call.result] = name;
            } else if (call.name == "openat" && name.starts_with(".gorbel-")) {
                EXPECT_TRUE(closed.count(name)) << "opened again before it was closed";
                temporaryOf[call.result] = name;
            } else if (call.name == "close" && temporaryOf.count(call.arguments)) {
                closed.insert(temporaryOf[call.arguments]);
                temporaryOf.erase(call.arguments);
            } else if (call.name == "fsync" && temporaryOf.count(call.arguments)) {
                flushed.insert(temporaryOf[call.arguments]);
            } else if (call.name == "fsync" && call.arguments == folder) {
                folderFlushes.push_back(index);
            } else if (call.name == "syncfs") {
                EXPECT_EQ(call.arguments, folder);
                EXPECT_EQ(closed.size(), files.size()) << "syncfs before every file is closed";
                syncfs = index;
            } else if (isRename(call)) {
                if (firstRename == 0) {
                    firstRename = index;
                    EXPECT_EQ(closed.size(), files.size());
                    EXPECT_EQ(flushed.size(), trace.flushedOneByOne ? files.size() : 0u);
                }
                lastRename = index;
            } else if (call.name == "unlinkat") {
                ADD_FAILURE() << "a temporary file removed: " << call.arguments;
            }
        }
        EXPECT_NE(syncfs, 0u);
        EXPECT_LT(syncfs, firstRename);
        ASSERT_EQ(folderFlushes.size(), 1u) << "the folder is flushed once";
        EXPECT_GT(folderFlushes.front(), lastRename);
    }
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
};

}  // namespace

// A signal that ends the program in the middle of a batch removes every
// temporary file still pending: the files renamed before it are whole, no other
// is there.
TEST(ReplaceFile, ASignalInTheMiddleOfABatchLeavesNoTemporaryFile) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    const std::vector<BatchSignal> points = {
        {"while the temporary files are written", "write:when=30", 0},
        {"on the flush of them all", "syncfs", 0},
        {"after the tenth rename", "renameat:when=10", 10},
    };
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        for (const BatchSignal& point : points) {
            SCOPED_TRACE(std::string(strsignal(signalNumber)) + ", " + point.what);
            TempDir dir;
            const std::map<std::string, std::string> files = discOfFiles(dir, 64);
            fs::create_directory(dir / "out");
            const std::string call = point.call.substr(0, point.call.find(':'));
            StartOptions traced;
            traced.wrapper = {"/usr/bin/strace",
                              "-qq",
                              "-o",
                              "/dev/null",
                              "-e",
                              "trace=" + call,
                              "-e",
                              "inject=" + point.call + ":signal=" + std::to_string(signalNumber),
                              "-E",
                              "ASAN_OPTIONS=detect_leaks=0"};
            const ScriptedRun run =
                runScripted(dir.path(), {"--disc=game.dsk", "--get", "*", "--to=out"}, traced);
            EXPECT_EQ(run.status, 128 + signalNumber) << run.err;
            EXPECT_TRUE(noTemporaryFileIn(dir / "out"));
            const std::set<std::string> left = namesIn(dir / "out");
            EXPECT_EQ(left.size(), point.kept);
            for (const std::string& name : left) {
                ASSERT_EQ(files.count(name), 1u) << name;
                EXPECT_EQ(readFile(dir / "out" / name), files.at(name)) << name;
            }
        }
    }
}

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
    const std::vector<std::string> messages = replaceFiles(files);
    ASSERT_EQ(messages.size(), files.size());
    for (std::size_t index = 0; index < 150; ++index) {
        EXPECT_EQ(messages[index], "") << index;
        EXPECT_EQ(readFile(files[index].name), bytes[index]) << index;
    }
    EXPECT_EQ(messages.back(),
              (dir / "a").string() + " : écriture impossible/cannot write (Is a directory)");
    EXPECT_EQ(namesIn(dir / "a").size(), 140u);
    EXPECT_EQ(namesIn(dir / "b").size(), 10u);
}
