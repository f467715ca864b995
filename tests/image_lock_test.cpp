// Writers of one disc image at once, as `make -j` starts them: each waits for the
// one before, reads its result and adds to it, so that no file is lost; a writer
// kept waiting too long gives up with the image as it was; readers never wait.
// The CP/M tools, when installed, list what is on the disc.
#include "system/image_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/text_format.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds RUN_WAIT(30);
constexpr int WRITERS = 6;

// Runs every call of `calls` at once in `dir`; their results in the same order.
std::vector<ScriptedRun> runAtOnce(const fs::path& dir,
                                   const std::vector<std::vector<std::string>>& calls) {
    std::vector<ScriptedRun> runs(calls.size());
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        threads.emplace_back(
            [&, index] { runs[index] = runScripted(dir, calls[index], {}, RUN_WAIT); });
    }
    for (std::thread& thread : threads) thread.join();
    return runs;
}

// The names that `--cat` lists, sorted.
std::vector<std::string> catNames(const fs::path& dir, const std::string& image) {
    const ScriptedRun cat = runScripted(dir, {"--disc=" + image, "--cat"});
    EXPECT_EQ(cat.status, 0) << cat.err;
    std::vector<std::string> names;
    std::istringstream lines(cat.out);
    std::string line;
    std::getline(lines, line);  // the headings
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string user;
        std::string name;
        if (words >> user >> name && line.find("libres/free") == std::string::npos)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The names that cpmls lists in user area 0, upper-cased and sorted; empty when
// cpmtools is not installed.
std::vector<std::string> cpmlsNames(const fs::path& dir, const std::string& image) {
    if (std::system("command -v cpmls >/dev/null 2>&1") != 0) return {};
    const fs::path listing = dir / "cpmls.txt";
    const std::string command =
        "cd '" + dir.string() + "' && timeout 30 cpmls -f cpcdata " + image + " > cpmls.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(listing);
    std::vector<std::string> names;
    std::istringstream lines(readFile(listing));
    fs::remove(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.back() == ':') continue;
        std::transform(line.begin(), line.end(), line.begin(), [](unsigned char letter) {
            return static_cast<char>(std::toupper(letter));
        });
        names.push_back(line);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The entries of `dir`, sorted: what a run leaves beside the image.
std::vector<std::string> entriesOf(const fs::path& dir) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

struct RoundsCase {
    const char* what;
    bool formatFirst;  // the image exists before the first round
    bool keepBetween;  // the image is kept from round to round (else removed)
};

}  // namespace

TEST(ImageLock, WritersAtOnceLoseNoFile) {
    const std::vector<RoundsCase> cases = {
        {"an existing image, files added round after round", true, true},
        {"an image that does not exist yet, made by the first writer", false, false},
    };
    constexpr int ROUNDS = 3;
    for (const RoundsCase& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        if (test.formatFirst) {
            ASSERT_EQ(runScripted(dir.path(), {"--disc=c.dsk", "--format"}).status, 0);
        }
        std::vector<std::string> expected;
        for (int round = 0; round < ROUNDS; ++round) {
            SCOPED_TRACE(formatText("round %d", round));
            if (!test.keepBetween) {
                fs::remove(dir / "c.dsk");
                expected.clear();
            }
            std::vector<std::vector<std::string>> calls;
            for (int writer = 0; writer < WRITERS; ++writer) {
                const std::string name = formatText("R%dF%d.BIN", round, writer);
                writeFile(dir / name, formatText("round %d, writer %d\n", round, writer));
                calls.push_back({"--disc=c.dsk", "--put", name});
                expected.push_back(name);
            }
            for (const ScriptedRun& run : runAtOnce(dir.path(), calls)) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(catNames(dir.path(), "c.dsk"), expected);
            const std::vector<std::string> examined = cpmlsNames(dir.path(), "c.dsk");
            if (!examined.empty()) {
                EXPECT_EQ(examined, expected);
            }
        }
        // Nothing but the inputs and the image: no temporary file, no lock file.
        std::vector<std::string> files = expected;
        if (!test.keepBetween) {
            for (int round = 0; round + 1 < ROUNDS; ++round) {
                for (int writer = 0; writer < WRITERS; ++writer)
                    files.push_back(formatText("R%dF%d.BIN", round, writer));
            }
        }
        files.push_back("c.dsk");
        std::sort(files.begin(), files.end());
        EXPECT_EQ(entriesOf(dir.path()), files);
    }
}

TEST(ImageLock, ErasersAndFormattersAtOnceAreOneAfterTheOther) {
    TempDir dir;
    std::vector<std::string> put = {"--disc=c.dsk", "--put"};
    std::vector<std::vector<std::string>> erasers;
    std::vector<std::vector<std::string>> formatters;
    for (int writer = 0; writer < WRITERS; ++writer) {
        const std::string name = formatText("F%d.BIN", writer);
        writeFile(dir / name, "x");
        put.push_back(name);
        erasers.push_back({"--disc=c.dsk", "--erase", name});
        formatters.push_back({"--disc=new.dsk", "--format"});
    }
    ASSERT_EQ(runScripted(dir.path(), put).status, 0);
    for (const ScriptedRun& run : runAtOnce(dir.path(), erasers))
        EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(catNames(dir.path(), "c.dsk"), std::vector<std::string>{});

    // One format finds no image and makes it; each other one finds it made.
    int made = 0;
    for (const ScriptedRun& run : runAtOnce(dir.path(), formatters)) {
        if (run.status == 0) {
            ++made;
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "gorbel: new.dsk : existe déjà/already exists (--force)\n");
    }
    EXPECT_EQ(made, 1);
}

namespace {

struct HeldCase {
    const char* what;
    bool imageExists;
    std::vector<std::string> environment = {};  // GORBEL_LOCK_WAIT, when given
};

}  // namespace

// The lock is held here, by the test, as another writer would hold it.
TEST(ImageLock, AWriterKeptWaitingGivesUpWithTheImageAsItWas) {
    const std::vector<HeldCase> cases = {
        {"an existing image", true},
        {"an image still to be made", false},
        // What is no wait the environment may ask for leaves the one of every call.
        {"a wait past an hour asked for", false, {"GORBEL_LOCK_WAIT=3601"}},
        {"a wait that is no number", false, {"GORBEL_LOCK_WAIT=5s"}},
    };
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<ImageLock>> locks;
    std::vector<std::string> before;
    for (const HeldCase& test : cases) {
        dirs.push_back(std::make_unique<TempDir>());
        const TempDir& dir = *dirs.back();
        writeFile(dir / "NEW.BIN", "new");
        if (test.imageExists) {
            writeFile(dir / "OLD.BIN", "old");
            ASSERT_EQ(runScripted(dir.path(), {"--disc=c.dsk", "--put", "OLD.BIN"}).status, 0);
        }
        before.push_back(test.imageExists ? readFile(dir / "c.dsk") : "");
        locks.push_back(std::make_unique<ImageLock>());
        std::string reason;
        ASSERT_EQ(lockImage((dir / "c.dsk").string(), true, *locks.back(), reason),
                  LockOutcome::Held)
            << reason;
    }
    // The writers wait at once, so that the test lasts one wait.
    const Clock::time_point start = Clock::now();
    std::vector<ScriptedRun> writers(cases.size());
    std::atomic<int> writersDone = 0;
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        threads.emplace_back([&, index] {
            StartOptions options;
            options.environment = cases[index].environment;
            writers[index] = runScripted(dirs[index]->path(), {"--disc=c.dsk", "--put", "NEW.BIN"},
                                         options, RUN_WAIT);
            ++writersDone;
        });
    }
    // Meanwhile, a reader of the held image reads it at once: both readers are
    // done while the writers still wait, however loaded the machine is.
    const ScriptedRun cat = runScripted(dirs[0]->path(), {"--disc=c.dsk", "--cat"});
    const ScriptedRun get =
        runScripted(dirs[0]->path(), {"--disc=c.dsk", "--get", "OLD.BIN", "BACK"});
    EXPECT_EQ(writersDone, 0);
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(get.status, 0) << get.err;
    for (std::thread& thread : threads) thread.join();
    // The end of the hold removes what it held by.
    locks.clear();
    // They gave up after the wait, not before it (a loaded machine may make them
    // later: the bound above is the run's own).
    EXPECT_GE(Clock::now() - start,
              std::chrono::seconds(IMAGE_LOCK_WAIT_SECONDS) - std::chrono::milliseconds(500));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].what);
        const TempDir& dir = *dirs[index];
        EXPECT_EQ(writers[index].status, 1);
        EXPECT_EQ(writers[index].err,
                  "gorbel: c.dsk : image en cours de modification par un autre appel, 10 s "
                  "d'attente/image in use by another call, waited 10 s\n");
        EXPECT_EQ(writers[index].out, "");
        EXPECT_EQ(fs::exists(dir / "c.dsk"), cases[index].imageExists);
        EXPECT_TRUE(!cases[index].imageExists || readFile(dir / "c.dsk") == before[index]);
        std::vector<std::string> files = {"NEW.BIN"};
        if (cases[index].imageExists) files = {"BACK", "NEW.BIN", "OLD.BIN", "c.dsk"};
        EXPECT_EQ(entriesOf(dir.path()), files);
    }
}

