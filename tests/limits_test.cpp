// The limits of what one call may take, tried as an attacker would: tapes past the
// size that is read, a sound past the WAV's limit or of a length that memory could
// not hold, and every job run out of memory. Each case leaves the folder as it was
// (no temporary file, the old bytes), one line and its status.
//
// The memory limits are RLIMIT_AS, relative to the least under which the program
// starts at all, so that they hold for every build; AddressSanitizer maps terabytes
// of shadow memory, so that no such limit can be set under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "case_name.hpp"
#include "cpc_bytes.hpp"
#include "folder_snapshot.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "tape/cpc_tape.hpp"
#include "tape/tape_wav.hpp"
#include "tape_fixtures.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_CAN_BE_LIMITED = false;
#else
constexpr bool MEMORY_CAN_BE_LIMITED = true;
#endif

constexpr std::string_view OUT_OF_MEMORY = "gorbel: mémoire épuisée/out of memory\n";
constexpr long LIMIT_STEP = 256L << 10;

// The least RLIMIT_AS, to LIMIT_STEP, under which the program starts and ends a job
// of no size; 0 (and the test fails) when it needs more than 256 MiB.
long startingLimit(const TempDir& dir) {
    long tooLittle = LIMIT_STEP;
    long enough = 256L << 20;
    const auto runsUnder = [&dir](long limit) {
        StartOptions options;
        options.memoryLimit = limit;
        return runScripted(dir.path(), {"--version"}, options).status == 0;
    };
    if (!runsUnder(enough)) {
        ADD_FAILURE() << "gorbel --version fails under 256 MiB";
        return 0;
    }
    while (enough - tooLittle > LIMIT_STEP) {
        const long middle = tooLittle + (enough - tooLittle) / 2 / LIMIT_STEP * LIMIT_STEP;
        (runsUnder(middle) ? enough : tooLittle) = middle;
    }
    return enough;
}

// A tape whose sound lasts `pulses` pulses of 10 ms (441 samples at 44100 Hz),
// in tones of at most 65535 pulses.
TapeBytes tonesOf(std::size_t pulses) {
    CdtBuilder tape;
    for (std::size_t left = pulses; left > 0;) {
        const std::size_t count = std::min<std::size_t>(left, 65535);
        tape.tone(35000, static_cast<std::uint16_t>(count));
        left -= count;
    }
    return tape.bytes();
}

// A tape of `tones` tones of 65535 pulses of 65535 T-states, 5 bytes each: 19 of
// them (105 bytes) last 6.5 hours, 1.03 billion samples at 44100 Hz; 20 pass the
// WAV's limit of 2^30.
TapeBytes longTones(int tones) {
    CdtBuilder tape;
    for (int i = 0; i < tones; ++i) tape.tone(65535, 65535);
    return tape.bytes();
}

class LimitsTest : public ::testing::Test {
  protected:
    struct Row {
        std::string what;
        std::vector<std::string> arguments;
        bool outOfMemory;  // run under the starting limit and half a megabyte
        int status;
        std::string line;  // the one line on standard error, or a part of it
    };

    // Runs each row in a folder that holds `files`, and checks what it leaves.
    void expectRows(const std::vector<std::pair<std::string, TapeBytes>>& files,
                    const std::vector<Row>& rows) {
        for (const auto& [name, bytes] : files) writeBytes(dir_ / name, bytes);
        long limit = 0;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            StartOptions options;
            if (row.outOfMemory) {
                if (!MEMORY_CAN_BE_LIMITED) continue;
                if (limit == 0) limit = startingLimit(dir_) + 2 * LIMIT_STEP;
                options.memoryLimit = limit;
            }
            const Snapshot before = snapshot(dir_.path());
            const ScriptedRun run =
                runScripted(dir_.path(), row.arguments, options, std::chrono::seconds(30));
            EXPECT_EQ(run.status, row.status) << run.err;
            EXPECT_NE(run.err.find(row.line), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(snapshot(dir_.path()), before);
        }
    }

