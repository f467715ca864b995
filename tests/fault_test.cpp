// The fault table: the real program under faults and odd input, end to end. Every
// case checks the message, the exit status and what each file of the working
// folder holds afterwards, by size and FNV-1a digest: the bytes of every file
// given to the program are intact, or saved in its backup, and nothing else
// appears or changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "folder_snapshot.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// ---- The files and the answers

const std::string MAX_BYTES = patternBytes(65536);

std::string backupOf(const std::string& dosName) {
    return dosName.substr(0, dosName.size() - 3) + "bak";
}

const std::array<std::string, 4> USUAL_ANSWERS = {"0", "2", "4000", "4000"};

std::string hexOf(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

// ---- Start-up faults

// The files every start-up case begins with.
void populate(const TempDir& dir) {
    for (const char* name :
         {"GAME.BIN", "FULL.BIN", "NULL.BIN", "PIPE.BIN", "BLOCK.BIN", "SELF.bak", "HARD.BIN",
          "SOFT.BIN", "PATH.BIN", "TWIN.BIN", "ALIAS.BIN", "A", "AB"}) {
        writeFile(dir / name, GAME_12_BYTES);
    }
    writeFile(dir / "EMPTY.BIN", "");
    writeFile(dir / "MAX.BIN", MAX_BYTES);
    writeFile(dir / "OVER.BIN", patternBytes(65537));
    fs::create_symlink("/dev/full", dir / "FULL.bak");
    fs::create_symlink("/dev/null", dir / "NULL.bak");
    mkfifo((dir / "PIPE.bak").c_str(), 0600);
    fs::create_directory(dir / "BLOCK.bak");
    fs::create_hard_link(dir / "HARD.BIN", dir / "HARD.bak");
    fs::create_symlink("SOFT.BIN", dir / "SOFT.bak");
    fs::create_hard_link(dir / "TWIN.BIN", dir / "TWIN.LNK");
    fs::create_symlink("ALIAS.BIN", dir / "ALIAS.LNK");
    fs::create_directory(dir / "DIR");
    mkfifo((dir / "FIFO").c_str(), 0600);
    fs::create_directories(dir / "data");
    writeFile(dir / "data/AB", GAME_12_BYTES);
    writeFile(dir / "databak", "unrelated");
    fs::create_directories(dir / "x/y");
    writeFile(dir / "x/y/z", GAME_12_BYTES);
    writeFile(dir / "x/bak", "unrelated");
    writeFile(dir / "KILLED.BIN", "");
    writeFile(dir / "KILLED.bak", GAME_12_BYTES);
    writeFile(dir / "LINKED.BIN", GAME_12_BYTES);
    writeFile(dir / "VICTIM", "unrelated");
    fs::create_symlink("VICTIM", dir / "LINKED.bak");
}

struct StartCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string output;  // all of it
    int status;
    Changes changes;
    StartOptions options = {};
};

std::string menuThenNoKeyboard(const std::string& dosName, std::size_t dosSize,
                               const std::string& cpcName) {
    return std::string(CLEAR) + menuFor(dosName, static_cast<long>(dosSize), cpcName, 0) +
           NO_KEYBOARD;
}

std::string cannotWriteBackup(const std::string& name) {
    return "Impossible d'écrire la sauvegarde " + name + "/Cannot write backup " + name +
           ". Désolé.\n";
}

std::string backupIsTheFile(const std::string& dosName, const std::string& backup) {
    return dosName + " : la sauvegarde " + backup + " serait ce fichier même/the backup " + backup +
           " would be this very file. Désolé.\n";
}

std::string notAFile(const std::string& name) {
    return name + " n'est pas un fichier/is not a file. Désolé.\n";
}

std::string cannotCreate(const std::string& name) {
    return "Impossible de créer le fichier " + name + ". Désolé.\n";
}

// The refusal of an empty DOS file whose backup holds bytes, without its frame.
std::string emptyBesideBackup(const std::string& dosName, const std::string& backup) {
    return dosName + " : vide, alors que la sauvegarde " + backup +
           " ne l'est pas/empty, while the backup " + backup + " is not";
}

