// "-" for standard output, where a job writes one file, and for standard input,
// where it reads one: the same bytes as through a file, in a pipe as in a file,
// and the refusals that keep a file's bytes off a terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cpc_bytes.hpp"
#include "folder_snapshot.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

const std::string BASIC_TEXT = "10 MODE 1\n20 PRINT \"HELLO\"\n";

class StandardStreams : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(dir_ / "GAME.BIN", GAME_1000_BYTES);
        writeFile(dir_ / "loader.bas", BASIC_TEXT);
        fs::create_directory(dir_ / "out");
        for (const std::vector<std::string>& made : {
                 std::vector<std::string>{"--load=4000", "GAME.BIN", "GAME.CPC"},
                 {"--disc=game.dsk", "--put", "GAME.CPC"},
                 {"--tape=game.cdt", "--load=4000", "GAME.BIN"},
                 {"--tokenise", "loader.bas", "LOADER.BAS"},
             }) {
            ASSERT_EQ(run(made).status, 0) << made.front();
        }
    }

    ScriptedRun run(const std::vector<std::string>& arguments, const StartOptions& options = {}) {
        return runScripted(dir_.path(), arguments, options);
    }

    // Standard input read from `file` of the folder; through a pipe when `piped`,
    // which has no size to measure and no start to go back to.
    StartOptions inputFrom(const std::string& file, bool piped) const {
        StartOptions options;
        if (piped) {
            options.wrapper = {"/bin/sh", "-c", "cat '" + file + "' | \"$0\" \"$@\""};
        } else {
            options.input = Input::File;
            options.inputFile = dir_ / file;
        }
        return options;
    }

    TempDir dir_;
};

struct OutputCase {
    std::vector<std::string> toFile;    // the call that writes out/FILE
    std::string file;                   // its name in out/
    std::vector<std::string> toStream;  // the same call, with "-" for the file
};

}  // namespace

// Each job that writes one file writes to standard output the bytes it writes to
// a file, and nothing else: no checksum line among them, no file left beside.
TEST_F(StandardStreams, AFileWrittenToStandardOutputHoldsTheBytesOfTheFile) {
    const OutputCase cases[] = {
        // The header takes the DOS file's name where the CPC file has none.
        {{"--load=4000", "GAME.BIN", "out/GAME.BIN"}, "GAME.BIN", {"--load=4000", "GAME.BIN", "-"}},
        {{"--strip", "GAME.CPC", "out/GAME"}, "GAME", {"--strip", "GAME.CPC", "-"}},
        {{"--tokenise", "loader.bas", "out/loader.BAS"},
         "loader.BAS",
         {"--tokenise", "loader.bas", "-"}},
        {{"--disc=game.dsk", "--get", "GAME.CPC", "out/G"},
         "G",
         {"--disc=game.dsk", "--get", "GAME.CPC", "-"}},
        {{"--disc=game.dsk", "--get", "--strip", "GAME.CPC", "out/S"},
         "S",
         {"--disc=game.dsk", "--get", "--strip", "GAME.CPC", "-"}},
        {{"--tape=game.cdt", "--get", "GAME.BIN", "out/T"},
         "T",
         {"--tape=game.cdt", "--get", "GAME.BIN", "-"}},
        {{"--tape=game.cdt", "--wav=out/game.wav"}, "game.wav", {"--tape=game.cdt", "--wav=-"}},
        {{"--tape=game.cdt", "--wav=out/fast.wav", "--rate=22050"},
         "fast.wav",
         {"--tape=game.cdt", "--wav", "-", "--rate=22050"}},
    };
    for (const OutputCase& output : cases) {
        const ScriptedRun toFile = run(output.toFile);
        ASSERT_EQ(toFile.status, 0) << output.file << ": " << toFile.err;
        const std::string expected = readFile(dir_ / "out" / output.file);
        const Snapshot before = snapshot(dir_.path());
        const ScriptedRun toStream = run(output.toStream);
        EXPECT_EQ(toStream.status, 0) << output.file << ": " << toStream.err;
        EXPECT_EQ(toStream.err, "") << output.file;
        EXPECT_EQ(toStream.out.size(), expected.size()) << output.file;
        EXPECT_TRUE(toStream.out == expected) << output.file;
        EXPECT_EQ(snapshot(dir_.path()), before) << output.file;
    }
}

struct InputCase {
    std::string input;                  // the file that standard input reads
    std::vector<std::string> fromFile;  // a call that reads it by its name
    std::vector<std::string> fromStream;
    std::string written;  // the file both write, compared (in out/); none: their output
};