    TempDir dir_;
};

}  // namespace

TEST_F(LimitsTest, TapesPastTheSizeThatIsReadAndSoundsPastTheWavLimitAreRefused) {
    const TapeBytes nearlyFull = tapeOfSize(TAPE_MAX_SIZE - 100);
    expectRows({{"full.cdt", nearlyFull},
                {"over.cdt", tapeOfSize(TAPE_MAX_SIZE + 1)},
                {"tones.cdt", longTones(20)},
                {"a.bin", TapeBytes(10, 0x41)}},
               {
                   {"an append past 16 MiB",
                    {"--tape=full.cdt", "--load=4000", "a.bin"},
                    false,
                    4,
                    "gorbel: full.cdt : la cassette ferait 16777"},
                   {"the limit named",
                    {"--tape=full.cdt", "--put", "a.bin"},
                    false,
                    4,
                    "bytes, at most 16777216 (16 MiB)\n"},
                   {"a tape past 16 MiB, listed",
                    {"--tape=over.cdt", "--cat=tsv"},
                    false,
                    5,
                    "gorbel: over.cdt : plus de 16777216 octets (16 Mio), trop grand pour une "
                    "cassette/over 16777216 bytes (16 MiB), too large for a tape\n"},
                   {"a tape past 16 MiB, appended to",
                    {"--tape=over.cdt", "--load=4000", "a.bin"},
                    false,
                    5,
                    "too large for a tape\n"},
                   {"a tape past 16 MiB, rendered",
                    {"--tape=over.cdt", "--wav=x.wav"},
                    false,
                    5,
                    "too large"},
                   {"a sound past 2^30 samples",
                    {"--tape=tones.cdt", "--wav=tones.wav"},
                    false,
                    1,
                    "gorbel: tones.wav : son de plus de 2^30 échantillons/audio of more than 2^30 "
                    "samples\n"},
                   {"at 48000 Hz too",
                    {"--tape=tones.cdt", "--wav=tones.wav", "--rate=48000"},
                    false,
                    1,
                    "audio of more than 2^30 samples"},
               });
    // What was read is still read by every job.
    const ScriptedRun cat = runScripted(dir_.path(), {"--tape=full.cdt", "--cat=tsv"});
    EXPECT_EQ(cat.status, 0) << cat.err;
}

TEST_F(LimitsTest, ASoundOfAnyLengthIsWrittenAsItIsRenderedInBoundedMemory) {
    if (!MEMORY_CAN_BE_LIMITED) GTEST_SKIP() << "AddressSanitizer: no memory limit can be set";
    // 100 MB of sound, written under a few megabytes more than the program needs to
    // start: held whole, it needed them all.
    constexpr std::size_t PULSES = 226757;
    writeBytes(dir_ / "tones.cdt", tonesOf(PULSES));
    StartOptions options;
    options.memoryLimit = startingLimit(dir_) + (4L << 20);
    const ScriptedRun wav = runScripted(dir_.path(), {"--tape=tones.cdt", "--wav=tones.wav"},
                                        options, std::chrono::seconds(60));
    EXPECT_EQ(wav.status, 0) << wav.err;
    EXPECT_EQ(wav.err, "");
    const TapeBytes sound = readBytes(dir_ / "tones.wav");
    ASSERT_EQ(sound.size(), 44u + PULSES * 441);
    const auto word = [&sound](std::size_t at) {
        return static_cast<std::size_t>(sound[at] | sound[at + 1] << 8 | sound[at + 2] << 16 |
                                        sound[at + 3] << 24);
    };
    EXPECT_EQ(word(4), sound.size() - 8);
    EXPECT_EQ(word(40), PULSES * 441);
    // The levels change every 441 samples, from the first to the last.
    for (const std::size_t pulse : {std::size_t{0}, std::size_t{1}, PULSES / 2, PULSES - 1}) {
        const auto start = sound.begin() + static_cast<std::ptrdiff_t>(44 + pulse * 441);
        EXPECT_EQ(TapeBytes(start, start + 441),
                  TapeBytes(441, pulse % 2 == 0 ? WAV_HIGH : WAV_LOW))
            << "pulse " << pulse;
    }
    fs::remove(dir_ / "tones.wav");
    fs::remove(dir_ / "tones.cdt");
    EXPECT_TRUE(snapshot(dir_.path()).empty()) << "a temporary file is left";
}