std::string tooShort(const std::string& name) {
    return name + " : nom trop court pour une sauvegarde/name too short for a backup. Désolé.\n";
}

}  // namespace

TEST(FaultTable, StartUpKeepsEveryFileOrSavesItFirst) {
    // A start refused with `message`: status 1, every file as it was.
    const auto refused = [](const char* what, std::vector<std::string> arguments,
                            std::string message) {
        return StartCase{what, std::move(arguments), std::move(message), 1, {}};
    };
    // A start in place that saves `bytes` in `backup`, shows the menu, then finds
    // no keyboard: status 1, the bytes back under the DOS file's name.
    const auto keptInBackup = [](const char* what, std::vector<std::string> arguments,
                                 const std::string& backup, const std::string& bytes) {
        const std::string output = menuThenNoKeyboard(backup, bytes.size(), arguments.back());
        return StartCase{what, std::move(arguments), output, 1, {{backup, bytes}}};
    };
    const std::string longName(4000, 'N');
    const std::vector<StartCase> cases = {
        // The backup that cannot hold the bytes: the DOS file is not emptied.
        refused("backup is a link to /dev/full", {"FULL.BIN"}, cannotWriteBackup("FULL.bak")),
        refused("backup is a link to /dev/null", {"NULL.BIN"}, cannotWriteBackup("NULL.bak")),
        refused("backup is a pipe", {"PIPE.BIN"}, cannotWriteBackup("PIPE.bak")),
        refused("backup is a directory", {"BLOCK.BIN"}, cannotWriteBackup("BLOCK.bak")),
        {"backup beyond the file-size limit",
         {"MAX.BIN"},
         cannotWriteBackup("MAX.bak"),
         1,
         {{"MAX.bak", std::nullopt}},
         withFileSizeLimit(4096)},
        refused("backup name is the DOS file", {"SELF.bak"},
                backupIsTheFile("SELF.bak", "SELF.bak")),
        refused("backup name is a hard link to the DOS file", {"HARD.BIN"},
                backupIsTheFile("HARD.BIN", "HARD.bak")),
        refused("backup name is a symbolic link to the DOS file", {"SOFT.BIN"},
                backupIsTheFile("SOFT.BIN", "SOFT.bak")),
        refused("one-character name in place", {"A"}, tooShort("A")),
        refused("two-character name in place", {"AB"}, tooShort("AB")),
        // The rule takes the file's own name, never the folder before it.
        refused("two-character name in a folder", {"data/AB"}, tooShort("data/AB")),
        refused("one-character names in folders", {"x/y/z"}, tooShort("x/y/z")),
        // What a run killed after its backup leaves: the bytes are in the backup.
        refused("empty DOS file, its backup holding bytes", {"KILLED.BIN"},
                emptyBesideBackup("KILLED.BIN", "KILLED.bak") + ". Désolé.\n"),
        // A link planted under the backup's name is not followed.
        refused("backup name is a link to another file", {"LINKED.BIN"},
                cannotWriteBackup("LINKED.bak")),
        // The CPC file that cannot be made.
        refused("CPC folder missing", {"GAME.BIN", "NODIR/GAME.CPC"},
                cannotCreate("NODIR/GAME.CPC")),
        refused("CPC name is a directory", {"GAME.BIN", "DIR"}, cannotCreate("DIR")),
        refused("CPC file is a pipe", {"GAME.BIN", "FIFO"}, notAFile("FIFO")),
        refused("CPC file is /dev/null", {"GAME.BIN", "/dev/null"}, notAFile("/dev/null")),
        refused("CPC file is a link to /dev/full", {"GAME.BIN", "FULL.bak"}, notAFile("FULL.bak")),
        refused("CPC name of 4000 characters", {"GAME.BIN", longName}, cannotCreate(longName)),
        // The DOS file that cannot be converted.
        refused("DOS file is a directory", {"DIR", "GAME.CPC"}, notAFile("DIR")),
        refused("DOS file is a pipe", {"FIFO", "GAME.CPC"}, notAFile("FIFO")),
        refused("DOS file is a pipe, in place", {"FIFO"}, notAFile("FIFO")),
        refused("DOS file of 65537 bytes", {"OVER.BIN", "GAME.CPC"},
                "OVER.BIN fait plus de 65536 octets. Désolé.\n"),
        refused("DOS file of 65537 bytes, in place", {"OVER.BIN"},
                "OVER.BIN fait plus de 65536 octets. Désolé.\n"),
        refused("DOS file missing", {"NONE.BIN"}, "NONE.BIN : non trouvé. Désolé.\n"),
        refused("DOS name empty", {""}, " : non trouvé. Désolé.\n"),
        refused("DOS name of 4000 characters", {longName}, longName + " : non trouvé. Désolé.\n"),
        // Starts that succeed, then find no keyboard: in place, the DOS file's
        // bytes go back under its name on the way out.
        keptInBackup("empty DOS file, in place", {"EMPTY.BIN"}, "EMPTY.bak", ""),
        keptInBackup("DOS file of 65536 bytes, in place", {"MAX.BIN"}, "MAX.bak", MAX_BYTES),
        keptInBackup("one file as ./X and X", {"./PATH.BIN", "PATH.BIN"}, "./PATH.bak",
                     GAME_12_BYTES),
        keptInBackup("one file and its hard link", {"TWIN.BIN", "TWIN.LNK"}, "TWIN.bak",
                     GAME_12_BYTES),
        keptInBackup("one file and its symbolic link", {"ALIAS.BIN", "ALIAS.LNK"}, "ALIAS.bak",
                     GAME_12_BYTES),
        keptInBackup("the symbolic link first", {"ALIAS.LNK", "ALIAS.BIN"}, "ALIAS.bak",
                     GAME_12_BYTES),
        {"no terminal, standard input closed",
         {"GAME.BIN", "GAME.CPC"},
         menuThenNoKeyboard("GAME.BIN", 12, "GAME.CPC"),
         1,
         {{"GAME.CPC", ""}},
         withInput(Input::Closed)},
        keptInBackup("no terminal, in place", {"GAME.BIN"}, "GAME.bak", GAME_12_BYTES),
    };
    for (const StartCase& start : cases) {
        SCOPED_TRACE(start.what);
        TempDir dir;
        populate(dir);
        const Snapshot before = snapshot(dir.path());
        const PlainRun run = runWithoutTerminal(dir.path(), start.arguments, start.options);
        EXPECT_EQ(run.status, start.status);
        EXPECT_EQ(run.output, start.output);
        const Snapshot after = snapshot(dir.path());
        EXPECT_EQ(after, expectedAfter(dir.path(), before, start.changes, after));
    }
}

