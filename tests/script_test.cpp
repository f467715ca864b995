// Scripted use, running the real program as a Makefile would: the conversion against
// the interactive dialog, --info and --strip reading it back, every refusal with its
// message and exit status, the double header, same-name conversions and files that
// appear whole or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "console/text_format.hpp"
#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "folder_snapshot.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

class ScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(dir_ / "GAME.BIN", GAME_1000_BYTES);
        fs::create_directory(dir_ / "out");
    }

    ScriptedRun run(const std::vector<std::string>& arguments, const StartOptions& options = {}) {
        return runScripted(dir_.path(), arguments, options);
    }

    TempDir dir_;
};

// The one-line messages of scripted use, after "gorbel: ".
std::string noName(const std::string& job) {
    return job + " : il manque le nom du fichier/the file name is missing (gorbel --help)\n";
}
const std::string NO_ACTION =
    "il manque/missing : --load, --info, --strip, --tokenise ou/or --list (gorbel --help)\n";

std::string unknownOption(const std::string& option) {
    return option + " : option inconnue/unknown option (gorbel --help)\n";
}

std::string notHexadecimal(const std::string& option) {
    return option + " : pas un nombre hexadécimal/not a hexadecimal number\n";
}

std::string greaterThan(const std::string& option, const std::string& limit) {
    return option + " : plus grand que/greater than " + limit + "\n";
}

std::string cannotRead(const std::string& name, const std::string& why) {
    return name + " : lecture impossible/cannot read (" + why + ")\n";
}

std::string cannotWrite(const std::string& name, const std::string& why) {
    return name + " : écriture impossible/cannot write (" + why + ")\n";
}

std::string notAFile(const std::string& name) {
    return name + " n'est pas un fichier/is not a file\n";
}

std::string tooShortForABackup(const std::string& name) {
    return name + " : nom trop court pour une sauvegarde/name too short for a backup\n";
}

std::string tooShortForAHeader(const std::string& name) {
    return name + " : trop court pour un header Amsdos/too short for an AMSDOS header\n";
}

struct RefusalCase {
    std::vector<std::string> arguments;
    int status;
    std::string message;  // on standard error, after "gorbel: "
};

struct SameNameCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string converted;  // the file that becomes the CPC file
    std::string backup;
};

struct StripCase {
    const char* what;
    std::string file;
    std::string data;  // what --strip must give
};

struct WarningCase {
    std::string load;
    std::size_t size;
    std::string warning;
};

struct DialogAnswers {
    std::array<std::string, 4> typed;  // user, type, load and execution address
    std::vector<std::string> options;  // the same, as options
};

// The header dialog of menu choice 1 with `answers`, confirmed; then the information
// screen of choice 2, whose text is returned with the dialog's checksum line.
void convertInteractively(const TempDir& dir, const DialogAnswers& answers,
                          std::string& checksumLine, std::string& infoScreen) {
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"});
    ASSERT_TRUE(insertHeader(session, answers.typed, "o"));
    ASSERT_TRUE(session.waitFor("(taille/size : 1128 octets)"));
    const std::string& shown = session.output();
    const std::size_t line = shown.rfind("Somme des octets");
    ASSERT_NE(line, std::string::npos);
    checksumLine = shown.substr(line, shown.find("\r\n", line) + 2 - line);
    infoScreen = showInfo(session, INFO_CLOSING);
    session.mark();
    ASSERT_TRUE(session.pressKey(" "));
    ASSERT_TRUE(reachMenu(session));
    ASSERT_TRUE(quitFromMenu(session));
}

}  // namespace

// The same answers give the same bytes as the dialog; --info then shows the
// information screen's lines and --strip gives the DOS file's bytes back.
TEST_F(ScriptTest, ConversionMatchesTheDialogAndReadsBack) {
    const std::vector<DialogAnswers> cases = {
        {{"0", "2", "4000", "4000"}, {"--load=4000"}},
        {{"ff", "3", "fa0", "BB5A"}, {"--user=&FF", "--type=3", "--load=#0FA0", "--exec=0xbb5a"}},
        {{"7", "1A", "1A0A", "0"},
         {"--user", "7", "--type", "1a", "--load", "1A0A", "--exec", "0"}},
    };
    for (const DialogAnswers& answers : cases) {
        SCOPED_TRACE(answers.typed[2]);
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
        fs::create_directory(dir / "build");
        std::string checksumLine;
        std::string infoScreen;
        convertInteractively(dir, answers, checksumLine, infoScreen);
        if (HasFatalFailure()) return;

        std::vector<std::string> arguments = answers.options;
        arguments.insert(arguments.end(), {"GAME.BIN", "build/GAME.CPC"});
        const ScriptedRun converted = runScripted(dir.path(), arguments);
        EXPECT_EQ(converted.status, 0);
        EXPECT_EQ(converted.err, "");
        EXPECT_EQ(crlf(converted.out), checksumLine);
        // The directory part of the name is not part of the header's name.
        EXPECT_EQ(readFile(dir / "build/GAME.CPC"), readFile(dir / "GAME.CPC"));

        const ScriptedRun info = runScripted(dir.path(), {"--info", "build/GAME.CPC"});
        EXPECT_EQ(info.status, 0);
        EXPECT_EQ(info.err, "");
        EXPECT_EQ(crlf(info.out + INFO_CLOSING), infoScreen);

        const ScriptedRun stripped = runScripted(dir.path(), {"--strip", "build/GAME.CPC", "BACK"});
        EXPECT_EQ(stripped.status, 0);
        EXPECT_EQ(stripped.out + stripped.err, "");
        EXPECT_EQ(readFile(dir / "BACK"), GAME_1000_BYTES);
    }
}

