// Images and tapes shared with other users and other names: a user who may only
// read an image cannot keep its writers out, whatever a killed writer left, and an
// image or tape of several names (hard links) is not split by a write unless --force.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "other_user.hpp"
#include "pty_session.hpp"
#include "system/image_lock.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds RUN_WAIT(30);

// How a program of a user who may only read the image holds it.
enum class Hold {
    FlockImage,   // flock(LOCK_EX) on the image, open for reading
    FlockFolder,  // flock(LOCK_EX) on the image's folder
    ReadLock,     // an fcntl read lock over the whole image
};

// A process of `user` that holds `path` as `hold` says until it is destroyed.
class Holder {
  public:
    Holder(const User& user, const fs::path& path, Hold hold) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)
                _exit(2);
            const bool folder = hold == Hold::FlockFolder;
            const int fd = open(path.c_str(), O_RDONLY | (folder ? O_DIRECTORY : 0));
            if (fd < 0) _exit(3);
            struct flock range {};
            range.l_type = F_RDLCK;
            range.l_whence = SEEK_SET;
            const int locked =
                hold == Hold::ReadLock ? fcntl(fd, F_SETLK, &range) : flock(fd, LOCK_EX | LOCK_NB);
            if (locked != 0) _exit(4);
            // Whether it may write: it must not, or the case shows nothing.
            const char answer = access(path.c_str(), W_OK) == 0 ? 'w' : 'r';
            if (write(ready[1], &answer, 1) != 1) _exit(5);
            pause();
            _exit(0);
        }
        close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        if (pid_ > 0 && poll(&wait, 1, 10000) == 1 && read(ready[0], &answer_, 1) != 1) answer_ = 0;
        close(ready[0]);
    }
    ~Holder() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    // True once it holds the lock and may not write what it holds.
    bool holdsAsReader() const { return answer_ == 'r'; }

  private:
    pid_t pid_ = -1;
    char answer_ = 0;
};

struct SharedCase {
    const char* what;
    Hold hold;
    bool imageExists;
    // A writer killed while it held the image left what it held by, before the reader came.
    bool killedWriter = false;
};

// True when a process of `user` opens `path` with the open(2) `flags`.
bool opensAs(const User& user, const fs::path& path, int flags) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(2);
        _exit(open(path.c_str(), flags | O_NONBLOCK) >= 0 ? 0 : 1);
    }
    int status = -1;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace

// Another user is made for the test (as root); without one the test says so and
// skips.
TEST(ImageSharing, AUserWhoMayOnlyReadKeepsNoWriterOut) {
    const std::optional<User> other = otherUser();
    if (!other) GTEST_SKIP() << "needs a second user of the machine, which only root can make";
    const std::vector<SharedCase> cases = {
        {"a flock on the image", Hold::FlockImage, true},
        {"a flock on the folder of an existing image", Hold::FlockFolder, true},
        {"a flock on the folder of an image still to be made", Hold::FlockFolder, false},
        {"a read lock on the image", Hold::ReadLock, true},
        {"a read lock on the image that a killed writer held", Hold::ReadLock, true, true},
        {"a flock on the folder of an image that a killed writer was making", Hold::FlockFolder,
         false, true},
    };
    const std::string lockFile = ".c.dsk.gorbel-lock";
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<Holder>> holders;
    for (const SharedCase& test : cases) {
        SCOPED_TRACE(test.what);
        dirs.push_back(std::make_unique<TempDir>());
        const TempDir& dir = *dirs.back();
        fs::permissions(dir.path(), fs::perms(0755));
        writeFile(dir / "OLD.BIN", "old");
        writeFile(dir / "NEW.BIN", "new");
        if (test.imageExists) {
            ASSERT_EQ(runScripted(dir.path(), {"--disc=c.dsk", "--put", "OLD.BIN"}).status, 0);
            fs::permissions(dir / "c.dsk", fs::perms(0644));
        }
        if (test.killedWriter) {
            const ScriptedRun killed = runScripted(dir.path(), {"--disc=c.dsk", "--put", "NEW.BIN"},
                                                   signalledOn("fsync", SIGKILL));
            ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
            // What it leaves the reader can neither open nor lock.
            ASSERT_TRUE(fs::exists(dir / lockFile));
            EXPECT_FALSE(opensAs(*other, dir / lockFile, O_RDONLY));
            EXPECT_FALSE(opensAs(*other, dir / lockFile, O_WRONLY));
            EXPECT_EQ(fs::exists(dir / "c.dsk"), test.imageExists);
        }
        const fs::path held = test.hold == Hold::FlockFolder ? dir.path() : dir / "c.dsk";
        holders.push_back(std::make_unique<Holder>(*other, held, test.hold));
        ASSERT_TRUE(holders.back()->holdsAsReader());
    }
    // One after the other: a writer started at once with another may inherit its
    // pipes and keep it waiting for their end.
    std::vector<ScriptedRun> writers(cases.size());
    std::vector<Clock::duration> took(cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Clock::time_point start = Clock::now();
        writers[index] = runScripted(dirs[index]->path(), {"--disc=c.dsk", "--put", "NEW.BIN"},
                                     withShortLockWait(), RUN_WAIT);
        took[index] = Clock::now() - start;
    }
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const SharedCase& test = cases[index];
        SCOPED_TRACE(test.what);
        const TempDir& dir = *dirs[index];
        EXPECT_EQ(writers[index].status, 0) << writers[index].err;
        EXPECT_EQ(writers[index].err, "");
        // Not kept waiting for the reader.
        EXPECT_LT(took[index], std::chrono::seconds(IMAGE_LOCK_WAIT_SECONDS / 2));
        const ScriptedRun get =
            runScripted(dir.path(), {"--disc=c.dsk", "--get", "NEW.BIN", "BACK"});
        EXPECT_EQ(get.status, 0) << get.err;
        EXPECT_EQ(readFile(dir / "BACK").substr(0, 3), "new");  // padded to its record
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"BACK", "NEW.BIN", "OLD.BIN", "c.dsk"}))
            << "no temporary file or lock file left";
    }
}