namespace {

// ---- Conversions: the dialog answered and confirmed

struct ConversionCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string message = {};  // after the confirmation; none when the write succeeds
    StartOptions options = {};
    std::vector<std::string> hardLinks = {};  // further names of the CPC file
};

std::string cannotWrite(const std::string& name) {
    return crlf("\nImpossible d'écrire le fichier " + name + "/Cannot write file " + name +
                ". Désolé.\n");
}

// Converts the DOS file with the usual answers, then quits. Afterwards the CPC file
// holds the header and the DOS file's bytes (or the write fault was reported),
// and in a start in place the backup holds the DOS file's bytes.
void runConversion(const TempDir& dir, const ConversionCase& conversion) {
    const std::string& dosName = conversion.arguments.front();
    const std::string& cpcName = conversion.arguments.back();
    const std::string data = readFile(dir / dosName);
    std::error_code error;
    const bool inPlace = fs::equivalent(dir / dosName, dir / cpcName, error);
    const std::string dosShown = inPlace ? backupOf(dosName) : dosName;
    const Snapshot before = snapshot(dir.path());

    PtySession session(dir.path(), conversion.arguments, conversion.options);
    ASSERT_TRUE(reachMenu(session));
    EXPECT_EQ(session.screen(),
              crlf(menuFor(dosShown, static_cast<long>(data.size()), cpcName, 0)));
    ASSERT_TRUE(openAndAnswerDialog(session, USUAL_ANSWERS));
    session.mark();
    ASSERT_TRUE(session.pressKey("O"));
    if (conversion.message.empty()) {
        ASSERT_TRUE(reachMenu(session));
        EXPECT_EQ(session.screen(), crlf(menuFor(dosShown, static_cast<long>(data.size()), cpcName,
                                                 static_cast<long>(data.size() + 128))));
    } else {
        ASSERT_TRUE(session.waitFor(conversion.message)) << session.sinceMark();
        ASSERT_TRUE(session.waitForRawMode());
        EXPECT_EQ(session.sinceMark(), conversion.message);
        ASSERT_TRUE(session.pressKey(" "));
        ASSERT_TRUE(reachMenu(session));
    }
    EXPECT_TRUE(quitFromMenu(session));

    Changes changes;
    if (inPlace) changes.emplace_back(backupOf(dosName), data);
    std::optional<std::string> cpcAfter;
    if (conversion.message.empty()) cpcAfter = cpcFileOf(cpcName, data);
    // In place, a write that failed is undone on the way out.
    if (!conversion.message.empty() && inPlace) cpcAfter = data;
    changes.emplace_back(cpcName, cpcAfter);
    for (const std::string& link : conversion.hardLinks) changes.emplace_back(link, cpcAfter);
    const Snapshot after = snapshot(dir.path());
    EXPECT_EQ(after, expectedAfter(dir.path(), before, changes, after));
}

}  // namespace