TEST_F(LimitsTest, EveryJobThatRunsOutOfMemoryEndsInOneLineWithItsStatus) {
    if (!MEMORY_CAN_BE_LIMITED) GTEST_SKIP() << "AddressSanitizer: no memory limit can be set";
    // 16 MiB in a tape and in a CPC file whose header counts them; 1 MiB, the most
    // a disc image may hold, in an image.
    writeFile(dir_ / "BIG.CPC", cpcFileOf("BIG.CPC", std::string(TAPE_MAX_SIZE - 128, 'C')));
    const std::vector<std::pair<std::string, std::vector<std::string>>> jobs = {
        {"a tape listed", {"--tape=big.cdt", "--cat"}},
        {"a tape listed for scripts", {"--tape=big.cdt", "--cat=tsv"}},
        {"a file got off a tape", {"--tape=big.cdt", "--get", "GAME"}},
        {"a tape appended to", {"--tape=big.cdt", "--put", "a.bin"}},
        {"a tape rendered", {"--tape=big.cdt", "--wav=big.wav"}},
        {"a CPC file stripped", {"--strip", "BIG.CPC", "big.out"}},
        {"a CPC file stripped in place", {"--strip", "BIG.CPC"}},
        {"a disc listed", {"--disc=big.dsk", "--cat"}},
        {"a file put on a disc", {"--disc=big.dsk", "--put", "a.bin"}},
    };
    std::vector<Row> rows;
    for (const auto& [what, arguments] : jobs) {
        rows.push_back({what, arguments, true, 7, std::string(OUT_OF_MEMORY)});
    }
    expectRows({{"big.cdt", tapeOfSize(TAPE_MAX_SIZE)},
                {"big.dsk", TapeBytes(1 << 20, 0xE5)},
                {"a.bin", TapeBytes(10, 0x41)}},
               rows);
}

// True for the end of a program that was never mapped, before any code of it
// ran: status 127 from the system's loader, which cannot map its libraries or
// their thread-local data, or, below what exec needs to map the program at all,
// SIGSEGV from the kernel.
bool loaderFailed(int status) { return status == 127 || status == 128 + SIGSEGV; }

// The least RLIMIT_AS, to 4 KiB, under which the system's loader maps the program
// and its libraries, so that the program's own code runs at all.
long loaderLimit(const TempDir& dir) {
    constexpr long PAGE = 4L << 10;
    long tooLittle = PAGE;
    long enough = startingLimit(dir);
    const auto loadsUnder = [&dir](long limit) {
        StartOptions options;
        options.memoryLimit = limit;
        return !loaderFailed(runScripted(dir.path(), {"--version"}, options).status);
    };
    while (enough - tooLittle > PAGE) {
        const long middle = tooLittle + (enough - tooLittle) / 2 / PAGE * PAGE;
        (loadsUnder(middle) ? enough : tooLittle) = middle;
    }
    return enough;
}

namespace {

// A call of the program, with the words that name it.
struct Call {
    std::string what;
    std::vector<std::string> arguments;
};

const Call CALLS[] = {
    {"version", {"--version"}},
    {"help", {"--help"}},
    {"disc cat", {"--disc=a.dsk", "--cat"}},
    {"tape cat", {"--tape=a.cdt", "--cat"}},
    {"info", {"--info", "A.BIN"}},
    {"an unknown option", {"--bogus"}},
};

class FromTheLeastMemoryThatLoadsIt : public LimitsTest,
                                      public ::testing::WithParamInterface<Call> {};

}  // namespace