// Every way of writing the options gives the same file.
TEST_F(ScriptTest, OptionFormsAreEquivalent) {
    const std::string expected = cpcFileOf("GAME.CPC", GAME_1000_BYTES, 0x8000);
    const std::vector<std::vector<std::string>> commandLines = {
        {"--load=8000", "GAME.BIN", "out/GAME.CPC"},
        {"--load", "8000", "GAME.BIN", "out/GAME.CPC"},
        {"--load=0x8000", "--exec=8000", "--user=0", "--type=2", "GAME.BIN", "out/GAME.CPC"},
        {"--type=2", "GAME.BIN", "--load=&8000", "out/GAME.CPC"},
        {"--load=00008000", "--", "GAME.BIN", "out/GAME.CPC"},
        {"--load=1234", "--load=8000", "GAME.BIN", "out/GAME.CPC"},
    };
    for (const auto& arguments : commandLines) {
        fs::remove(dir_ / "out/GAME.CPC");
        const ScriptedRun converted = run(arguments);
        EXPECT_EQ(converted.status, 0) << arguments[1];
        EXPECT_EQ(converted.err, "") << arguments[1];
        EXPECT_EQ(readFile(dir_ / "out/GAME.CPC"), expected) << arguments[1];
    }
    // After "--", a name that starts with "--" is a file name.
    writeFile(dir_ / "--odd", GAME_1000_BYTES);
    EXPECT_EQ(run({"--load=8000", "--", "--odd", "out/GAME.CPC"}).status, 0);
    EXPECT_EQ(readFile(dir_ / "out/GAME.CPC"), expected);
}

// --quiet drops the lines that tell what a write did, wherever it stands, and
// nothing else: the files are the same, warnings and errors are told, and what a
// job that reads shows is shown.
TEST_F(ScriptTest, QuietKeepsOnlyWarningsAndErrors) {
    writeFile(dir_ / "EMPTY.BIN", "");
    struct Case {
        std::vector<std::string> call;  // --quiet goes in at `at`
        std::size_t at;
        bool keepsOutput;     // what the call without --quiet writes to standard output
        std::string written;  // the file compared
    };
    const Case cases[] = {
        {{"--load=4000", "GAME.BIN", "out/GAME.CPC"}, 3, false, "out/GAME.CPC"},
        {{"--load=4000", "GAME.BIN", "out/GAME.CPC"}, 0, false, "out/GAME.CPC"},
        {{"--disc=out/a.dsk", "--load=4000", "GAME.BIN"}, 1, false, "out/a.dsk"},
        // Before the first group it holds for all of them; a warning is still told.
        {{"--disc=out/b.dsk", "--load=4000", "GAME.BIN", "--load=8000", "EMPTY.BIN"},
         1,
         false,
         "out/b.dsk"},
        {{"--info", "out/GAME.CPC"}, 1, true, ""},
        {{"--disc=out/a.dsk", "--cat"}, 2, true, ""},
    };
    for (const Case& quiet : cases) {
        const std::string what = quiet.call[0] + " " + std::to_string(quiet.at);
        fs::remove(dir_ / "out/a.dsk");
        fs::remove(dir_ / "out/b.dsk");
        if (!quiet.written.empty()) fs::remove(dir_ / quiet.written);
        ASSERT_EQ(run({"--load=4000", "GAME.BIN", "out/GAME.CPC"}).status, 0);
        if (quiet.call[0] == "--disc=out/a.dsk" && quiet.call[1] == "--cat") {
            ASSERT_EQ(run({"--disc=out/a.dsk", "--put", "GAME.BIN"}).status, 0);
        }
        if (!quiet.written.empty()) fs::remove(dir_ / quiet.written);
        const ScriptedRun loud = run(quiet.call);
        ASSERT_EQ(loud.status, 0) << what << loud.err;
        ASSERT_NE(loud.out, "") << what;
        const std::string loudFile = quiet.written.empty() ? "" : readFile(dir_ / quiet.written);
        if (!quiet.written.empty()) fs::remove(dir_ / quiet.written);
        std::vector<std::string> arguments = quiet.call;
        arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(quiet.at), "--quiet");
        const ScriptedRun hushed = run(arguments);
        EXPECT_EQ(hushed.status, 0) << what;
        EXPECT_EQ(hushed.err, loud.err) << what;
        if (quiet.call[0] == "--disc=out/b.dsk") {
            EXPECT_NE(hushed.err.find("EMPTY.BIN : attention, fichier vide/warning: empty file"),
                      std::string::npos);
        }
        EXPECT_EQ(hushed.out, quiet.keepsOutput ? loud.out : "") << what;
        if (!quiet.written.empty()) {
            EXPECT_TRUE(readFile(dir_ / quiet.written) == loudFile) << what;
        }
    }
}