TEST(FaultTable, WritesAtConfirmationKeepTheBytes) {
    const std::vector<ConversionCase> cases = {
        {"disc full at confirmation",
         {"MAX.BIN", "MAX.CPC"},
         cannotWrite("MAX.CPC"),
         withFileSizeLimit(65536)},
        {"disc full at confirmation, in place",
         {"MAX.BIN"},
         cannotWrite("MAX.BIN"),
         withFileSizeLimit(65536)},
        {"the same name twice", {"GAME.BIN", "GAME.BIN"}},
        {"one file as ./X and X", {"./PATH.BIN", "PATH.BIN"}},
        {"one file and its hard link", {"TWIN.BIN", "TWIN.LNK"}, {}, {}, {"TWIN.BIN"}},
        {"one file and its symbolic link", {"ALIAS.BIN", "ALIAS.LNK"}},
        {"empty DOS file", {"EMPTY.BIN", "EMPTY.CPC"}},
        {"empty DOS file, in place", {"EMPTY.BIN"}},
        {"DOS file of 65536 bytes", {"MAX.BIN", "MAX.CPC"}},
        {"DOS file of 65536 bytes, in place", {"MAX.BIN"}},
    };
    for (const ConversionCase& conversion : cases) {
        SCOPED_TRACE(conversion.what);
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_12_BYTES);
        writeFile(dir / "PATH.BIN", GAME_12_BYTES);
        writeFile(dir / "TWIN.BIN", GAME_12_BYTES);
        fs::create_hard_link(dir / "TWIN.BIN", dir / "TWIN.LNK");
        writeFile(dir / "ALIAS.BIN", GAME_12_BYTES);
        fs::create_symlink("ALIAS.BIN", dir / "ALIAS.LNK");
        writeFile(dir / "EMPTY.BIN", "");
        writeFile(dir / "MAX.BIN", MAX_BYTES);
        runConversion(dir, conversion);
    }
}

namespace {

// A relative path of exactly `length` characters ending in /GAME.BIN, its
// folders each within the file system's limit for one name.
std::string pathOfLength(std::size_t length) {
    const std::string file = "/GAME.BIN";
    std::string path;
    while (path.size() + file.size() + 251 < length) path += std::string(250, 'd') + "/";
    path += std::string(length - path.size() - file.size(), 'e');
    return path + file;
}

}  // namespace

