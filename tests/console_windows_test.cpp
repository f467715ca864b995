// The Windows executable at a terminal, run under Wine: the Windows console
// layer's keys, texts and screen clears, and the Windows run-time's files. Wine's
// console draws the window on the pseudo-terminal in its own way (a space before
// the cursor may become a cursor move), so screens are checked line by line;
// files and redirected output are compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cpc_bytes.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

// Wine may take seconds to start a process, far more on a loaded machine.
constexpr auto WINE_WAIT = 30s;

// The menu's prompt as Wine draws it: the space before the cursor may become a
// cursor move.
const std::string MENU_PROMPT_SHOWN = MENU_PROMPT.substr(0, MENU_PROMPT.find_last_not_of(' ') + 1);

// Every byte value, then line ends and the end-of-file character of text files:
// 261 bytes.
std::string everyByte() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    return bytes + "\r\n\n\x1a\r";
}

class WindowsConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { writeFile(dir_ / "GAME.BIN", everyByte()); }

    // Starts the program and waits for its first menu.
    std::unique_ptr<PtySession> start(const std::vector<std::string>& arguments) {
        auto session = std::make_unique<PtySession>(dir_.path(), arguments);
        EXPECT_TRUE(session->waitFor(MENU_PROMPT_SHOWN, WINE_WAIT));
        return session;
    }

    // Answers the header dialog (user 0, binary, both addresses 4000) and confirms.
    static void insertHeader(PtySession& session) {
        session.mark();
        session.send("1");
        ASSERT_TRUE(session.waitFor("max FF):", WINE_WAIT));
        session.send("0\r");
        ASSERT_TRUE(session.waitFor("Alors ?", WINE_WAIT));
        session.send("2\r");
        ASSERT_TRUE(session.waitFor("load address :", WINE_WAIT));
        session.send("4000\r");
        ASSERT_TRUE(session.waitFor("address of execution :", WINE_WAIT));
        session.send("4000\r");
        ASSERT_TRUE(session.waitFor("confirm (Y/N)?", WINE_WAIT));
        session.mark();
        session.send("o");
        ASSERT_TRUE(session.waitFor(MENU_PROMPT_SHOWN, WINE_WAIT));
    }

    static void quit(PtySession& session) {
        session.mark();
        session.send("3");
        EXPECT_TRUE(session.waitFor("How dare you leave me alone", WINE_WAIT));
        EXPECT_EQ(session.waitExit(WINE_WAIT), 0);
    }

    TempDir dir_;
};

}  // namespace

// Accented texts reach the console as characters, not as bytes of some code page.
TEST_F(WindowsConsoleTest, MenuShowsTheAccentedTextsAndQuits) {
    auto session = start({"GAME.BIN", "GAME.CPC"});
    EXPECT_TRUE(session->waitFor("1. Inserer un en-tête Amsdos/Insert Amsdos header."));
    EXPECT_TRUE(session->waitFor("Fichier Amsdos/Amsdos File : GAME.CPC (taille/size : 0 octets)"));
    quit(*session);
}

// Each of these keys is no choice: the program draws the menu again and goes on,
// an accented letter above 127 and the second code of a two-code key included.
TEST_F(WindowsConsoleTest, KeysThatAreNoChoiceKeepTheMenu) {
    auto session = start({"GAME.BIN", "GAME.CPC"});
    for (const char* keys : {"x", "\xc3\xa9", "\xc3\xa0", "\x1b[A", "\x1b[6~", "\x1bOP"}) {
        session->mark();
        session->send(keys);
        session->drain(300ms);
        EXPECT_EQ(session->sinceMark().find("Aucun clavier"), std::string::npos) << keys;
        EXPECT_EQ(session->sinceMark().find("Rentrez vos valeurs"), std::string::npos) << keys;
    }
    quit(*session);
}

// The files are byte streams on Windows too: no line end is translated and 0x1A
// ends nothing, in the CPC file, in the backup and in what choice 2 reads back.
TEST_F(WindowsConsoleTest, FilesKeepEveryByte) {
    struct FileCase {
        const char* what;
        std::vector<std::string> arguments;
        std::string cpcName;
        std::string dosLine;  // how the menu names the DOS file after the start
    };
    const std::vector<FileCase> cases = {
        {"two names", {"GAME.BIN", "GAME.CPC"}, "GAME.CPC", "GAME.BIN"},
        {"conversion in place", {"GAME.BIN"}, "GAME.BIN", "GAME.bak"},
        // Replaced whole, though start-up opened it: no stream holds it then.
        {"an existing CPC file", {"GAME.BIN", "OLD.CPC"}, "OLD.CPC", "GAME.BIN"},
    };
    const std::size_t size = everyByte().size();
    for (const FileCase& file : cases) {
        writeFile(dir_ / "GAME.BIN", everyByte());
        if (file.cpcName == "OLD.CPC") writeFile(dir_ / "OLD.CPC", "earlier work");
        auto session = start(file.arguments);
        EXPECT_TRUE(session->waitFor("Fichier Dos/Dos File") &&
                    session->waitFor(file.dosLine + " (taille/size : " + std::to_string(size)))
            << file.what;
        insertHeader(*session);
        EXPECT_TRUE(session->waitFor(file.cpcName +
                                     " (taille/size : " + std::to_string(size + 128) + " octets)"))
            << file.what;
        EXPECT_EQ(readFile(dir_ / file.cpcName), cpcFileOf(file.cpcName, everyByte())) << file.what;
        if (file.dosLine == "GAME.bak") {
            EXPECT_EQ(readFile(dir_ / "GAME.bak"), everyByte()) << file.what;
        }

        session->mark();
        session->send("2");
        EXPECT_TRUE(session->waitFor("Taille : &105 (261) octets", WINE_WAIT)) << file.what;
        EXPECT_TRUE(session->waitFor("Appuyez sur une touche")) << file.what;
        session->mark();
        session->send(" ");
        EXPECT_TRUE(session->waitFor(MENU_PROMPT_SHOWN, WINE_WAIT)) << file.what;
        quit(*session);
    }
}