namespace {

struct LinkedCase {
    const char* what;
    std::vector<std::string> call;
    std::string linked;  // the file written, given a second name "other-NAME" beside it
    // Whether a --force at the end of the call writes it: not in a call of groups,
    // where it is the last group's own.
    bool forced = true;
};

const LinkedCase LINKED_CASES[] = {
    {"--disc --put", {"--disc=a.dsk", "--put", "NEW.BIN"}, "a.dsk"},
    {"--disc --load", {"--disc=a.dsk", "--load=4000", "NEW.BIN"}, "a.dsk"},
    {"--disc --erase", {"--disc=a.dsk", "--erase", "OLD.BIN"}, "a.dsk"},
    {"--disc --format", {"--disc=a.dsk", "--format"}, "a.dsk"},
    {"--tape --put", {"--tape=a.cdt", "--put", "NEW.BIN"}, "a.cdt"},
    {"--tape --load", {"--tape=a.cdt", "--load=4000", "NEW.BIN"}, "a.cdt"},
    {"--disc, two groups",
     {"--disc=a.dsk", "--put", "NEW.BIN", "--load=4000", "prog.txt"},
     "a.dsk",
     false},
    {"--disc, --force in the first of two groups",
     {"--disc=a.dsk", "--put", "--force", "NEW.BIN", "--load=4000", "prog.txt"},
     "a.dsk",
     false},
    {"--tape, --force in the first of two groups",
     {"--tape=a.cdt", "--load=4000", "--force", "NEW.BIN", "--put", "OLD.BIN"},
     "a.cdt",
     false},
    {"--disc --new, a group", {"--disc=a.dsk", "--new", "--put", "NEW.BIN"}, "a.dsk", false},
    {"--tape, two groups",
     {"--tape=a.cdt", "--put", "NEW.BIN", "--tokenise", "prog.txt"},
     "a.cdt",
     false},
    {"--load in place", {"--load=4000", "NEW.BIN"}, "NEW.BIN"},
    {"--load to a CPCFILE", {"--load=4000", "NEW.BIN", "OUT.BIN"}, "OUT.BIN"},
    {"--strip to a DOSFILE", {"--strip", "CPC.BIN", "OUT.BIN"}, "OUT.BIN"},
    {"--strip in place", {"--strip", "CPC.BIN"}, "CPC.BIN"},
    {"--tokenise to a CPCFILE", {"--tokenise", "prog.txt", "OUT.BIN"}, "OUT.BIN"},
    {"--disc --get NAME FILE", {"--disc=a.dsk", "--get", "OLD.BIN", "OUT.BIN"}, "OUT.BIN"},
    {"--disc --get into a folder", {"--disc=a.dsk", "--get", "OLD.*", "--to=out"}, "out/OLD.BIN"},
    {"--tape --get NAME FILE", {"--tape=a.cdt", "--get", "OLD.BIN", "OUT.BIN"}, "OUT.BIN"},
    {"--tape --wav", {"--tape=a.cdt", "--wav=OUT.WAV"}, "OUT.WAV"},
};

// A case is shown by what it holds, not by its bytes.
void PrintTo(const LinkedCase& test, std::ostream* out) { *out << test.what; }

class AFileOfSeveralNames : public ::testing::TestWithParam<LinkedCase> {};

long entriesIn(const fs::path& folder) {
    return std::distance(fs::recursive_directory_iterator(folder),
                         fs::recursive_directory_iterator{});
}

}  // namespace