// Each refusal: its exit status, one line on standard error naming the file or the
// option, nothing on standard output, and every file as it was.
TEST_F(ScriptTest, RefusalsGiveTheirStatusAndTouchNothing) {
    writeFile(dir_ / "GAME.CPC", cpcFileOf("GAME.CPC", GAME_1000_BYTES));
    writeFile(dir_ / "CUT.CPC", cpcFileOf("CUT.CPC", GAME_1000_BYTES).substr(0, 128 + 990));
    writeFile(dir_ / "SHORT.BIN", GAME_1000_BYTES.substr(0, 68));
    writeFile(dir_ / "BIG.BIN", std::string(65537, 'x'));
    writeFile(dir_ / "AB", GAME_1000_BYTES);
    writeFile(dir_ / "GAME.bak", GAME_1000_BYTES);
    writeFile(dir_ / "OLD.CPC", "an older CPC file");
    fs::create_directory(dir_ / "DIR");
    ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0600), 0);
    fs::create_symlink("PIPE", dir_ / "PIPE.LNK");
    fs::create_symlink("OLD.CPC", dir_ / "OLD.LNK");
    fs::create_symlink("GAME.BIN", dir_ / "LINK.BIN");
    writeFile(dir_ / "EMPTY.BIN", "");
    writeFile(dir_ / "EMPTY.bak", GAME_1000_BYTES);
    writeFile(dir_ / "LINKED.BIN", GAME_1000_BYTES);
    fs::create_symlink("OLD.CPC", dir_ / "LINKED.bak");
    writeFile(dir_ / "out/AB", GAME_1000_BYTES);
    writeFile(dir_ / "outbak", "unrelated");
    const std::vector<RefusalCase> cases = {
        // Wrong usage or value.
        {{"--load=4000"}, 2, noName("--load")},
        {{"--info"}, 2, noName("--info")},
        {{"--strip"}, 2, noName("--strip")},
        {{"--bogus", "GAME.BIN"}, 2, unknownOption("--bogus")},
        {{"--lo=4000", "GAME.BIN"}, 2, unknownOption("--lo")},
        {{"--load=4000", "GAME.BIN", "--exec"}, 2, "--exec : valeur manquante/value missing\n"},
        {{"--load=4000h", "GAME.BIN"}, 2, notHexadecimal("--load=4000h")},
        {{"--load=", "GAME.BIN"}, 2, notHexadecimal("--load=")},
        {{"--load", "-1", "GAME.BIN"}, 2, notHexadecimal("--load=-1")},
        {{"--load=10000", "GAME.BIN"}, 2, greaterThan("--load=10000", "FFFF")},
        {{"--load=4000", "--exec=1FFFF", "GAME.BIN"}, 2, greaterThan("--exec=1FFFF", "FFFF")},
        {{"--load=4000", "--user=100", "GAME.BIN"}, 2, greaterThan("--user=100", "FF")},
        {{"--load=4000", "--type=&1FF", "GAME.BIN"}, 2, greaterThan("--type=&1FF", "FF")},
        {{"--exec=4000", "GAME.BIN"}, 2, NO_ACTION},
        {{"--exec=4000", "--", "--load=4000", "GAME.BIN"}, 2, NO_ACTION},
        {{"--info", "--strip", "GAME.CPC"},
         2,
         "--info, --strip : une seule à la fois/only one at a time\n"},
        {{"--info", "--force", "GAME.CPC"}, 2, "--force : pas avec/not with --info\n"},
        {{"--strip", "--load=4000", "GAME.CPC"}, 2, "--load : pas avec/not with --strip\n"},
        {{"--load=4000", "--force=yes", "GAME.BIN"},
         2,
         "--force=yes : cette option ne prend pas de valeur/takes no value\n"},
        {{"--load=4000", "GAME.BIN", "A.CPC", "B.CPC"},
         2,
         "B.CPC : nom de fichier en trop/one file name too many : --load en prend 2 au "
         "plus/--load takes 2 at most (les options vont avant --/options go before --)\n"},
        // An option after "--" is a name: the line says where options go.
        {{"--load=4000", "GAME.BIN", "A.CPC", "--", "--force"},
         2,
         "--force : nom de fichier en trop/one file name too many : --load en prend 2 au "
         "plus/--load takes 2 at most (les options vont avant --/options go before --)\n"},
        // A file that cannot be read or written.
        {{"--load=4000", "NOTHERE.BIN", "OLD.CPC"},
         1,
         cannotRead("NOTHERE.BIN", "No such file or directory")},
        {{"--load=4000", "DIR", "OLD.CPC"}, 1, cannotRead("DIR", "Is a directory")},
        {{"--load=4000", "BIG.BIN", "OLD.CPC"},
         1,
         "BIG.BIN : fait plus de 65536 octets/is longer than 65536 bytes\n"},
        {{"--load=4000", "GAME.BIN", "NODIR/GAME.CPC"},
         1,
         cannotWrite("NODIR/GAME.CPC", "No such file or directory")},
        {{"--load=4000", "GAME.BIN", "DIR"}, 1, cannotWrite("DIR", "Is a directory")},
        // An image or a tape named by a folder gets the line of any other output,
        // and no --force writes it.
        {{"--disc=DIR", "--put", "GAME.BIN"}, 1, cannotWrite("DIR", "Is a directory")},
        {{"--disc=DIR", "--load=4000", "GAME.BIN"}, 1, cannotWrite("DIR", "Is a directory")},
        {{"--disc=DIR", "--erase", "--force", "GAME.BIN"}, 1, cannotWrite("DIR", "Is a directory")},
        {{"--disc=DIR", "--format", "--force"}, 1, cannotWrite("DIR", "Is a directory")},
        {{"--disc=DIR", "--new", "--force", "--put", "GAME.BIN"},
         1,
         cannotWrite("DIR", "Is a directory")},
        {{"--tape=DIR", "--put", "GAME.BIN"}, 1, cannotWrite("DIR", "Is a directory")},
        {{"--tape=DIR", "--new", "--put", "GAME.BIN"}, 1, cannotWrite("DIR", "Is a directory")},
        {{"--tape=DIR", "--tokenise", "--force", "GAME.BIN"},
         1,
         cannotWrite("DIR", "Is a directory")},
        {{"--disc=PIPE", "--put", "GAME.BIN"}, 1, cannotWrite("PIPE", "not a file")},
        {{"--disc=OLD.LNK", "--put", "GAME.BIN"}, 1, cannotWrite("OLD.LNK", "symbolic link")},
        {{"--tape=PIPE.LNK", "--load=4000", "GAME.BIN"},
         1,
         cannotWrite("PIPE.LNK", "symbolic link")},
        {{"--disc=DIR", "--cat"}, 1, cannotRead("DIR", "Is a directory")},
        {{"--tape=DIR", "--get", "GAME"}, 1, cannotRead("DIR", "Is a directory")},
        // Only a file can be replaced: a pipe or a device stays, and a link is
        // not followed, whatever it leads to.
        {{"--load=4000", "GAME.BIN", "PIPE"}, 1, cannotWrite("PIPE", "not a file")},
        {{"--load=4000", "GAME.BIN", "/dev/null"}, 1, cannotWrite("/dev/null", "not a file")},
        {{"--load=4000", "GAME.BIN", "PIPE.LNK"}, 1, cannotWrite("PIPE.LNK", "symbolic link")},
        {{"--strip", "GAME.CPC", "PIPE.LNK"}, 1, cannotWrite("PIPE.LNK", "symbolic link")},
        {{"--load=4000", "GAME.BIN", "OLD.LNK"}, 1, cannotWrite("OLD.LNK", "symbolic link")},
        {{"--load=4000", "LINK.BIN"}, 1, cannotWrite("LINK.BIN", "symbolic link")},
        {{"--load=4000", "GAME.BIN", "LINK.BIN"}, 1, cannotWrite("LINK.BIN", "symbolic link")},
        {{"--load=4000", "LINKED.BIN"}, 1, cannotWrite("LINKED.bak", "symbolic link")},
        // Only a file is read: a pipe would block, a device never end.
        {{"--info", "PIPE"}, 1, notAFile("PIPE")},
        {{"--info", "PIPE.LNK"}, 1, notAFile("PIPE.LNK")},
        {{"--load=4000", "PIPE", "OUT.CPC"}, 1, notAFile("PIPE")},
        {{"--strip", "PIPE", "OUT.BIN"}, 1, notAFile("PIPE")},
        {{"--info", "/dev/zero"}, 1, notAFile("/dev/zero")},
        // The bytes of a run killed after its backup are never replaced by nothing.
        {{"--load=4000", "EMPTY.BIN"},
         1,
         "EMPTY.BIN : vide, alors que la sauvegarde EMPTY.bak ne l'est pas/empty, while the "
         "backup EMPTY.bak is not\n"},
        {{"--load=4000", "out/AB"}, 1, tooShortForABackup("out/AB")},
        {{"--load=4000", "AB"}, 1, tooShortForABackup("AB")},
        {{"--load=4000", "GAME.bak"},
         1,
         "GAME.bak : la sauvegarde GAME.bak serait ce fichier même/the backup GAME.bak would be "
         "this very file\n"},
        {{"--info", "NOTHERE.CPC"}, 1, cannotRead("NOTHERE.CPC", "No such file or directory")},
        {{"--strip", "GAME.CPC", "NODIR/GAME.BIN"},
         1,
         cannotWrite("NODIR/GAME.BIN", "No such file or directory")},
        // No valid header, or one already there.
        {{"--load=4000", "GAME.CPC", "OLD.CPC"},
         3,
         "GAME.CPC : a déjà un header Amsdos/already has an AMSDOS header (--force)\n"},
        {{"--info", "GAME.BIN"}, 3, "GAME.BIN : " + BAD_CHECKSUM},
        {{"--strip", "GAME.BIN", "OUT.BIN"}, 3, "GAME.BIN : " + BAD_CHECKSUM},
        {{"--info", "SHORT.BIN"}, 3, tooShortForAHeader("SHORT.BIN")},
        {{"--strip", "SHORT.BIN", "OUT.BIN"}, 3, tooShortForAHeader("SHORT.BIN")},
        {{"--strip", "CUT.CPC", "OUT.BIN"},
         3,
         "CUT.CPC : plus court que son header ne le dit/shorter than its header says (990 octets "
         "au lieu de/bytes instead of 1000)\n"},
    };
    const auto before = snapshot(dir_.path());
    for (const RefusalCase& refusal : cases) {
        const std::string what = refusal.arguments[0] + " " + refusal.arguments.back();
        const ScriptedRun refused = run(refusal.arguments);
        EXPECT_EQ(refused.status, refusal.status) << what;
        EXPECT_EQ(refused.err, "gorbel: " + refusal.message) << what;
        EXPECT_EQ(refused.out, "") << what;
        EXPECT_EQ(snapshot(dir_.path()), before) << what;
    }
}

