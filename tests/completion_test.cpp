// The bash completion, driven as bash drives it: COMP_WORDS and COMP_CWORD set,
// the completion function called, COMPREPLY read back. It runs in a bash without
// the bash-completion package.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cpc_bytes.hpp"
#include "option_list.hpp"
#include "pty_session.hpp"
#include "tape_fixtures.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path COMPLETION = fs::path(GORBEL_SOURCE_DIR) / "doc/gorbel.bash";

// Sets COMP_WORDS to the words after the runner's program and the completion
// script, the last one being typed, calls the function that the script names for
// gorbel, and prints COMPREPLY one a line.
constexpr std::string_view DRIVER = R"(shift
source "$1" || exit 1
shift
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
function=$(complete -p gorbel | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
"$function"
printf '%s\n' "${COMPREPLY[@]}"
)";

// A listing for scripts as the disc's --cat=tsv gives it, printed by a stand-in
// for the program, which also notes how it was called.
constexpr std::string_view LISTING_PROGRAM = R"(#!/bin/bash
printf '%s\n' "$*" >> calls.txt
printf 'user\tname\tsize\tattributes\tload\texec\tlength\ttype\n'
printf '0\tGAME.BIN\t2048\t-\t4000\t4000\t0019\t2\n'
printf '0\tMY\\x20GAME.BIN\t1024\tR\t\t\t\t\n'
printf '0\tgame2.bas\t1024\t-\t0170\t0000\t0200\t0\n'
printf '5\tLEVEL.DAT\t1024\tS\t\t\t\t\n'
printf '# 175104\t60\n'
)";

// The replies to `words` (the program first), completed in `dir`, as a set.
std::set<std::string> complete(const TempDir& dir, const std::vector<std::string>& words) {
    writeFile(dir / "driver.sh", DRIVER);
    StartOptions options;
    options.wrapper = {"/bin/bash", (dir / "driver.sh").string()};
    std::vector<std::string> arguments = {COMPLETION.string()};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const ScriptedRun run = runScripted(dir.path(), arguments, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::set<std::string> replies;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) replies.insert(line);
    }
    return replies;
}

using Replies = std::set<std::string>;

struct Case {
    std::vector<std::string> words;  // after the program's name, the last being typed
    Replies replies;
};

// Checks each case in `dir`, with `program` as the first word.
void expectReplies(const TempDir& dir, const std::string& program, const std::vector<Case>& cases) {
    for (const Case& test : cases) {
        std::vector<std::string> words = {program};
        words.insert(words.end(), test.words.begin(), test.words.end());
        std::string line;
        for (const std::string& word : test.words) line += " [" + word + "]";
        EXPECT_EQ(complete(dir, words), test.replies) << "after" << line;
    }
}

}  // namespace

TEST(Completion, OffersTheOptionsOfHelp) {
    TempDir dir;
    std::set<std::string> offered;
    for (const std::string& reply : complete(dir, {"gorbel", "--"})) {
        offered.insert(reply.ends_with("=") ? reply.substr(0, reply.size() - 1) : reply);
    }
    expectSameOptions(helpOptions(), offered, "the completion");
}