// Each job that reads one file reads it from standard input as from the file
// itself, whether standard input is the file or a pipe; on a disc or a tape it
// takes the name --as gives.
TEST_F(StandardStreams, AFileReadFromStandardInputGivesWhatTheFileGives) {
    const InputCase cases[] = {
        {"GAME.CPC", {"--info", "GAME.CPC"}, {"--info", "-"}, ""},
        {"LOADER.BAS", {"--list", "LOADER.BAS"}, {"--list", "-"}, ""},
        {"GAME.CPC", {"--strip", "GAME.CPC", "out/A"}, {"--strip", "-", "out/B"}, "A"},
        // A filter, from standard input to standard output.
        {"GAME.CPC", {"--strip", "GAME.CPC", "-"}, {"--strip", "-"}, ""},
        {"GAME.BIN",
         {"--load=4000", "GAME.BIN", "out/X.BIN"},
         {"--load=4000", "-", "out/Y.BIN"},
         ""},  // the header names its file: compared below by its bytes
        {"loader.bas", {"--tokenise", "loader.bas", "-"}, {"--tokenise", "-", "loader.BAS"}, ""},
        {"GAME.CPC",
         {"--disc=one.dsk", "--put", "GAME.CPC"},
         {"--disc=two.dsk", "--put", "--as=GAME.CPC", "-"},
         ""},
        {"GAME.BIN",
         {"--tape=one.cdt", "--load=4000", "GAME.BIN"},
         {"--tape=two.cdt", "--load=4000", "--as=GAME.BIN", "-"},
         ""},
        {"loader.bas",
         {"--disc=one.dsk", "--tokenise", "loader.bas"},
         {"--disc=two.dsk", "--tokenise", "--as=LOADER.BAS", "-"},
         ""},
        // An image that a job only reads.
        {"game.dsk", {"--disc=game.dsk", "--cat"}, {"--disc=-", "--cat"}, ""},
        {"game.dsk",
         {"--disc=game.dsk", "--info", "GAME.CPC"},
         {"--disc", "-", "--info", "GAME.CPC"},
         ""},
        {"game.cdt", {"--tape=game.cdt", "--cat=tsv"}, {"--tape=-", "--cat=tsv"}, ""},
        {"game.cdt", {"--tape=game.cdt", "--wav=-"}, {"--tape=-", "--wav=-"}, ""},
    };
    for (const bool piped : {false, true}) {
        for (const InputCase& input : cases) {
            const std::string what = input.fromStream.front() + (piped ? " piped" : "");
            for (const char* image : {"one.dsk", "two.dsk", "one.cdt", "two.cdt"}) {
                fs::remove(dir_ / image);
            }
            const ScriptedRun fromFile = run(input.fromFile);
            ASSERT_EQ(fromFile.status, 0) << what << ": " << fromFile.err;
            const ScriptedRun fromStream = run(input.fromStream, inputFrom(input.input, piped));
            EXPECT_EQ(fromStream.status, 0) << what << ": " << fromStream.err;
            EXPECT_EQ(fromStream.err, "") << what;
            const std::string& first = input.fromFile[0];
            if (first == "--tokenise") {
                EXPECT_TRUE(fromFile.out == readFile(dir_ / "loader.BAS")) << what;
            } else if (first == "--load=4000") {
                EXPECT_EQ(readFile(dir_ / "out/Y.BIN").substr(HEADER_SIZE), GAME_1000_BYTES);
                EXPECT_EQ(headerOf(readFile(dir_ / "out/Y.BIN")),
                          headerOf(builtHeader(0, 2, 0x4000, 0x4000, "Y.BIN", 1000)));
            } else if (first.ends_with("=one.dsk") || first.ends_with("=one.cdt")) {
                const std::string image = first.substr(first.find('=') + 1);
                std::string other = image;
                other.replace(0, 3, "two");
                EXPECT_TRUE(readFile(dir_ / image) == readFile(dir_ / other)) << what;
            } else if (!input.written.empty()) {
                EXPECT_EQ(readFile(dir_ / "out/B"), readFile(dir_ / "out" / input.written)) << what;
            } else {
                EXPECT_TRUE(fromStream.out == fromFile.out) << what;
            }
        }
    }
}