// A header that holds, then more bytes than any header can describe (its length has
// 24 bits): refused before anything is written. The file is sparse, so that it
// costs no disc.
TEST_F(ScriptTest, StripRefusesAFileLongerThanAnyHeaderDescribes) {
    constexpr std::uintmax_t HUGE_SIZE = 128 + 0x1000000 + 1;
    writeFile(dir_ / "HUGE.CPC", cpcFileOf("HUGE.CPC", GAME_1000_BYTES));
    fs::resize_file(dir_ / "HUGE.CPC", HUGE_SIZE);
    const ScriptedRun refused = run({"--strip", "HUGE.CPC", "OUT.BIN"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "gorbel: HUGE.CPC : fait plus de 16777344 octets/is longer than 16777344 bytes\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "OUT.BIN"));
    EXPECT_EQ(fs::file_size(dir_ / "HUGE.CPC"), HUGE_SIZE);
    // One byte fewer is as long as a header can say: the header's own length decides.
    fs::resize_file(dir_ / "HUGE.CPC", HUGE_SIZE - 1);
    const ScriptedRun stripped = run({"--strip", "HUGE.CPC", "OUT.BIN"});
    EXPECT_EQ(stripped.status, 0) << stripped.err;
    EXPECT_EQ(readFile(dir_ / "OUT.BIN"), GAME_1000_BYTES);
}

TEST_F(ScriptTest, ForceAddsASecondHeader) {
    const std::string once = cpcFileOf("GAME.CPC", GAME_1000_BYTES);
    writeFile(dir_ / "GAME.CPC", once);
    const ScriptedRun converted = run({"--force", "--load=4000", "GAME.CPC", "TWICE.CPC"});
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.err, "");
    EXPECT_EQ(readFile(dir_ / "TWICE.CPC"), cpcFileOf("TWICE.CPC", once));
}

// Bytes that only look like a header in part are converted without --force.
// One file under two names: its bytes go to the backup first, whole, then the CPC
// file takes its place; the header's name is the file name without its directory.
TEST_F(ScriptTest, SameNameConversionMakesTheBackupFirst) {
    const std::vector<SameNameCase> cases = {
        {"one name", {"--load=4000", "out/GAME.BIN"}, "out/GAME.BIN", "out/GAME.bak"},
        {"the name twice",
         {"--load=4000", "out/GAME.BIN", "out/GAME.BIN"},
         "out/GAME.BIN",
         "out/GAME.bak"},
        {"a path written two ways",
         {"--load=4000", "./out/GAME.BIN", "out/GAME.BIN"},
         "out/GAME.BIN",
         "out/GAME.bak"},
    };
    for (const SameNameCase& sameName : cases) {
        fs::remove_all(dir_ / "out");
        fs::create_directory(dir_ / "out");
        writeFile(dir_ / "out/GAME.BIN", GAME_1000_BYTES);
        writeFile(dir_ / "out/GAME.bak", "an older backup, longer than nothing");
        const ScriptedRun converted = run(sameName.arguments);
        EXPECT_EQ(converted.status, 0) << sameName.what;
        EXPECT_EQ(converted.err, "") << sameName.what;
        EXPECT_EQ(readFile(dir_ / sameName.backup), GAME_1000_BYTES) << sameName.what;
        const std::string cpcName = fs::path(sameName.arguments.back()).filename().string();
        EXPECT_EQ(readFile(dir_ / sameName.converted), cpcFileOf(cpcName, GAME_1000_BYTES))
            << sameName.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 2)
            << sameName.what;
    }
}