// Odd names reach the file system unchanged: never cut, never an overflow,
// never read by a shell (a shell would have made the file PWNED).
TEST(FaultTable, NamesOfAnyLengthAndCharacters) {
    const std::vector<ConversionCase> cases = {
        {"CPC name of 1 character", {"GAME.BIN", "A"}},
        {"CPC name of 2 characters", {"GAME.BIN", "AB"}},
        {"3 characters, in place", {"ABC"}},
        {"12 characters, in place", {"GAMEGAME.BIN"}},
        {"13 characters, in place", {"GAMEGAME1.BIN"}},
        {"15 characters, in place", {"ABCDEFGHIJK.BIN"}},
        {"16 characters, in place", {"ABCDEFGHIJKL.BIN"}},
        {"4000 characters, in place", {pathOfLength(4000)}},
        {"spaces", {"MY  GAME.BIN", "MY GAME .CPC"}},
        {"quotes", {"it's \"Q\".BIN"}},
        {"a semicolon and $( )", {"a;$(touch PWNED);b.BIN"}},
        {"back quotes and a pipe", {"`touch PWNED`|x.BIN", "x&& touch PWNED"}},
        {"printf directives", {"%s%n%x%d.BIN"}},
        {"UTF-8 letters", {"\xc3\xa9t\xc3\xa9.BIN", "\xc3\xa0 \xc3\xaa.CPC"}},
        {"bytes that are not UTF-8", {"\xe9t\xe9\xff.BIN"}},
    };
    for (const ConversionCase& conversion : cases) {
        SCOPED_TRACE(conversion.what);
        TempDir dir;
        const fs::path dosFile = dir / conversion.arguments.front();
        fs::create_directories(dosFile.parent_path());
        writeFile(dosFile, GAME_12_BYTES);
        runConversion(dir, conversion);
    }
}

// With standard input at its end the four answers are empty, so each counts as
// 0: the dialog goes straight to the confirmation, waiting for nothing.
TEST(FaultTable, EndOfInputAtEveryQuestion) {
    struct EndCase {
        const char* what;
        std::vector<std::string> arguments;
        StartOptions options;
        bool typeEndOfInput;  // Ctrl-D at the terminal, at each question
    };
    const std::vector<EndCase> cases = {
        {"standard input from /dev/null",
         {"GAME.BIN", "GAME.CPC"},
         withInput(Input::DevNull),
         false},
        {"standard input closed, in place", {"GAME.BIN"}, withInput(Input::Closed), false},
        {"Ctrl-D at each question", {"GAME.BIN", "GAME.CPC"}, {}, true},
        {"Ctrl-D at each question, in place", {"GAME.BIN"}, {}, true},
    };
    for (const EndCase& end : cases) {
        SCOPED_TRACE(end.what);
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_12_BYTES);
        const Snapshot before = snapshot(dir.path());
        const bool inPlace = end.arguments.size() == 1;
        const std::string& cpcName = end.arguments.back();
        const std::string header =
            builtHeader(0, 0, 0, 0, cpcName, static_cast<std::int32_t>(GAME_12_BYTES.size()));
        const int sum =
            static_cast<unsigned char>(header[67]) + 256 * static_cast<unsigned char>(header[68]);

        PtySession session(dir.path(), end.arguments, end.options);
        ASSERT_TRUE(reachMenu(session));
        session.mark();
        ASSERT_TRUE(session.pressKey("1"));
        for (const std::string& question : QUESTIONS) {
            if (!end.typeEndOfInput) break;
            ASSERT_TRUE(session.waitFor(crlf(question)));
            session.send("\x04");
        }
        ASSERT_TRUE(session.waitFor(crlf(CONFIRM_PROMPT)));
        ASSERT_TRUE(session.waitForRawMode());
        // From a std::string: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + a temporary.
        EXPECT_EQ(session.sinceMark(),
                  std::string("1") + std::string(CLEAR) +
                      crlf(dialogScreen(GAME_12_BYTES.size(), {}, hexOf(sum))));
        ASSERT_TRUE(session.pressKey("o"));
        ASSERT_TRUE(reachMenu(session));
        EXPECT_TRUE(quitFromMenu(session));

        Changes changes = {{cpcName, header + GAME_12_BYTES}};
        if (inPlace) changes.emplace_back("GAME.bak", GAME_12_BYTES);
        const Snapshot after = snapshot(dir.path());
        EXPECT_EQ(after, expectedAfter(dir.path(), before, changes, after));
    }
}