TEST(Completion, OptionsAndTheirValues) {
    TempDir dir;
    for (const char* name : {"game.dsk", "OLD.DSK", "hello.cdt", "notes.txt", "song.wav"}) {
        writeFile(dir / name, "");
    }
    fs::create_directory(dir / "out");
    // Bash cuts a word at "=" unless COMP_WORDBREAKS lacks it: the replies then
    // replace the part after "=" alone, else the whole word.
    expectReplies(
        dir, "gorbel",
        {
            {{"--di"}, {"--disc="}},
            {{"--f"}, {"--force", "--format", "--format="}},
            {{"--disc="}, {"--disc=game.dsk", "--disc=OLD.DSK", "--disc=out"}},
            {{"--disc", "="}, {"game.dsk", "OLD.DSK", "out"}},
            {{"--disc", "=", "g"}, {"game.dsk"}},
            {{"--disc", ""}, {"game.dsk", "OLD.DSK", "out"}},
            {{"--tape=h"}, {"--tape=hello.cdt"}},
            // A recording is a tape to read.
            {{"--tape", "=", ""}, {"hello.cdt", "out", "song.wav"}},
            {{"--tape=song.wav", "--cdt="}, {"--cdt=hello.cdt", "--cdt=out"}},
            {{"--tape=song.wav", "--cat", "--channel", "=", ""}, {"left", "mix", "right"}},
            {{"--tape=game.cdt", "--wav="}, {"--wav=song.wav", "--wav=out"}},
            {{"--disc=game.dsk", "--get", "--to", ""}, {"out"}},
            {{"--format", "=", "s"}, {"system"}},
            {{"--disc=game.dsk", "--cat="}, {"--cat=tsv"}},
            {{"--tape", "hello.cdt", "--speed", ""}, {"1000", "2000"}},
            {{"--speed=1"}, {"--speed=1000"}},
            {{"--wav=x.wav", "--rate", "=", "4"}, {"44100", "48000"}},
            {{"--rate="}, {"--rate=44100", "--rate=48000", "--rate=22050"}},
            // Hexadecimal values and names of the user's own have nothing to offer.
            {{"--load="}, {}},
            {{"--load=4000", "--as="}, {}},
            // A file name of a job on PC files, and every word after "--".
            {{"--info", "no"}, {"notes.txt"}},
            {{"--load=4000", "--", "--"}, {}},
        });
    // Every disc format, in the order of --help.
    expectReplies(
        dir, "gorbel",
        {
            {{"--format="},
             {"--format=data", "--format=system", "--format=vendor", "--format=ibm", "--format=d1",
              "--format=d2", "--format=d10", "--format=d20", "--format=d40", "--format=d80"}},
            {{"--format=d2"}, {"--format=d2", "--format=d20"}},
        });
}

TEST(Completion, NamesFromTheListingForScripts) {
    TempDir dir;
    writeFile(dir / "gorbel", LISTING_PROGRAM);
    fs::permissions(dir / "gorbel", fs::perms::owner_all);
    writeFile(dir / "notes.txt", "");
    const std::string program = (dir / "gorbel").string();
    // User area 0 unless --user says another, names in either case, and quoted so
    // that "MY\x20GAME.BIN" reaches the program as it is; after the first name,
    // --get takes a file too.
    expectReplies(
        dir, program,
        {
            {{"--disc=game.dsk", "--get", ""}, {"GAME.BIN", "MY\\\\x20GAME.BIN", "game2.bas"}},
            {{"--disc", "game.dsk", "--erase", "g"}, {"GAME.BIN", "game2.bas"}},
            {{"--disc=game.dsk", "--info", "--user=5", ""}, {"LEVEL.DAT"}},
            {{"--disc=game.dsk", "--user", "&5", "--get", "l"}, {"LEVEL.DAT"}},
            {{"--disc=game.dsk", "--user=&H0", "--get", ""},
             {"GAME.BIN", "MY\\\\x20GAME.BIN", "game2.bas"}},
            {{"--disc=game.dsk", "--get", "my"}, {"MY\\\\x20GAME.BIN"}},
            {{"--disc=game.dsk", "--get", "GAME.BIN", "n"}, {"notes.txt"}},
            {{"--tape=game.cdt", "--get", "L"}, {"LEVEL.DAT"}},
            // No job that reads names: files.
            {{"--disc=game.dsk", "--put", "n"}, {"notes.txt"}},
        });
    EXPECT_EQ(readFile(dir / "calls.txt"),
              "--disc=game.dsk --cat=tsv\n"
              "--disc=game.dsk --cat=tsv\n"
              "--disc=game.dsk --cat=tsv\n"
              "--disc=game.dsk --cat=tsv\n"
              "--disc=game.dsk --cat=tsv\n"
              "--disc=game.dsk --cat=tsv\n"
              "--disc=game.dsk --cat=tsv\n"
              "--tape=game.cdt --cat=tsv\n");
}