// A writer that waits reads the image once it holds it: what the writer before it
// renamed into place meanwhile, not the image it found when it began to wait.
TEST(ImageLock, AWriterThatWaitedReadsTheImageAfresh) {
    TempDir dir;
    for (const char* name : {"FIRST.BIN", "SECOND.BIN", "THIRD.BIN"}) writeFile(dir / name, name);
    ASSERT_EQ(runScripted(dir.path(), {"--disc=c.dsk", "--put", "FIRST.BIN"}).status, 0);
    ASSERT_EQ(
        runScripted(dir.path(), {"--disc=next.dsk", "--put", "FIRST.BIN", "SECOND.BIN"}).status, 0);
    const std::string image = (dir / "c.dsk").string();
    auto first = std::make_unique<ImageLock>();
    std::string reason;
    ASSERT_EQ(lockImage(image, true, *first, reason), LockOutcome::Held) << reason;
    ScriptedRun writer;
    std::thread thread([&] {
        writer = runScripted(dir.path(), {"--disc=c.dsk", "--put", "THIRD.BIN"}, {}, RUN_WAIT);
    });
    // The holder renames its image into place before it lets go, as a writer does.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    fs::rename(dir / "next.dsk", image);
    first.reset();
    thread.join();
    EXPECT_EQ(writer.status, 0) << writer.err;
    EXPECT_EQ(catNames(dir.path(), "c.dsk"),
              (std::vector<std::string>{"FIRST.BIN", "SECOND.BIN", "THIRD.BIN"}));
    EXPECT_EQ(entriesOf(dir.path()),
              (std::vector<std::string>{"FIRST.BIN", "SECOND.BIN", "THIRD.BIN", "c.dsk"}));
}