namespace {

enum class Place { Menu, Question, Confirmation, InfoScreen };

const char* placeName(Place place) {
    switch (place) {
        case Place::Menu:
            return "at the menu";
        case Place::Question:
            return "at a question";
        case Place::Confirmation:
            return "at the confirmation";
        case Place::InfoScreen:
            return "on the information screen";
    }
    return "";
}

// Brings the program to `place`; true when it has got there. On the information
// screen a header has been written first.
testing::AssertionResult bringTo(PtySession& session, Place place) {
    if (auto menu = reachMenu(session); !menu || place == Place::Menu) return menu;
    if (place == Place::Question) {
        session.mark();
        if (!session.pressKey("1") || !session.waitFor(crlf(QUESTIONS[0]))) {
            return testing::AssertionFailure() << "no question";
        }
        return testing::AssertionSuccess();
    }
    if (auto dialog = openAndAnswerDialog(session, USUAL_ANSWERS); !dialog) return dialog;
    if (place == Place::Confirmation) return testing::AssertionSuccess();
    session.mark();
    if (!session.pressKey("O")) return testing::AssertionFailure() << "no confirmation";
    if (auto menu = reachMenu(session); !menu) return menu;
    session.mark();
    if (!session.pressKey("2") || !session.waitFor(crlf(INFO_CLOSING)) ||
        !session.waitForRawMode()) {
        return testing::AssertionFailure() << "no information screen: " << session.sinceMark();
    }
    return testing::AssertionSuccess();
}

}  // namespace

// Whatever the program is doing, a signal that ends it leaves the terminal in the
// modes it had before the program started, and the DOS file's bytes intact or in
// its backup.
TEST(FaultTable, SignalsRestoreTheTerminalAndKeepTheBytes) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        for (const Place place :
             {Place::Menu, Place::Question, Place::Confirmation, Place::InfoScreen}) {
            for (const bool inPlace : {false, true}) {
                SCOPED_TRACE(std::string(strsignal(signalNumber)) + " " + placeName(place) +
                             (inPlace ? ", in place" : ""));
                TempDir dir;
                writeFile(dir / "GAME.BIN", GAME_12_BYTES);
                const Snapshot before = snapshot(dir.path());
                const std::vector<std::string> arguments =
                    inPlace ? std::vector<std::string>{"GAME.BIN"}
                            : std::vector<std::string>{"GAME.BIN", "GAME.CPC"};
                const std::string& cpcName = arguments.back();

                PtySession session(dir.path(), arguments);
                ASSERT_TRUE(bringTo(session, place));
                if (signalNumber == SIGINT) {
                    session.send("\x03");  // Ctrl-C
                } else {
                    kill(session.pid(), signalNumber);
                }
                EXPECT_EQ(session.waitExit(), 128 + signalNumber);
                EXPECT_TRUE(session.modesAsBefore());

                // In place, the DOS file's bytes go back under its name until a
                // header is written.
                const bool written = place == Place::InfoScreen;
                const std::string unwritten = inPlace ? GAME_12_BYTES : "";
                Changes changes = {
                    {cpcName, written ? cpcFileOf(cpcName, GAME_12_BYTES) : unwritten}};
                if (inPlace) changes.emplace_back("GAME.bak", GAME_12_BYTES);
                const Snapshot after = snapshot(dir.path());
                EXPECT_EQ(after, expectedAfter(dir.path(), before, changes, after));
            }
        }
    }
}