TEST(Completion, NamesOnADiscThatGorbelWrote) {
    TempDir dir;
    writeFile(dir / "game.bin", std::string(300, 'G'));
    writeFile(dir / "level.dat", "L");
    writeFile(dir / "my.bas", "10 PRINT");
    ASSERT_EQ(runScripted(dir.path(), {"--disc=game.dsk", "--put", "game.bin", "my.bas"}).status,
              0);
    ASSERT_EQ(runScripted(dir.path(), {"--disc=game.dsk", "--put", "--user=5", "level.dat"}).status,
              0);
    expectReplies(dir, gorbelBinary(),
                  {
                      {{"--disc=game.dsk", "--get", ""}, {"GAME.BIN", "MY.BAS"}},
                      {{"--disc=game.dsk", "--erase", "m"}, {"MY.BAS"}},
                      {{"--disc", "game.dsk", "--info", "--user=5", ""}, {"LEVEL.DAT"}},
                      // An image that is not there, or no disc, has no name to offer.
                      {{"--disc=none.dsk", "--get", ""}, {}},
                      {{"--disc=game.bin", "--get", ""}, {}},
                  });
}

TEST(Completion, NamesOnATapeThatGorbelWrote) {
    TempDir dir;
    writeFile(dir / "game.bin", std::string(300, 'G'));
    writeFile(dir / "level.dat", "L");
    ASSERT_EQ(runScripted(dir.path(), {"--tape=game.cdt", "--load=4000", "game.bin"}).status, 0);
    ASSERT_EQ(
        runScripted(dir.path(), {"--tape=game.cdt", "--put", "--as=Intro 2", "level.dat"}).status,
        0);
    // A tape lists its names first, before the number of blocks.
    expectReplies(dir, gorbelBinary(),
                  {
                      {{"--tape=game.cdt", "--get", ""}, {"GAME.BIN", "Intro\\ 2"}},
                      {{"--tape", "game.cdt", "--get", "--strip", "i"}, {"Intro\\ 2"}},
                      {{"--tape=none.cdt", "--get", ""}, {}},
                  });
}

TEST(Completion, NamesThatAShellOrTerminalCannotTakeAsTheyAreAreOfferedEscaped) {
    TempDir dir;
    CdtBuilder tape;
    for (const std::string name : {"#1 HIT", "BEL\x07", "GAME"}) {
        tape.turbo(583, 1167, 4096, 20,
                   referenceRecord(0x2C,
                                   referenceHeader({name, 1, true, 2, 1, 0x4000, true, 1, 0x4000})))
            .turbo(583, 1167, 4096, 3000, referenceRecord(0x16, {0x42}));
    }
    writeBytes(dir / "game.cdt", tape.bytes());
    // A name that starts with '#' is no longer taken for the listing's last line.
    expectReplies(dir, gorbelBinary(),
                  {
                      {{"--tape=game.cdt", "--get", ""}, {"\\\\x231\\ HIT", "BEL\\\\x07", "GAME"}},
                      {{"--tape=game.cdt", "--get", "b"}, {"BEL\\\\x07"}},
                  });
    // The shell gives the program the name as listed, which --get takes back.
    ASSERT_EQ(
        runScripted(dir.path(), {"--tape=game.cdt", "--get", "--strip", "BEL\\x07", "out"}).status,
        0);
    EXPECT_EQ(readFile(dir / "out"), "\x42");
}

TEST(Completion, AListingSlowerThanASecondIsGivenUpAndItsProgramStopped) {
    TempDir dir;
    // A stand-in that lists one name, then hangs as a listing of a hostile image would.
    writeFile(dir / "gorbel",
              "#!/bin/bash\n"
              "printf 'name\\tblocks\\nSLOW\\t1\\n'\n"
              "echo $$ > pid.txt\n"
              "exec sleep 30\n");
    fs::permissions(dir / "gorbel", fs::perms::owner_all);
    // The run of the completion is bounded by the runner's wait (5 s): one that
    // waited for the listing to end would fail there.
    expectReplies(dir, (dir / "gorbel").string(), {{{"--tape=game.cdt", "--get", ""}, {}}});
    const pid_t listing = std::stoi(readFile(dir / "pid.txt"));
    // Stopped: gone, or a zombie whose parent has not yet waited for it.
    const std::string state = readFile("/proc/" + std::to_string(listing) + "/stat");
    EXPECT_TRUE(state.empty() || state.find(") Z ") != std::string::npos) << state;
}