TEST_F(ScriptTest, StripInPlaceKeepsTheCpcFileInTheBackup) {
    const std::string cpcFile = cpcFileOf("GAME.CPC", GAME_1000_BYTES);
    writeFile(dir_ / "GAME.CPC", cpcFile);
    const ScriptedRun stripped = run({"--strip", "GAME.CPC"});
    EXPECT_EQ(stripped.status, 0);
    EXPECT_EQ(stripped.err, "");
    EXPECT_EQ(readFile(dir_ / "GAME.CPC"), GAME_1000_BYTES);
    EXPECT_EQ(readFile(dir_ / "GAME.bak"), cpcFile);
}

// The data is as long as the header says: the 24-bit real length when it is set,
// else the logical length; what follows (padding to a record) is dropped.
TEST_F(ScriptTest, StripTakesTheLengthFromTheHeader) {
    AmsdosHeader logicalOnly{};
    buildHeader(logicalOnly, 0, 2, 0x4000, 0x4000, "GAME.BIN", 10);
    logicalOnly[64] = 0;
    storeChecksum(logicalOnly);
    AmsdosHeader realShorter{};
    buildHeader(realShorter, 0, 2, 0x4000, 0x4000, "GAME.BIN", 10);
    realShorter[64] = 5;
    storeChecksum(realShorter);
    const std::string largest = patternBytes(65536);
    const std::vector<StripCase> cases = {
        {"a gorbel file", cpcFileOf("GAME.CPC", GAME_1000_BYTES), GAME_1000_BYTES},
        {"an empty file", cpcFileOf("GAME.CPC", ""), ""},
        {"65536 bytes, the real length alone", cpcFileOf("GAME.CPC", largest), largest},
        {"logical length only, padding after",
         headerBytes(logicalOnly) + GAME_1000_BYTES.substr(0, 128), GAME_1000_BYTES.substr(0, 10)},
        {"the real length before the logical one",
         headerBytes(realShorter) + GAME_1000_BYTES.substr(0, 10), GAME_1000_BYTES.substr(0, 5)},
    };
    for (const StripCase& strip : cases) {
        writeFile(dir_ / "IN.CPC", strip.file);
        writeFile(dir_ / "out/OUT.BIN", "an older file that is longer than some of the results");
        const ScriptedRun stripped = run({"--strip", "IN.CPC", "out/OUT.BIN"});
        EXPECT_EQ(stripped.status, 0) << strip.what;
        EXPECT_EQ(stripped.err, "") << strip.what;
        EXPECT_EQ(readFile(dir_ / "out/OUT.BIN"), strip.data) << strip.what;
    }
}