// The wait is the one asked for: a second hold on a held image, existing or still to
// be made, gives up after it, not before, and the image may be held once the first
// hold is given back.
TEST(ImageLock, ASecondHoldGivesUpAfterTheWaitAskedFor) {
    constexpr std::chrono::milliseconds WAIT{1000};
    for (const bool imageExists : {true, false}) {
        SCOPED_TRACE(imageExists ? "an image there" : "an image still to be made");
        const TempDir dir;
        const std::string image = (dir / "c.dsk").string();
        if (imageExists) writeFile(dir / "c.dsk", "disc");
        std::string reason;
        auto first = std::make_unique<ImageLock>();
        ASSERT_EQ(lockImage(image, true, *first, reason, WAIT), LockOutcome::Held) << reason;
        ImageLock second;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(lockImage(image, true, second, reason, WAIT), LockOutcome::InUse);
        const Clock::duration waited = Clock::now() - start;
        EXPECT_GE(waited, WAIT - std::chrono::milliseconds(50));
        EXPECT_LT(waited, WAIT + std::chrono::seconds(4));
        first.reset();
        ImageLock third;
        EXPECT_EQ(lockImage(image, true, third, reason, WAIT), LockOutcome::Held) << reason;
    }
}

// A lock on the lock file that no writer of ours takes (a read lock, a lock on
// part of it) keeps a writer out to the end of its wait, and is named as another
// program's.
TEST(ImageLock, ALockThatIsNoneOfOursIsAnotherProgramsAfterTheWait) {
    constexpr std::chrono::milliseconds WAIT{500};
    for (const int type : {F_RDLCK, F_WRLCK}) {
        SCOPED_TRACE(type == F_RDLCK ? "a read lock" : "a write lock on its first byte");
        const TempDir dir;
        writeFile(dir / "c.dsk", "disc");
        const int fd = open((dir / ".c.dsk.gorbel-lock").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        struct flock range {};
        range.l_type = static_cast<short>(type);
        range.l_whence = SEEK_SET;
        range.l_len = type == F_RDLCK ? 0 : 1;
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &range), 0);
        ImageLock lock;
        std::string reason;
        EXPECT_EQ(lockImage((dir / "c.dsk").string(), true, lock, reason, WAIT),
                  LockOutcome::HeldByAnotherProgram);
        close(fd);
        ImageLock after;
        EXPECT_EQ(lockImage((dir / "c.dsk").string(), true, after, reason, WAIT), LockOutcome::Held)
            << reason;
    }
}