// An image read from standard input is checked as one read from a file: what is no
// tape or no disc there (nothing, a text, a tape cut short) is refused with the same
// status and the same line, the stream named "-".
TEST_F(StandardStreams, AStreamThatIsNoImageIsRefusedAsTheFileWouldBe) {
    const std::vector<std::pair<std::string, std::string>> contents = {
        {"nothing.img", ""},
        {"text.img", "no image at all\n"},
        // The signature, then a block 0x11 that announces more than there is.
        {"cut.img", std::string("ZXTape!\x1A\x01\x14\x11", 11) + std::string(7, '\xFF')},
    };
    const std::vector<std::vector<std::string>> jobs = {
        {"--tape=", "--cat"},
        {"--tape=", "--cat=tsv"},
        {"--tape=", "--get", "GAME.BIN", "out/G"},
        {"--tape=", "--wav=out/W.wav"},
        {"--tape=", "--list", "LOADER"},
        {"--disc=", "--cat"},
        {"--disc=", "--info", "GAME.CPC"},
    };
    for (const auto& [file, bytes] : contents) {
        writeFile(dir_ / file, bytes);
        for (const bool piped : {false, true}) {
            for (const std::vector<std::string>& job : jobs) {
                std::vector<std::string> fromFile = job;
                std::vector<std::string> fromStream = job;
                fromFile.front() += file;
                fromStream.front() += "-";
                const std::string what = fromFile.front() + " " + job[1] + (piped ? " piped" : "");
                const Snapshot before = snapshot(dir_.path());
                const ScriptedRun named = run(fromFile);
                const ScriptedRun streamed = run(fromStream, inputFrom(file, piped));
                EXPECT_EQ(named.status, 5) << what << ": " << named.err;
                EXPECT_EQ(streamed.status, named.status) << what << ": " << streamed.err;
                std::string line = named.err;
                ASSERT_TRUE(line.starts_with("gorbel: " + file + " : ")) << what << ": " << line;
                line.replace(8, file.size(), "-");
                EXPECT_EQ(streamed.err, line) << what;
                EXPECT_EQ(streamed.out, "") << what;
                EXPECT_EQ(snapshot(dir_.path()), before) << what;
            }
        }
    }
}

struct RefusalCase {
    std::vector<std::string> arguments;
    std::string input;  // the file standard input reads; none: /dev/null
    std::string line;   // after "gorbel: - : "
};

// Where "-" cannot stand for the file: standard input read twice, a name that it
// does not have. Status 2, one line that says what to do, nothing written.
TEST_F(StandardStreams, WhereStandardInputHasNoPlaceTheCallIsRefused) {
    const std::string twice =
        "l'entrée standard ne se lit qu'une fois par appel/standard input is read once a call\n";
    const std::string noName =
        "l'entrée standard n'a pas de nom, donnez-le/standard input has no name, give it "
        "(--as=NOM/NAME)\n";
    const std::string changedImage =
        "une image que l'appel change est un fichier, pas un flux/an image that the call "
        "changes is a file, no stream\n";
    const std::string headerName =
        "le header prend le nom du fichier, nommez l'un des deux/the header takes the file's "
        "name: name one of the two\n";
    const RefusalCase cases[] = {
        {{"--info", "-", "-"}, "GAME.CPC", twice},
        {{"--list", "-", "LOADER.BAS", "-"}, "LOADER.BAS", twice},
        {{"--disc=game.dsk", "--put", "--as=A.BIN", "-", "--put", "--as=B.BIN", "-"},
         "GAME.CPC",
         twice},
        {{"--tape=game.cdt", "--put", "--as=A", "-", "--put", "--as=B", "-"}, "GAME.CPC", twice},
        {{"--tape=game.cdt", "--put", "-", "--put", "--as=B", "GAME.CPC"}, "GAME.CPC", noName},
        {{"--disc=game.dsk", "--put", "-"}, "GAME.CPC", noName},
        {{"--disc=game.dsk", "--load=4000", "-"}, "GAME.BIN", noName},
        {{"--tape=game.cdt", "--put", "-"}, "GAME.CPC", noName},
        {{"--tape=game.cdt", "--tokenise", "-"}, "loader.bas", noName},
        {{"--load=4000", "-"}, "GAME.BIN", headerName},
        {{"--load=4000", "-", "-"}, "GAME.BIN", headerName},
        {{"--tokenise", "-"}, "loader.bas", headerName},
        // An image that the call changes is read, then written whole: no stream.
        {{"--disc=-", "--put", "GAME.CPC"}, "game.dsk", changedImage},
        {{"--disc=-", "--erase", "GAME.CPC"}, "game.dsk", changedImage},
        {{"--disc=-", "--format"}, "game.dsk", changedImage},
        {{"--tape=-", "--load=4000", "GAME.BIN"}, "game.cdt", changedImage},
        {{"--tape=-", "--new", "--put", "GAME.CPC", "--put", "LOADER.BAS"},
         "game.cdt",
         changedImage},
    };
    for (const RefusalCase& refusal : cases) {
        const Snapshot before = snapshot(dir_.path());
        const ScriptedRun result = run(refusal.arguments, inputFrom(refusal.input, false));
        EXPECT_EQ(result.status, 2) << refusal.arguments.back();
        EXPECT_EQ(result.err, "gorbel: - : " + refusal.line) << refusal.arguments.front();
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(snapshot(dir_.path()), before) << refusal.arguments.front();
    }
}

