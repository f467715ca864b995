// Start-up from the command line: the usage text, each refusal with its message,
// exit status and the files afterwards, and the same-name start with its backup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Starts the program in a fresh temporary directory for each case, with files laid out beforehand,
// and compares its output, status and remaining files with what is expected. Runs that should end
// by themselves go through runWithoutTerminal, which returns status and output together. Runs that
// should come to the menu go through a PtySession: reachMenu has to succeed before the screen or
// the files are looked at, and quitFromMenu ends the run. The listing made here holds names alone,
// so contents and sizes are checked separately.
std::vector<std::string> filesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so without the sort two listings of the same
    // files could compare unequal.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// /? in first place wins over the names after it, and an empty command line is treated the same:
// the text, status 0, and no file made or changed.
TEST(Startup, UsageTextForNoNameOrSlashQuestion) {
    const std::vector<std::vector<std::string>> commandLines = {
        {}, {"/?"}, {"/?", "GAME.BIN"}, {"/?", "GAME.BIN", "GAME.CPC", "extra"}};
    for (const auto& arguments : commandLines) {
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_12_BYTES);
        const PlainRun run = runWithoutTerminal(dir.path(), arguments);
        EXPECT_EQ(run.status, 0) << arguments.size();
        EXPECT_EQ(run.output, USAGE_TEXT) << arguments.size();
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{"GAME.BIN"});
        EXPECT_EQ(readFile(dir / "GAME.BIN"), GAME_12_BYTES);
    }
}

// The folder before /? keeps the file inside the temporary directory; a bare /? would mean a file
// named ? in the root. The run ends with status 1, yet it has shown the menu's size line and made
// the file.
TEST(Startup, SlashQuestionAsSecondNameIsTheCpcFile) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_12_BYTES);
    fs::create_directory(dir / "sub");
    const PlainRun run = runWithoutTerminal(dir.path(), {"GAME.BIN", "sub/?"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("sub/? (taille/size : 0 octets)"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(dir / "sub/?"));
}

namespace {

struct RefusalCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;
};

}  // namespace