TEST_P(FromTheLeastMemoryThatLoadsIt, EveryCallRunsOutOfMemoryOrWorks) {
    if (!MEMORY_CAN_BE_LIMITED) GTEST_SKIP() << "AddressSanitizer: no memory limit can be set";
    writeFile(dir_ / "A.BIN", "abc");
    ASSERT_EQ(runScripted(dir_.path(), {"--disc=a.dsk", "--put", "A.BIN"}).status, 0);
    ASSERT_EQ(runScripted(dir_.path(), {"--tape=a.cdt", "--put", "A.BIN"}).status, 0);
    const std::vector<std::string>& call = GetParam().arguments;
    // Up to where the program's start has long passed: every allocation of a
    // start, static or not, comes to be refused on the way.
    constexpr long SPAN = 1L << 20;
    constexpr long STEP = 8L << 10;
    // Where the libraries are mapped changes from run to run: near the least, the
    // loader may fail once more.
    constexpr long LOADER_MARGIN = 64L << 10;
    const long loads = loaderLimit(dir_);
    ASSERT_GT(loads, 0);
    const ScriptedRun free = runScripted(dir_.path(), call);
    for (long limit = loads; limit < loads + SPAN; limit += STEP) {
        SCOPED_TRACE(limit);
        StartOptions options;
        options.memoryLimit = limit;
        const ScriptedRun run = runScripted(dir_.path(), call, options);
        if (loaderFailed(run.status) && limit < loads + LOADER_MARGIN) continue;
        if (run.status == 7) {
            EXPECT_EQ(run.err, OUT_OF_MEMORY);
        } else {
            EXPECT_EQ(run.status, free.status) << run.err;
            EXPECT_EQ(run.err, free.err);
            EXPECT_EQ(run.out, free.out);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LimitsTest, FromTheLeastMemoryThatLoadsIt, ::testing::ValuesIn(CALLS),
                         CaseNamed());

// Texts of BASIC as large as --tokenise reads (65535 lines of 255 characters and
// their line ends), each tokenised within 64 MiB more than the program needs to
// start: a warning on every line, a line deleted by every line, and lines that make
// a program far past the CPC's memory. Warnings past the first hundred are counted.
TEST_F(LimitsTest, AnyTextWithinTheLimitIsTokenisedInBoundedMemory) {
    if (!MEMORY_CAN_BE_LIMITED) GTEST_SKIP() << "AddressSanitizer: no memory limit can be set";
    constexpr std::size_t MOST = std::size_t{65535} * 257;
    const auto repeated = [](const std::string& line) {
        std::string text;
        text.reserve(MOST);
        while (text.size() + line.size() <= MOST) text += line;
        return text;
    };
    std::string longLines;
    longLines.reserve(MOST);
    for (unsigned number = 1; number <= 65535; ++number) {
        std::string line = std::to_string(number) + " REM ";
        line.resize(255, 'x');
        longLines += line + "\n";
    }
    struct Case {
        std::string what;
        std::string text;
        int status;
        std::string last;  // a part of the last line on standard error
    };
    const std::vector<Case> cases = {
        {"one line given again and again", repeated("1 A\n"), 0, "more warnings"},
        {"a line number alone, again and again", repeated("1\n"), 0, "more warnings"},
        {"a | without a name on every line", repeated("1 |\n"), 0, "more warnings"},
        {"65535 lines of 255 characters", longLines, 3, "at most 43008 in the CPC's memory"},
    };
    StartOptions options;
    options.memoryLimit = startingLimit(dir_) + (64L << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.text.size(), MOST);
        writeFile(dir_ / "big.txt", c.text);
        const ScriptedRun run = runScripted(dir_.path(), {"--tokenise", "big.txt", "big.bas"},
                                            options, std::chrono::seconds(60));
        EXPECT_EQ(run.status, c.status) << run.err.substr(0, 2000);
        EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 101);
        const std::size_t last = run.err.rfind('\n', run.err.size() - 2);
        EXPECT_NE(run.err.find(c.last, last == std::string::npos ? 0 : last), std::string::npos)
            << run.err.substr(0, 2000);
        EXPECT_EQ(fs::exists(dir_ / "big.bas"), c.status == 0);
        fs::remove(dir_ / "big.bas");
    }
    fs::remove(dir_ / "big.txt");
    EXPECT_TRUE(snapshot(dir_.path()).empty()) << "a temporary file is left";
}