// At a terminal, a file's bytes would drive it, and a file read from it would
// wait for what is typed: both are refused at once, with what to type instead.
TEST_F(StandardStreams, ATerminalIsNoFile) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{"--disc=game.dsk", "--get", "GAME.CPC", "-"},
         "- : la sortie standard est un terminal, que des octets pourraient piloter/standard "
         "output is a terminal, which bytes could drive (> FICHIER/FILE, | ...)\n"},
        {{"--tape=game.cdt", "--wav=-"},
         "- : la sortie standard est un terminal, que des octets pourraient piloter/standard "
         "output is a terminal, which bytes could drive (> FICHIER/FILE, | ...)\n"},
        {{"--info", "-"},
         "- : l'entrée standard est un terminal, pas un fichier/standard input is a terminal, no "
         "file (< FICHIER/FILE, | ...)\n"},
    };
    for (const Case& terminal : cases) {
        const Snapshot before = snapshot(dir_.path());
        PtySession session(dir_.path(), terminal.arguments);
        EXPECT_EQ(session.waitExit(), 2) << terminal.arguments.back();
        EXPECT_EQ(session.output(), crlf("gorbel: " + terminal.line));
        EXPECT_EQ(snapshot(dir_.path()), before);
    }
}

// A stream cannot be written whole or not at all: a write that fails is told, its
// status 1, and what the reader took stays with it; a reader gone ends the job
// as it ends any Unix tool, by SIGPIPE. No file is left anywhere.
TEST_F(StandardStreams, AFailedWriteToStandardOutputIsTold) {
    StartOptions closed;
    closed.closeOutput = true;
    const Snapshot before = snapshot(dir_.path());
    const ScriptedRun result = run({"--disc=game.dsk", "--get", "GAME.CPC", "-"}, closed);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "gorbel: sortie standard/standard output : écriture impossible/cannot write (Bad "
              "file descriptor)\n");

    StartOptions readerGone;
    readerGone.wrapper = {"/bin/bash", "-c",
                          "set -o pipefail; \"$0\" \"$@\" | head -c 100 > /dev/null"};
    EXPECT_EQ(run({"--tape=game.cdt", "--wav=-"}, readerGone).status, 128 + SIGPIPE);
    EXPECT_EQ(snapshot(dir_.path()), before);
}

// The names the system gives the streams are links, refused as every link is
// (a pipe or a device behind them, never a file to replace whole): the line says
// that "-" is the way.
TEST_F(StandardStreams, TheSystemsNamesOfTheStreamsPointToTheDash) {
    const std::string toOutput =
        " : écriture impossible/cannot write (symbolic link) ; - pour la sortie standard/- for "
        "standard output\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"--disc=game.dsk", "--get", "GAME.CPC", "/dev/stdout"}, "/dev/stdout" + toOutput},
        {{"--tape=game.cdt", "--get", "GAME.BIN", "/dev/fd/1"}, "/dev/fd/1" + toOutput},
        {{"--tape=game.cdt", "--wav=/dev/stdout"}, "/dev/stdout" + toOutput},
        {{"--strip", "GAME.CPC", "/proc/self/fd/1"}, "/proc/self/fd/1" + toOutput},
        // Standard input is /dev/null here: a device.
        {{"--info", "/dev/stdin"},
         "/dev/stdin n'est pas un fichier/is not a file ; - pour l'entrée standard/- for "
         "standard input\n"},
    };
    for (const Case& link : cases) {
        const ScriptedRun result = run(link.arguments);
        EXPECT_EQ(result.status, 1) << link.arguments.back();
        EXPECT_EQ(result.err, "gorbel: " + link.err);
        EXPECT_EQ(result.out, "");
    }
    // A link to read is followed: /dev/stdin that leads to a file is that file; to a
    // pipe, it is no file, which - reads.
    for (const std::vector<std::string>& job :
         {std::vector<std::string>{"--info", "GAME.CPC"}, {"--tape=game.cdt", "--cat=tsv"}}) {
        const bool onTape = job.front() != "--info";
        const std::vector<std::string> linked =
            onTape ? std::vector<std::string>{"--tape=/dev/stdin", "--cat=tsv"}
                   : std::vector<std::string>{"--info", "/dev/stdin"};
        const std::string file = onTape ? "game.cdt" : "GAME.CPC";
        const ScriptedRun named = run(job);
        const ScriptedRun fromFile = run(linked, inputFrom(file, false));
        EXPECT_EQ(fromFile.status, 0) << fromFile.err;
        EXPECT_EQ(fromFile.err, "");
        EXPECT_EQ(fromFile.out, named.out);
        const ScriptedRun fromPipe = run(linked, inputFrom(file, true));
        EXPECT_EQ(fromPipe.status, 1);
        EXPECT_EQ(fromPipe.err,
                  "gorbel: /dev/stdin n'est pas un fichier/is not a file ; - pour l'entrée "
                  "standard/- for standard input\n");
        EXPECT_EQ(fromPipe.out, "");
    }
}