// A write that fails part-way (a full disc) leaves the old file as it was and no
// temporary file behind; in a same-name conversion, the DOS file stays untouched.
TEST_F(ScriptTest, FailedWriteLeavesTheOldFilesWhole) {
    writeFile(dir_ / "BIG.BIN", patternBytes(20000));
    writeFile(dir_ / "OLD.CPC", "an older CPC file");
    const auto before = snapshot(dir_.path());
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--load=100", "BIG.BIN", "OLD.CPC"}, "OLD.CPC"},
        {{"--load=100", "BIG.BIN"}, "BIG.bak"},
    };
    for (const auto& [arguments, failing] : cases) {
        const ScriptedRun failed = run(arguments, withFileSizeLimit(8192));
        EXPECT_EQ(failed.status, 1) << failing;
        EXPECT_EQ(failed.err,
                  "gorbel: " + failing + " : écriture impossible/cannot write (File too large)\n");
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(snapshot(dir_.path()), before) << failing;
    }
}

TEST_F(ScriptTest, ReplacedFileKeepsItsPermissions) {
    writeFile(dir_ / "OLD.CPC", "an older CPC file");
    fs::permissions(dir_ / "OLD.CPC", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(run({"--load=4000", "GAME.BIN", "OLD.CPC"}).status, 0);
    EXPECT_EQ(fs::status(dir_ / "OLD.CPC").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(dir_ / "OLD.CPC"), cpcFileOf("OLD.CPC", GAME_1000_BYTES));
}

TEST_F(ScriptTest, WarnsWhenTheFileRunsPastFFFF) {
    const std::vector<WarningCase> cases = {
        {"C000", 16384, ""},
        {"C000", 16385,
         "gorbel: DATA.BIN : attention, de &C000 à &10000, passe &FFFF/warning: from &C000 to "
         "&10000, runs past &FFFF\n"},
        {"FFFF", 0, ""},
        {"0", 65536, ""},
        {"1", 65536,
         "gorbel: DATA.BIN : attention, de &1 à &10000, passe &FFFF/warning: from &1 to &10000, "
         "runs past &FFFF\n"},
    };
    for (const WarningCase& warning : cases) {
        const std::string data = patternBytes(warning.size);
        writeFile(dir_ / "DATA.BIN", data);
        const ScriptedRun converted = run({"--load=" + warning.load, "DATA.BIN", "out/DATA.CPC"});
        EXPECT_EQ(converted.status, 0) << warning.load << " " << warning.size;
        EXPECT_EQ(converted.err, warning.warning) << warning.load << " " << warning.size;
        const auto load = static_cast<std::int32_t>(std::stoul(warning.load, nullptr, 16));
        EXPECT_EQ(readFile(dir_ / "out/DATA.CPC"), cpcFileOf("DATA.CPC", data, load));
    }
}

// Control characters in the name would drive the terminal: they show as '?'.
TEST_F(ScriptTest, InfoShowsControlBytesOfTheNameAsQuestionMarks) {
    AmsdosHeader header{};
    buildHeader(header, 0, 2, 0x4000, 0x4000, "A\x1b[2J\x7f.\x07\nZ", 16);
    writeFile(dir_ / "ODD.CPC", headerBytes(header) + std::string(16, 'x'));
    const ScriptedRun info = run({"--info", "ODD.CPC"});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out,
              "User  0 \nNom : A?[2J?  ??Z  \nType : Binaire/Binary\nTaille : &10 (16) octets\n"
              "Adresse d'execution : &4000\nAdresse d'implantation :&4000\n"
              "CheckSum :&2bf Somme :&2bf\n");
}