// An image whose name leaves no room for its lock file's is held all the same, and
// two such names that begin alike are two holds.
TEST(ImageLock, ImagesOfTheLongestNamesAreHeldEachOnItsOwn) {
    const TempDir dir;
    const std::string first = (dir / (std::string(240, 'a') + "1.dsk")).string();
    const std::string second = (dir / (std::string(240, 'a') + "2.dsk")).string();
    std::string reason;
    auto firstLock = std::make_unique<ImageLock>();
    ASSERT_EQ(lockImage(first, true, *firstLock, reason), LockOutcome::Held) << reason;
    ImageLock secondLock;
    ASSERT_EQ(lockImage(second, true, secondLock, reason, std::chrono::milliseconds(100)),
              LockOutcome::Held)
        << reason;
    ImageLock again;
    EXPECT_EQ(lockImage(first, true, again, reason, std::chrono::milliseconds(100)),
              LockOutcome::InUse);
    firstLock.reset();
    writeFile(dir / "NEW.BIN", "new");
    const ScriptedRun put = runScripted(
        dir.path(), {"--disc=" + fs::path(first).filename().string(), "--put", "NEW.BIN"});
    EXPECT_EQ(put.status, 0) << put.err;
}

// A writer killed while it holds the image leaves its lock file, unlocked: the next
// writer takes it over at once, writes, and leaves nothing behind; one ended by a
// signal it can catch leaves nothing at all.
TEST(ImageLock, WhatAKilledWriterLeavesKeepsNoWriterOut) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    for (const int signalNumber : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const TempDir dir;
        writeFile(dir / "OLD.BIN", "old");
        writeFile(dir / "NEW.BIN", "new");
        ASSERT_EQ(runScripted(dir.path(), {"--disc=c.dsk", "--put", "OLD.BIN"}).status, 0);
        const ScriptedRun killed = runScripted(dir.path(), {"--disc=c.dsk", "--put", "NEW.BIN"},
                                               signalledOn("fsync", signalNumber));
        ASSERT_EQ(killed.status, 128 + signalNumber) << killed.err;
        EXPECT_EQ(fs::exists(dir / ".c.dsk.gorbel-lock"), signalNumber == SIGKILL);
        const Clock::time_point start = Clock::now();
        const ScriptedRun next = runScripted(dir.path(), {"--disc=c.dsk", "--put", "NEW.BIN"});
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(IMAGE_LOCK_WAIT_SECONDS / 2));
        EXPECT_EQ(catNames(dir.path(), "c.dsk"), (std::vector<std::string>{"NEW.BIN", "OLD.BIN"}));
        EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"NEW.BIN", "OLD.BIN", "c.dsk"}));
    }
}