// Every file that a call replaces, an image, a tape or a file it writes, keeps its
// bytes under both names, and the call says how many names it has; with --force it
// is written, and the other name keeps the old bytes.
TEST_P(AFileOfSeveralNames, IsNotSplit) {
    const LinkedCase& test = GetParam();
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "with --force" : "without --force");
        TempDir dir;
        writeFile(dir / "OLD.BIN", "old");
        writeFile(dir / "NEW.BIN", "new");
        writeFile(dir / "prog.txt", "10 PRINT\r\n");
        for (const char* image : {"--disc=a.dsk", "--tape=a.cdt"}) {
            ASSERT_EQ(runScripted(dir.path(), {image, "--put", "OLD.BIN"}).status, 0);
        }
        ASSERT_EQ(runScripted(dir.path(), {"--load=4000", "OLD.BIN", "CPC.BIN"}).status, 0);
        fs::create_directory(dir / "out");
        for (const char* output : {"OUT.BIN", "OUT.WAV", "out/OLD.BIN"}) {
            writeFile(dir / output, "what was there");
        }
        const fs::path linked = dir / test.linked;
        const fs::path other = linked.parent_path() / ("other-" + linked.filename().string());
        fs::create_hard_link(linked, other);
        const std::string before = readFile(linked);
        const long entriesBefore = entriesIn(dir.path());
        std::vector<std::string> call = test.call;
        if (force) call.push_back("--force");
        const ScriptedRun run = runScripted(dir.path(), call);
        EXPECT_EQ(readFile(other), before) << "the other name keeps its bytes";
        if (force && test.forced) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(readFile(linked), before);
            EXPECT_EQ(fs::hard_link_count(other), 1u);
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "gorbel: " + test.linked +
                               " : fichier à 2 noms (liens physiques), une écriture les "
                               "séparerait/file of 2 names (hard links), a write would split "
                               "them (--force)\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(linked), before);
        EXPECT_EQ(fs::hard_link_count(other), 2u);
        EXPECT_EQ(entriesIn(dir.path()), entriesBefore) << "no file made, no temporary file left";
    }
}

INSTANTIATE_TEST_SUITE_P(ImageSharing, AFileOfSeveralNames, ::testing::ValuesIn(LINKED_CASES),
                         CaseNamed());

// What a writer killed while it held an image still to be made leaves: the empty
// image that it made to hold it. The next writer takes it for a new image, and one
// that fails on it, or on an image still to be made, leaves no image behind.
TEST(ImageSharing, AnEmptyImageIsANewOne) {
    struct EmptyCase {
        const char* what;
        std::vector<std::string> call;
        bool leftEmpty;  // the image was there, empty, before the call
        int status;
        std::string image;  // the image afterwards: "dsk", "cdt" or none
    };
    const std::vector<EmptyCase> cases = {
        {"--disc --put", {"--disc=c.dsk", "--put", "NEW.BIN"}, true, 0, "dsk"},
        {"--disc --format", {"--disc=c.dsk", "--format"}, true, 0, "dsk"},
        {"--tape --put", {"--tape=c.dsk", "--put", "NEW.BIN"}, true, 0, "cdt"},
        {"--disc --put of a missing file", {"--disc=c.dsk", "--put", "NONE.BIN"}, false, 1, ""},
        {"--tape --put of a missing file", {"--tape=c.dsk", "--put", "NONE.BIN"}, false, 1, ""},
        {"--disc --erase on no image", {"--disc=c.dsk", "--erase", "NEW.BIN"}, false, 1, ""},
    };
    for (const EmptyCase& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        writeFile(dir / "NEW.BIN", "new");
        if (test.leftEmpty) {
            writeFile(dir / "c.dsk", "");
            // To a reader it is no image.
            const ScriptedRun cat = runScripted(dir.path(), {"--disc=c.dsk", "--cat"});
            EXPECT_EQ(cat.status, 5) << cat.err;
        }
        const ScriptedRun run = runScripted(dir.path(), test.call);
        EXPECT_EQ(run.status, test.status) << run.err;
        if (test.image.empty()) {
            EXPECT_FALSE(fs::exists(dir / "c.dsk"));
        } else {
            const std::string kind = test.image == "dsk" ? "--disc=c.dsk" : "--tape=c.dsk";
            const ScriptedRun cat = runScripted(dir.path(), {kind, "--cat"});
            EXPECT_EQ(cat.status, 0) << cat.err;
        }
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, test.image.empty() ? 1u : 2u) << "no temporary file left";
    }
}