// Several files: each one's lines under its name; the worst outcome gives the status.
// The files are only read.
TEST_F(ScriptTest, InfoOfSeveralFiles) {
    const std::string cpcFile = cpcFileOf("GAME.CPC", GAME_1000_BYTES);
    writeFile(dir_ / "GAME.CPC", cpcFile);
    const std::string lines = headerFieldLines(headerOf(cpcFile));
    const auto written = fs::last_write_time(dir_ / "GAME.CPC");
    const auto before = snapshot(dir_.path());

    const ScriptedRun valid = run({"--info", "GAME.CPC", "GAME.CPC"});
    EXPECT_EQ(valid.status, 0);
    EXPECT_EQ(valid.out, "==> GAME.CPC <==\n" + lines + "\n==> GAME.CPC <==\n" + lines);

    const ScriptedRun noHeader = run({"--info", "GAME.BIN", "GAME.CPC"});
    EXPECT_EQ(noHeader.status, 3);
    EXPECT_EQ(noHeader.out, "==> GAME.BIN <==\n\n==> GAME.CPC <==\n" + lines);
    EXPECT_EQ(noHeader.err, "gorbel: GAME.BIN : " + BAD_CHECKSUM);

    const ScriptedRun unreadable = run({"--info", "NOTHERE", "GAME.BIN", "GAME.CPC"});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.out, "==> NOTHERE <==\n\n==> GAME.BIN <==\n\n==> GAME.CPC <==\n" + lines);

    EXPECT_EQ(snapshot(dir_.path()), before);
    EXPECT_EQ(fs::last_write_time(dir_ / "GAME.CPC"), written);
}

TEST_F(ScriptTest, HelpDocumentsTheOptionsAndStatuses) {
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"--load=4000", "--help", "--bogus"}}) {
        const ScriptedRun help = run(arguments);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        for (const char* part :
             {"--load=ADR",
              "--exec=ADR",
              "--user=N",
              "--type=N",
              "--force",
              "--info",
              "--strip",
              "--help",
              "--version",
              "Codes de sortie/Exit status",
              "  0  fait/done\n",
              "  1  un fichier n'a pu être lu ou écrit/a file could not be read or written\n",
              "  2  usage ou valeur incorrects/wrong usage or value\n",
              "  3  pas de header valide",
              "--tape=CDT",
              "--speed=N",
              "--wav=SON",
              "--rate=N",
              "--cat[=tsv]",
              "gorbel --tape=CDT --get [--strip] [--force] NOM [fichier]"}) {
            EXPECT_NE(help.out.find(part), std::string::npos) << part;
        }
        // Each option is described once, its use on a disc and a tape included.
        for (const char* option :
             {"\n  --user=N ", "\n  --force ", "\n  --info ", "\n  --strip ", "\n  --as=NOM "}) {
            const std::size_t first = help.out.find(option);
            EXPECT_NE(first, std::string::npos) << option;
            EXPECT_EQ(help.out.find(option, first + 1), std::string::npos) << option;
        }
    }
    EXPECT_EQ(snapshot(dir_.path()).size(), 2u);
    const ScriptedRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "gorbel " GORBEL_VERSION_TEXT "\n");
}

namespace {

// A relative path of exactly `length` characters whose file name has
// `nameLength`, its folders each within the file system's limit for one name.
std::string pathOfLength(std::size_t length, std::size_t nameLength) {
    std::string path;
    while (path.size() + nameLength + 251 < length) path += std::string(250, 'd') + "/";
    path += std::string(length - path.size() - nameLength - 1, 'e') + "/";
    return path + std::string(nameLength - 4, 'N') + ".BIN";
}

}  // namespace

// A link loop is no file to replace.
TEST_F(ScriptTest, LinkLoopIsRefused) {
    fs::create_symlink("LOOP", dir_ / "LOOP");
    const ScriptedRun refused = run({"--load=4000", "GAME.BIN", "LOOP"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "gorbel: LOOP : écriture impossible/cannot write (symbolic link)\n");
    EXPECT_EQ(fs::read_symlink(dir_ / "LOOP"), "LOOP");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 3);
}

namespace {

// Works in `dir` for its lifetime, so that paths near the system's limit can be
// made relative to it, as the program sees them.
class WorkingIn {
  public:
    explicit WorkingIn(const fs::path& dir) : previous_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~WorkingIn() { fs::current_path(previous_); }
    WorkingIn(const WorkingIn&) = delete;
    WorkingIn& operator=(const WorkingIn&) = delete;

  private:
    fs::path previous_;
};

}  // namespace