namespace {

// How a run in place ends.
enum class Ending { Quit, NoKeyboard, CtrlC, Terminate, HangUp, Kill };

// What a run does at the menu before it ends.
enum class Before { Nothing, Refuse, Write, WriteFails };

// Runs the program on `arguments` in `dir` to the menu, does what `before` says
// (a dialog refused with N, a header written, a write that fails), then ends it
// as `ending` says. The first menu must show `firstMenu` when one is given.
testing::AssertionResult runAndEnd(const TempDir& dir, const std::vector<std::string>& arguments,
                                   Ending ending, Before before = Before::Nothing,
                                   const StartOptions& options = {},
                                   const std::string& firstMenu = {}) {
    if (ending == Ending::NoKeyboard) {
        const PlainRun run = runWithoutTerminal(dir.path(), arguments, options);
        if (run.status == 1) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "exit status " << run.status << ": " << run.output;
    }
    PtySession session(dir.path(), arguments, options);
    if (auto menu = reachMenu(session); !menu) return menu;
    if (!firstMenu.empty() && session.screen() != crlf(firstMenu)) {
        return testing::AssertionFailure() << "first menu: " << session.screen();
    }
    if (before == Before::Refuse || before == Before::Write) {
        if (auto done = insertHeader(session, USUAL_ANSWERS, before == Before::Write ? "O" : "N");
            !done)
            return done;
    }
    if (before == Before::WriteFails) {
        if (auto dialog = openAndAnswerDialog(session, USUAL_ANSWERS); !dialog) return dialog;
        session.mark();
        if (!session.pressKey("O") || !session.waitFor("Cannot write file") ||
            !session.pressKey(" ")) {
            return testing::AssertionFailure() << "no write failure: " << session.sinceMark();
        }
        if (auto menu = reachMenu(session); !menu) return menu;
    }
    if (ending == Ending::Quit) return quitFromMenu(session);
    int signalNumber = SIGKILL;
    if (ending == Ending::CtrlC) {
        signalNumber = SIGINT;
        session.send("\x03");
    } else {
        if (ending == Ending::Terminate) signalNumber = SIGTERM;
        if (ending == Ending::HangUp) signalNumber = SIGHUP;
        kill(session.pid(), signalNumber);
    }
    const int status = session.waitExit();
    if (status == 128 + signalNumber) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "exit status " << status;
}

}  // namespace

// However a start in place ends, the run after it loses nothing: the DOS file's
// bytes are back under its name, or, after a SIGKILL that left the file empty,
// still in the backup, which the next run, menu or scripted, refuses to replace.
TEST(FaultTable, SameNameStartRunTwiceKeepsTheBytes) {
    struct SequenceCase {
        const char* what;
        Ending ending;
        bool scriptedAfter;
    };
    const std::vector<SequenceCase> cases = {
        {"quit", Ending::Quit, false},
        {"no keyboard", Ending::NoKeyboard, false},
        {"Ctrl-C", Ending::CtrlC, false},
        {"SIGTERM", Ending::Terminate, false},
        {"SIGHUP", Ending::HangUp, false},
        {"SIGKILL", Ending::Kill, false},
        {"SIGKILL, then scripted use", Ending::Kill, true},
    };
    for (const SequenceCase& sequence : cases) {
        SCOPED_TRACE(sequence.what);
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_12_BYTES);
        const Snapshot before = snapshot(dir.path());
        ASSERT_TRUE(runAndEnd(dir, {"GAME.BIN"}, sequence.ending));

        const bool killed = sequence.ending == Ending::Kill;
        if (sequence.scriptedAfter) {
            const ScriptedRun refused = runScripted(dir.path(), {"--load=4000", "GAME.BIN"});
            EXPECT_EQ(refused.status, 1);
            EXPECT_EQ(refused.err, "gorbel: " + emptyBesideBackup("GAME.BIN", "GAME.bak") + "\n");
        } else if (killed) {
            const PlainRun refused = runWithoutTerminal(dir.path(), {"GAME.BIN"});
            EXPECT_EQ(refused.status, 1);
            EXPECT_EQ(refused.output, emptyBesideBackup("GAME.BIN", "GAME.bak") + ". Désolé.\n");
        } else {
            EXPECT_TRUE(runAndEnd(dir, {"GAME.BIN"}, Ending::Quit));
        }
        const Changes changes = {{"GAME.BIN", killed ? "" : GAME_12_BYTES},
                                 {"GAME.bak", GAME_12_BYTES}};
        const Snapshot after = snapshot(dir.path());
        EXPECT_EQ(after, expectedAfter(dir.path(), before, changes, after));
    }
}