TEST_F(WindowsConsoleTest, CtrlCEndsTheProgram) {
    auto session = start({"GAME.BIN", "GAME.CPC"});
    session->mark();
    session->send("\x03");
    EXPECT_NE(session->waitExit(WINE_WAIT), -1);
    EXPECT_EQ(session->sinceMark().find("Tu oses"), std::string::npos);
}

// Without a console the key read gives up at once, whether standard input is
// empty or closed; redirected output is the texts' UTF-8 bytes, with the Windows
// line ends of a text stream.
TEST_F(WindowsConsoleTest, WithoutConsoleTheMenuEndsWithStatusOne) {
    for (const Input input : {Input::DevNull, Input::Closed}) {
        const PlainRun run =
            runWithoutTerminal(dir_.path(), {"GAME.BIN", "GAME.CPC"}, withInput(input), WINE_WAIT);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, crlf(menuFor("GAME.BIN", 261, "GAME.CPC", 0) + NO_KEYBOARD));
    }
}

// Several files out of a disc in one call go through the writer's batch on
// Windows too: each whole, and one that cannot be written, a folder of its
// name, is told in one line while the others come out.
TEST_F(WindowsConsoleTest, ManyFilesComeOutOfADiscInOneCall) {
    std::vector<std::string> put = {"--disc=game.dsk", "--put"};
    for (const char* name : {"A.BIN", "B.BIN", "C.BIN", "D.BIN"}) {
        writeFile(dir_ / name, cpcFileOf(name, everyByte() + name));
        put.push_back(name);
    }
    ASSERT_EQ(runScripted(dir_.path(), put, {}, WINE_WAIT).status, 0);
    std::filesystem::create_directories(dir_ / "out/B.BIN");
    const ScriptedRun get =
        runScripted(dir_.path(), {"--disc=game.dsk", "--get", "*", "--to=out"}, {}, WINE_WAIT);
    EXPECT_EQ(get.status, 1);
    EXPECT_NE(get.err.find("B.BIN : "), std::string::npos) << get.err;
    EXPECT_EQ(std::count(get.err.begin(), get.err.end(), '\n'), 1) << get.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "out/B.BIN"));
    for (const char* name : {"A.BIN", "C.BIN", "D.BIN"}) {
        EXPECT_EQ(readFile(dir_ / "out" / name), cpcFileOf(name, everyByte() + name)) << name;
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_ / "out")) {
        ++entries;
    }
    EXPECT_EQ(entries, 4u) << "no temporary file is left";
}

// A file system blind to case, as Windows' is: the loader.BAS that --tokenise makes
// for loader.bas is the text itself, so the name it made up is refused, status 5,
// and with --force the CPC file that would be the text, status 2; the text stays.
// Both names typed, the file is written under the name given.
TEST_F(WindowsConsoleTest, AMadeUpNameIsNeverTheTextOnAFolderBlindToCase) {
    const std::string text = "10 PRINT \"HI\"\r\n";
    writeFile(dir_ / "loader.bas", text);
    const ScriptedRun madeUp =
        runScripted(dir_.path(), {"--tokenise", "loader.bas"}, {}, WINE_WAIT);
    EXPECT_EQ(madeUp.status, 5) << madeUp.err;
    EXPECT_NE(madeUp.err.find("loader.BAS : existe déjà ; nommez le fichier pour le remplacer/"
                              "exists; name the file to replace it (--force)"),
              std::string::npos)
        << madeUp.err;
    const ScriptedRun forced =
        runScripted(dir_.path(), {"--tokenise", "--force", "loader.bas"}, {}, WINE_WAIT);
    EXPECT_EQ(forced.status, 2) << forced.err;
    EXPECT_EQ(readFile(dir_ / "loader.bas"), text);
    const ScriptedRun named =
        runScripted(dir_.path(), {"--tokenise", "loader.bas", "LOADER.CPC"}, {}, WINE_WAIT);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(readFile(dir_ / "loader.bas"), text);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "LOADER.CPC"));
}

// The name --tokenise makes up, free, is written by a move that replaces nothing: the
// file comes out whole and no temporary file is left beside it. Taken by the file of
// the first run, it is refused, status 5, and that file stays as it was.
TEST_F(WindowsConsoleTest, AMadeUpNameIsWrittenOnlyWhereItIsFree) {
    writeFile(dir_ / "game.txt", "10 PRINT \"HI\"\r\n");
    const ScriptedRun first = runScripted(dir_.path(), {"--tokenise", "game.txt"}, {}, WINE_WAIT);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string written = readFile(dir_ / "game.BAS");
    EXPECT_GT(written.size(), 128u) << "a header and the program";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"GAME.BIN", "game.BAS", "game.txt"}));
    writeFile(dir_ / "game.txt", "10 PRINT \"BYE\"\r\n");
    const ScriptedRun again = runScripted(dir_.path(), {"--tokenise", "game.txt"}, {}, WINE_WAIT);
    EXPECT_EQ(again.status, 5) << again.err;
    EXPECT_EQ(readFile(dir_ / "game.BAS"), written);
}