// Every name that the file system takes is written, whatever room it leaves: the
// temporary file's name does not grow with it.
TEST_F(ScriptTest, NamesUpToTheSystemsLimitsAreWritten) {
    const std::vector<std::string> names = {
        std::string(240, 'N') + ".BIN",
        std::string(251, 'N') + ".BIN",
        pathOfLength(4090, 8),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        TempDir dir;
        const WorkingIn inDir(dir.path());
        if (name.find('/') != std::string::npos)
            fs::create_directories(fs::path(name).parent_path());
        writeFile(name, GAME_1000_BYTES);
        const ScriptedRun inPlace = runScripted(dir.path(), {"--load=4000", name});
        EXPECT_EQ(inPlace.status, 0);
        EXPECT_EQ(inPlace.err, "");
        EXPECT_EQ(readFile(name), cpcFileOf(fs::path(name).filename().string(), GAME_1000_BYTES));
        EXPECT_EQ(readFile(name.substr(0, name.size() - 3) + "bak"), GAME_1000_BYTES);
    }
}

// A result that cannot be written is a failure, as for cat; a run that has none
// to write is not.
TEST_F(ScriptTest, ClosedStandardOutputFailsARunWithAResult) {
    writeFile(dir_ / "GAME.CPC", cpcFileOf("GAME.CPC", GAME_1000_BYTES));
    const std::string failed =
        "gorbel: sortie standard/standard output : écriture impossible/cannot write (Bad file "
        "descriptor)\n";
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{"--info", "GAME.CPC"}, 1},
        {{"--load=4000", "GAME.BIN", "out/GAME.CPC"}, 1},
        {{"--version"}, 1},
        {{"--strip", "GAME.CPC", "out/GAME.BIN"}, 0},
    };
    StartOptions closed;
    closed.closeOutput = true;
    for (const auto& [arguments, status] : cases) {
        SCOPED_TRACE(arguments.front());
        const ScriptedRun run = runScripted(dir_.path(), arguments, closed);
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.err, status == 0 ? "" : failed);
    }
    // The files are written all the same.
    EXPECT_EQ(readFile(dir_ / "out/GAME.CPC"), cpcFileOf("GAME.CPC", GAME_1000_BYTES));
    EXPECT_EQ(readFile(dir_ / "out/GAME.BIN"), GAME_1000_BYTES);
}

// A signal that ends the program while it writes (here on the flush of the new
// file, where strace delivers it), SIGKILL included, leaves no temporary file:
// the new file has no name yet. The program ends as the signal says, every file
// as it was.
TEST_F(ScriptTest, SignalsDuringAWriteLeaveNoTemporaryFile) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    writeFile(dir_ / "OLD.CPC", "an older CPC file");
    const auto before = snapshot(dir_.path());
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--load=4000", "GAME.BIN", "OLD.CPC"},
              std::vector<std::string>{"--load=4000", "GAME.BIN"}}) {
            SCOPED_TRACE(std::string(strsignal(signalNumber)) + ", " + arguments.back());
            const ScriptedRun run =
                runScripted(dir_.path(), arguments, signalledOn("fsync", signalNumber));
            EXPECT_EQ(run.status, 128 + signalNumber);
            EXPECT_EQ(snapshot(dir_.path()), before);
        }
    }
}

// A pipe put in the place of a file between the program's look at the name and
// its open (here the look is told that nothing is there, as strace makes it) is
// refused at once: no open waits for a writer, no writer waits for a lock. Every
// job that reads a file by name, and the menu's start-up. The pipe is named by
// its whole path, as strace matches it.
TEST_F(ScriptTest, APipePutInThePlaceOfAFileAfterItsLookIsRefusedAtOnce) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    const std::string pipe = (dir_ / "PIPE").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string disc = formatText("--disc=%s", pipe.c_str());
    const std::string tape = formatText("--tape=%s", pipe.c_str());
    const std::string read = formatText("gorbel: %s", notAFile(pipe).c_str());
    // The writers of an image look at it first to lock it, and refuse it as an output.
    const std::string written =
        "gorbel: " + pipe + " : écriture impossible/cannot write (not a file)\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> commandLines = {
        {{"--info", pipe}, read},
        {{"--load=4000", pipe, "OUT.CPC"}, read},
        {{"--strip", pipe, "OUT.BIN"}, read},
        {{disc, "--erase", "GAME.BIN"}, written},
        {{tape, "--put", "GAME.BIN"}, written},
        {{tape, "--wav=OUT.WAV"}, read},
    };
    StartOptions traced;
    traced.wrapper = {"/usr/bin/strace",
                      "-qq",
                      "-o",
                      "/dev/null",
                      "-P",
                      pipe,
                      "-e",
                      "trace=newfstatat,statx,?stat,?lstat",
                      "-e",
                      "inject=newfstatat,statx,?stat,?lstat:error=ENOENT:when=1",
                      "-E",
                      "ASAN_OPTIONS=detect_leaks=0"};
    const auto before = snapshot(dir_.path());
    for (const auto& [arguments, line] : commandLines) {
        SCOPED_TRACE(arguments.front());
        const ScriptedRun refused = run(arguments, traced);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, line);
        EXPECT_EQ(snapshot(dir_.path()), before);
    }
    const ScriptedRun menu = run({pipe, "OUT.CPC"}, traced);
    EXPECT_EQ(menu.status, 1);
    EXPECT_EQ(menu.out + menu.err,
              formatText("%s n'est pas un fichier/is not a file. Désolé.\n", pipe.c_str()));
    EXPECT_EQ(snapshot(dir_.path()), before);
}