// Each refusal: one line, status 1, and the DOS file as it was, no CPC file made.
TEST(Startup, RefusalsLeaveEveryFileAsItWas) {
    const std::vector<RefusalCase> cases = {
        {"missing DOS file", {"NOTHERE.BIN", "GAME.CPC"}, "NOTHERE.BIN : non trouvé. Désolé.\n"},
        {"too long", {"BIG.BIN", "GAME.CPC"}, "BIG.BIN fait plus de 65536 octets. Désolé.\n"},
        {"directory", {"DIR", "GAME.CPC"}, "DIR n'est pas un fichier/is not a file. Désolé.\n"},
        {"pipe", {"FIFO", "GAME.CPC"}, "FIFO n'est pas un fichier/is not a file. Désolé.\n"},
        {"backup would be the file",
         {"GAME.bak"},
         "GAME.bak : la sauvegarde GAME.bak serait ce fichier même/the backup GAME.bak would be "
         "this very file. Désolé.\n"},
        {"name too short for a backup",
         {"AB"},
         "AB : nom trop court pour une sauvegarde/name too short for a backup. Désolé.\n"},
        {"backup cannot be created",
         {"BLOCKED.BIN"},
         "Impossible d'écrire la sauvegarde BLOCKED.bak/Cannot write backup BLOCKED.bak. "
         "Désolé.\n"},
        {"backup cannot be written",
         {"FULL.BIN"},
         "Impossible d'écrire la sauvegarde FULL.bak/Cannot write backup FULL.bak. Désolé.\n"},
        {"CPC file cannot be created",
         {"GAME.BIN", "NODIR/GAME.CPC"},
         "Impossible de créer le fichier NODIR/GAME.CPC. Désolé.\n"},
        // Its replacement would leave the other name with the old bytes.
        {"CPC file of two names",
         {"GAME.BIN", "AB"},
         "AB : fichier à 2 noms (liens physiques), une écriture les séparerait/file of 2 names "
         "(hard links), a write would split them. Désolé.\n"},
    };
    for (const RefusalCase& refusal : cases) {
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_12_BYTES);
        writeFile(dir / "GAME.bak", GAME_12_BYTES);
        writeFile(dir / "AB", GAME_12_BYTES);
        // The link gives AB a second name, which the last case needs. The case that gives AB alone
        // still expects the message about the short name, not the one about links.
        fs::create_hard_link(dir / "AB", dir / "AB.LNK");
        writeFile(dir / "BIG.BIN", std::string(65537, 'x'));
        writeFile(dir / "BLOCKED.BIN", GAME_12_BYTES);
        // A directory cannot be opened for writing as a file, so this backup fails before a byte
        // is written.
        fs::create_directory(dir / "BLOCKED.bak");
        writeFile(dir / "FULL.BIN", GAME_12_BYTES);
        // /dev/full can be opened but refuses each write as if the disc were full, so this case
        // gets past the opening and fails at the writing.
        fs::create_symlink("/dev/full", dir / "FULL.bak");
        fs::create_directory(dir / "DIR");
        // A plain open of a pipe for reading waits for a writer, and there is none here: a program
        // that did so would hang instead of refusing.
        ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
        const auto before = filesIn(dir);

        const PlainRun run = runWithoutTerminal(dir.path(), refusal.arguments);
        EXPECT_EQ(run.status, 1) << refusal.what;
        EXPECT_EQ(run.output, refusal.message) << refusal.what;
        EXPECT_EQ(filesIn(dir), before) << refusal.what;
        // Equal names do not prove equal contents, so the bytes are read too. FULL.bak is left out
        // because it leads to /dev/full, which gives zero bytes without end.
        for (const char* name : {"GAME.BIN", "GAME.bak", "AB", "BLOCKED.BIN", "FULL.BIN"}) {
            EXPECT_EQ(readFile(dir / name), GAME_12_BYTES) << refusal.what << ": " << name;
        }
        EXPECT_EQ(fs::file_size(dir / "BIG.BIN"), 65537u) << refusal.what;
    }
}

// Both ends of the accepted range: 0 bytes, and 65536, one less than the BIG.BIN refused above.
TEST(Startup, AcceptsEmptyAndLargestDosFiles) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{65536}}) {
        TempDir dir;
        writeFile(dir / "DATA.BIN", std::string(size, '\x5a'));
        writeFile(dir / "OLD.CPC", "something that was here before");
        PtySession session(dir.path(), {"DATA.BIN", "OLD.CPC"});
        ASSERT_TRUE(reachMenu(session));
        EXPECT_EQ(session.screen(),
                  crlf(menuFor("DATA.BIN", static_cast<long>(size), "OLD.CPC", 0)));
        // The CPC file is shown empty, and choice 2 shows nothing, as on an empty
        // file, while its earlier bytes stay on the disc until a header is written.
        EXPECT_EQ(readFile(dir / "OLD.CPC"), "something that was here before");
        session.mark();
        ASSERT_TRUE(session.pressKey("2"));
        ASSERT_TRUE(reachMenu(session));
        EXPECT_EQ(session.sinceMark().find("Nom :"), std::string::npos) << session.sinceMark();
        EXPECT_TRUE(quitFromMenu(session));
        EXPECT_EQ(readFile(dir / "OLD.CPC"), "something that was here before");
        EXPECT_EQ(fs::file_size(dir / "DATA.BIN"), size);
    }
}

// Arguments after the second have no effect: THIRD.CPC is not created, and /? in fourth place does
// not bring the usage text.
TEST(Startup, FurtherArgumentsAreIgnored) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_12_BYTES);
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC", "THIRD.CPC", "/?"});
    ASSERT_TRUE(reachMenu(session));
    EXPECT_EQ(session.screen(), crlf(menuFor("GAME.BIN", 12, "GAME.CPC", 0)));
    EXPECT_TRUE(quitFromMenu(session));
    EXPECT_FALSE(fs::exists(dir / "THIRD.CPC"));
    EXPECT_FALSE(fs::exists(dir / "GAME.bak"));
    EXPECT_EQ(readFile(dir / "GAME.BIN"), GAME_12_BYTES);
}