// The menu on GAME.BIN and GAME.CPC under `limit`: quit (3) as soon as it shows.
// Returns the exit status, and in `output` what the terminal showed.
int quitMenuUnder(const TempDir& dir, long limit, std::string& output) {
    StartOptions options;
    options.memoryLimit = limit;
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, options);
    if (session.waitFor(MENU_PROMPT, std::chrono::seconds(2))) session.pressKey("3");
    const int status = session.waitExit();
    output = session.output();
    EXPECT_TRUE(session.modesAsBefore());
    return status;
}

TEST_F(LimitsTest, TheMenuThatRunsOutOfMemoryEndsInOneLineAndTouchesNothing) {
    if (!MEMORY_CAN_BE_LIMITED) GTEST_SKIP() << "AddressSanitizer: no memory limit can be set";
    // No file makes the menu's memory grow (its DOS file is 64 KiB at most, an
    // answer is read in a few KB): the least limit under which it shows and quits
    // is found, and a step below it the memory runs out wherever the menu is. It is
    // looked for within 8 MiB above what --version needs, far more than the menu's
    // own.
    writeFile(dir_ / "GAME.BIN", GAME_1000_BYTES);
    writeFile(dir_ / "GAME.CPC", cpcFileOf("GAME.CPC", "old"));
    const Snapshot before = snapshot(dir_.path());
    const long starting = startingLimit(dir_);
    long tooLittle = starting - LIMIT_STEP;
    long enough = starting + (8L << 20);
    std::string output;
    ASSERT_EQ(quitMenuUnder(dir_, enough, output), 0) << output;
    while (enough - tooLittle > LIMIT_STEP) {
        const long middle = tooLittle + (enough - tooLittle) / 2 / LIMIT_STEP * LIMIT_STEP;
        (quitMenuUnder(dir_, middle, output) == 0 ? enough : tooLittle) = middle;
    }
    if (tooLittle < starting) GTEST_SKIP() << "the menu needs no more memory than --version";
    EXPECT_EQ(quitMenuUnder(dir_, tooLittle, output), 7) << output;
    EXPECT_NE(output.find(crlf(OUT_OF_MEMORY)), std::string::npos) << output;
    EXPECT_EQ(snapshot(dir_.path()), before);
}

TEST_F(LimitsTest, ASoundCutShortByAFullDiscOrASignalLeavesNoFile) {
    // 100 MB of sound, of which the disc takes 1 MiB, or a signal comes on the
    // hundredth write of it: no WAV and no temporary file are left.
    writeBytes(dir_ / "tones.cdt", tonesOf(226757));
    const Snapshot before = snapshot(dir_.path());
    const std::vector<std::string> arguments = {"--tape=tones.cdt", "--wav=tones.wav"};
    const ScriptedRun full = runScripted(dir_.path(), arguments, withFileSizeLimit(1L << 20));
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_EQ(full.err, "gorbel: tones.wav : écriture impossible/cannot write (File too large)\n");
    EXPECT_EQ(snapshot(dir_.path()), before);

    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    const ScriptedRun cut = runScripted(
        dir_.path(), arguments, signalledOn("write:when=100", SIGTERM), std::chrono::seconds(30));
    EXPECT_EQ(cut.status, 128 + SIGTERM) << cut.err;
    EXPECT_EQ(snapshot(dir_.path()), before);
}