namespace {

// A CPC file written by an earlier run, that the menu shows empty until a header
// is written.
const std::string EARLIER_WORK = cpcFileOf("OLD.CPC", GAME_1000_BYTES, 0x8000);

}  // namespace

// An existing CPC file keeps its bytes on the disc, though the menu shows it
// empty (size 0), until a confirmed write replaces them whole: every way out
// without one, SIGKILL included, leaves them, and no temporary file.
TEST(FaultTable, AnExistingCpcFileKeepsItsBytesUntilAHeaderIsWritten) {
    struct EndCase {
        const char* what;
        Ending ending;
        Before before;
        bool replaced;  // the CPC file holds the new header and bytes afterwards
    };
    const std::vector<EndCase> cases = {
        {"quit", Ending::Quit, Before::Nothing, false},
        {"no keyboard", Ending::NoKeyboard, Before::Nothing, false},
        {"Ctrl-C", Ending::CtrlC, Before::Nothing, false},
        {"SIGTERM", Ending::Terminate, Before::Nothing, false},
        {"SIGHUP", Ending::HangUp, Before::Nothing, false},
        {"SIGKILL", Ending::Kill, Before::Nothing, false},
        {"dialog refused, then quit", Ending::Quit, Before::Refuse, false},
        {"dialog refused, then SIGKILL", Ending::Kill, Before::Refuse, false},
        {"dialog refused, then Ctrl-C", Ending::CtrlC, Before::Refuse, false},
        {"write failed, then quit", Ending::Quit, Before::WriteFails, false},
        {"write failed, then SIGTERM", Ending::Terminate, Before::WriteFails, false},
        {"write failed, then SIGKILL", Ending::Kill, Before::WriteFails, false},
        {"written, then quit", Ending::Quit, Before::Write, true},
        {"written, then Ctrl-C", Ending::CtrlC, Before::Write, true},
        {"written, then SIGTERM", Ending::Terminate, Before::Write, true},
        {"written, then SIGKILL", Ending::Kill, Before::Write, true},
    };
    for (const EndCase& end : cases) {
        SCOPED_TRACE(end.what);
        TempDir dir;
        // The write fails on the disc full at 65536 bytes: the header and 65536
        // bytes do not fit, the earlier work does.
        const bool failing = end.before == Before::WriteFails;
        const std::string data = failing ? MAX_BYTES : GAME_1000_BYTES;
        writeFile(dir / "GAME.BIN", data);
        writeFile(dir / "OLD.CPC", EARLIER_WORK);
        const Snapshot before = snapshot(dir.path());
        const StartOptions options = failing ? withFileSizeLimit(65536) : StartOptions{};
        ASSERT_TRUE(runAndEnd(dir, {"GAME.BIN", "OLD.CPC"}, end.ending, end.before, options,
                              menuFor("GAME.BIN", static_cast<long>(data.size()), "OLD.CPC", 0)));

        const Changes changes = {
            {"OLD.CPC", end.replaced ? cpcFileOf("OLD.CPC", data) : EARLIER_WORK}};
        const Snapshot after = snapshot(dir.path());
        EXPECT_EQ(after, expectedAfter(dir.path(), before, changes, after));
    }
}

// An existing CPC file is never read into memory nor written before a header is
// confirmed: one of any size, or larger than the size limit of ulimit -f, is
// left as it is, and the menu shows it empty.
TEST(FaultTable, AnExistingCpcFileOfAnySizeIsLeftAsItIs) {
    struct SizeCase {
        const char* what;
        std::size_t size;
        long fileSizeLimit;
    };
    const std::vector<SizeCase> cases = {
        {"over 16 MiB", 16 * 1024 * 1024 + 1, 0},
        {"larger than ulimit -f", 8192, 4096},
    };
    for (const SizeCase& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_12_BYTES);
        writeFile(dir / "OLD.CPC", patternBytes(test.size));
        const Snapshot before = snapshot(dir.path());
        const PlainRun run = runWithoutTerminal(dir.path(), {"GAME.BIN", "OLD.CPC"},
                                                withFileSizeLimit(test.fileSizeLimit));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, menuThenNoKeyboard("GAME.BIN", 12, "OLD.CPC"));
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}