// An option anywhere before "--" makes the call scripted, as GNU tools read their
// options: a word that starts with "--" never becomes a CPC file's name, and an
// option that is no option is refused, status 2, before any file is touched.
TEST(Startup, AnOptionAfterTheNamesMakesTheCallScripted) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
        std::vector<std::string> files;  // in the folder afterwards
    };
    const std::string outFile = cpcFileOf("OUT.BIN", GAME_12_BYTES);
    const std::string checksum = checksumLine(headerChecksum(headerOf(outFile)));
    const Case cases[] = {
        {{"GAME.BIN", "--load=4000", "OUT.BIN"}, 0, checksum, "", {"GAME.BIN", "OUT.BIN"}},
        {{"GAME.BIN", "OUT.BIN", "--load", "4000"}, 0, checksum, "", {"GAME.BIN", "OUT.BIN"}},
        {{"GAME.BIN", "GAME.CPC", "--bogus"},
         2,
         "",
         "gorbel: --bogus : option inconnue/unknown option (gorbel --help)\n",
         {"GAME.BIN"}},
        {{"GAME.BIN", "--info"},
         3,
         "",
         "gorbel: GAME.BIN : trop court pour un header Amsdos/too short for an AMSDOS header\n",
         {"GAME.BIN"}},
        // "/?" first is the usage text, whatever follows it.
        {{"/?", "--load=4000", "GAME.BIN"}, 0, USAGE_TEXT, "", {"GAME.BIN"}},
    };
    for (const Case& call : cases) {
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_12_BYTES);
        const ScriptedRun run = runScripted(dir.path(), call.arguments);
        EXPECT_EQ(run.status, call.status) << call.arguments[1];
        EXPECT_EQ(run.out, call.out) << call.arguments[1];
        EXPECT_EQ(run.err, call.err) << call.arguments[1];
        EXPECT_EQ(filesIn(dir), call.files) << call.arguments[1];
        EXPECT_EQ(readFile(dir / "GAME.BIN"), GAME_12_BYTES);
        if (call.status == 0 && call.files.size() > 1) {
            EXPECT_EQ(readFile(dir / "OUT.BIN"), outFile);
        }
    }
}

// After "--" every word is a name, the menu's too: a name that starts with "--"
// is the menu's file only when "--" comes before it.
TEST(Startup, NamesAfterTheEndOfTheOptionsAreTheMenus) {
    struct Case {
        std::vector<std::string> arguments;
        std::string dosLineName, cpcName;
    };
    const Case cases[] = {
        {{"--", "--odd.bin", "GAME.CPC"}, "--odd.bin", "GAME.CPC"},
        {{"GAME.BIN", "--", "--x.cpc"}, "GAME.BIN", "--x.cpc"},
        {{"--", "GAME.BIN", "--"}, "GAME.BIN", "--"},
        {{"GAME.BIN", "--"}, "GAME.bak", "GAME.BIN"},
    };
    for (const Case& call : cases) {
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_12_BYTES);
        writeFile(dir / "--odd.bin", GAME_12_BYTES);
        PtySession session(dir.path(), call.arguments);
        ASSERT_TRUE(reachMenu(session)) << call.cpcName;
        EXPECT_EQ(session.screen(), crlf(menuFor(call.dosLineName, 12, call.cpcName, 0)));
        EXPECT_TRUE(quitFromMenu(session));
    }
    TempDir dir;
    const PlainRun alone = runWithoutTerminal(dir.path(), {"--"});
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.output, USAGE_TEXT);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{});
}

namespace {

struct SameNameCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string dosLineName;  // the backup, as the menu shows it
    std::string backup;       // the backup file, relative to the directory
};

}  // namespace

// One file under two names: its bytes go to the backup first, then the file of
// the given name becomes the empty CPC file.
TEST(Startup, SameFileStartSavesTheBytesInTheBackup) {
    // The backup's name is the first name with its last three characters replaced by bak: GAME.BIN
    // gives GAME.bak, PROGRAM gives PROGbak, and ABC leaves nothing but bak. A folder part stays
    // in the menu's line, hence ./GAME.bak there for the file GAME.bak.
    const std::vector<SameNameCase> cases = {
        {"one name", {"GAME.BIN"}, "GAME.bak", "GAME.bak"},
        {"the name twice", {"GAME.BIN", "GAME.BIN"}, "GAME.bak", "GAME.bak"},
        {"a path written two ways", {"./GAME.BIN", "GAME.BIN"}, "./GAME.bak", "GAME.bak"},
        {"a hard link", {"GAME.BIN", "HARD.BIN"}, "GAME.bak", "GAME.bak"},
        {"a symbolic link", {"GAME.BIN", "LINK.BIN"}, "GAME.bak", "GAME.bak"},
        {"no dot in the name", {"PROGRAM"}, "PROGbak", "PROGbak"},
        {"three characters", {"ABC"}, "bak", "bak"},
    };
    for (const SameNameCase& sameName : cases) {
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_12_BYTES);
        writeFile(dir / "PROGRAM", GAME_12_BYTES);
        writeFile(dir / "ABC", GAME_12_BYTES);
        // Through either link a name unlike GAME.BIN reaches the same file, so comparing the names
        // as text would miss these cases and the bytes would be lost without a backup.
        fs::create_hard_link(dir / "GAME.BIN", dir / "HARD.BIN");
        fs::create_symlink("GAME.BIN", dir / "LINK.BIN");
        const std::string& cpcName = sameName.arguments.back();

        PtySession session(dir.path(), sameName.arguments);
        ASSERT_TRUE(reachMenu(session)) << sameName.what;
        EXPECT_EQ(session.screen(), crlf(menuFor(sameName.dosLineName, 12, cpcName, 0)))
            << sameName.what;
        EXPECT_EQ(readFile(dir / sameName.backup), GAME_12_BYTES) << sameName.what;
        EXPECT_EQ(fs::file_size(dir / cpcName), 0u) << sameName.what;
        EXPECT_TRUE(quitFromMenu(session)) << sameName.what;
    }
}

// The older backup is longer than the 12 new bytes, so writing over it without cutting it first
// would leave its tail and fail the comparison.
TEST(Startup, ExistingBackupIsReplaced) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_12_BYTES);
    writeFile(dir / "GAME.bak", "an older backup, longer than the file");
    PtySession session(dir.path(), {"GAME.BIN"});
    ASSERT_TRUE(reachMenu(session));
    EXPECT_EQ(readFile(dir / "GAME.bak"), GAME_12_BYTES);
    EXPECT_TRUE(quitFromMenu(session));
}

TEST(Startup, DifferentNamesNeverWriteTheDosFile) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_12_BYTES);
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"});
    ASSERT_TRUE(reachMenu(session));
    EXPECT_TRUE(quitFromMenu(session));
    EXPECT_EQ(readFile(dir / "GAME.BIN"), GAME_12_BYTES);
    EXPECT_FALSE(fs::exists(dir / "GAME.bak"));
}

// The name has 204 characters with its extension, under the usual limit of 255. A name cut
// anywhere on the way would put the backup under another name.
TEST(Startup, LongNamesAreHeldWhole) {
    TempDir dir;
    const std::string longName(200, 'N');
    writeFile(dir / (longName + ".BIN"), GAME_12_BYTES);
    PtySession session(dir.path(), {longName + ".BIN"});
    ASSERT_TRUE(reachMenu(session));
    EXPECT_EQ(readFile(dir / (longName + ".bak")), GAME_12_BYTES);
    EXPECT_TRUE(quitFromMenu(session));
}
