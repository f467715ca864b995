// A file's protection holds against every write of the program: a file that its
// owner made read-only (mode 0444) is not replaced, whatever writes it (a disc
// job, a conversion, a backup, --get), unless the caller is root, whom open lets
// write it; a folder that takes no new file is named as what cannot be written;
// and --get never puts a file in the place of the image it reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cpc_bytes.hpp"
#include "folder_snapshot.hpp"
#include "other_user.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

constexpr fs::perms READ_ONLY = static_cast<fs::perms>(0444);
constexpr fs::perms READ_ONLY_FOLDER = static_cast<fs::perms>(0555);

// GAME.BIN, OLD.CPC (its CPC file), OUT.BIN, and game.dsk holding X.BIN, also in
// the folder ro/.
void makeFiles(const TempDir& dir) {
    writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
    writeFile(dir / "OLD.CPC", cpcFileOf("OLD.CPC", patternBytes(500)));
    writeFile(dir / "OUT.BIN", "the output's earlier bytes");
    writeFile(dir / "X.BIN", "on the disc");
    ASSERT_EQ(runScripted(dir.path(), {"--disc=game.dsk", "--put", "X.BIN"}).status, 0);
    fs::create_directory(dir / "ro");
    fs::copy_file(dir / "game.dsk", dir / "ro/game.dsk");
}

std::string cannotWrite(const std::string& name) {
    return "gorbel: " + name + " : écriture impossible/cannot write (Permission denied)\n";
}

struct ProtectedCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string readOnly;  // the file made 0444, or the folder made 0555
    std::string output;    // what the caller who may not write it reads on standard error
    bool menu = false;     // the menu, without a terminal: its whole output
    // Written by root, the file takes the permissions of this file (none: its own).
    std::string modeOf = {};
};

// The caller whose protection counts: a second user when the tests run as root,
// else the user running them; none when root cannot make a second user.
std::optional<StartOptions> unprivilegedCaller(const TempDir& dir) {
    if (geteuid() != 0) return StartOptions{};
    const std::optional<User> other = otherUser();
    if (!other) return std::nullopt;
    giveTo(dir.path(), *other);
    return runAs(*other);
}

}  // namespace

TEST(WriteProtection, AReadOnlyFileIsNotReplacedButByRoot) {
    const std::vector<ProtectedCase> cases = {
        {"--put onto a 0444 image",
         {"--disc=game.dsk", "--put", "OLD.CPC"},
         "game.dsk",
         cannotWrite("game.dsk")},
        {"--load onto a 0444 image",
         {"--disc=game.dsk", "--load=4000", "GAME.BIN"},
         "game.dsk",
         cannotWrite("game.dsk")},
        {"--erase on a 0444 image",
         {"--disc=game.dsk", "--erase", "X.BIN"},
         "game.dsk",
         cannotWrite("game.dsk")},
        {"--format --force over a 0444 image",
         {"--disc=game.dsk", "--format", "--force"},
         "game.dsk",
         cannotWrite("game.dsk")},
        {"--load onto a 0444 CPC file",
         {"--load=4000", "GAME.BIN", "OLD.CPC"},
         "OLD.CPC",
         cannotWrite("OLD.CPC")},
        // Refused before its backup is made: no read-only backup is left behind.
        {"--load in place on a 0444 file",
         {"--load=4000", "GAME.BIN"},
         "GAME.BIN",
         cannotWrite("GAME.BIN")},
        {"--strip in place on a 0444 CPC file",
         {"--strip", "OLD.CPC"},
         "OLD.CPC",
         cannotWrite("OLD.CPC")},
        {"--strip onto a 0444 file",
         {"--strip", "OLD.CPC", "OUT.BIN"},
         "OUT.BIN",
         cannotWrite("OUT.BIN")},
        {"--get onto a 0444 file",
         {"--disc=game.dsk", "--get", "X.BIN", "OUT.BIN"},
         "OUT.BIN",
         cannotWrite("OUT.BIN")},
        {"a backup over a 0444 backup",
         {"--load=4000", "GAME.BIN"},
         "GAME.bak",
         cannotWrite("GAME.bak"),
         false,
         "GAME.BIN"},
        {"a folder that takes no new file",
         {"--disc=ro/game.dsk", "--put", "OLD.CPC"},
         "ro",
         "gorbel: ro : écriture impossible dans ce dossier/cannot write in this folder "
         "(Permission denied)\n"},
        {"the menu's backup over a 0444 backup",
         {"GAME.BIN"},
         "GAME.bak",
         "Impossible d'écrire la sauvegarde GAME.bak/Cannot write backup GAME.bak. Désolé.\n",
         true},
        // Refused before its backup is made: no read-only backup stands in the way
        // of the next start.
        {"the menu in place on a 0444 file",
         {"GAME.BIN"},
         "GAME.BIN",
         "Impossible de créer le fichier GAME.BIN. Désolé.\n",
         true},
    };
    for (const ProtectedCase& test : cases) {
        SCOPED_TRACE(test.what);
        for (const bool asRoot : {false, true}) {
            SCOPED_TRACE(asRoot ? "as root" : "as a user who may not write it");
            if (asRoot && (geteuid() != 0 || test.menu)) continue;
            TempDir dir;
            makeFiles(dir);
            if (test.readOnly == "GAME.bak") writeFile(dir / "GAME.bak", "an older backup");
            std::optional<StartOptions> caller = StartOptions{};
            if (!asRoot) caller = unprivilegedCaller(dir);
            if (!caller) GTEST_SKIP() << "a second user is needed: run as root, with useradd";
            const bool folder = fs::is_directory(dir / test.readOnly);
            fs::permissions(dir / test.readOnly, folder ? READ_ONLY_FOLDER : READ_ONLY);
            const fs::path changed =
                folder ? dir / test.readOnly / "game.dsk" : dir / test.readOnly;
            const fs::perms mode =
                fs::status(test.modeOf.empty() ? changed : dir / test.modeOf).permissions();
            const Snapshot before = snapshot(dir.path());
            if (test.menu) {
                const PlainRun run = runWithoutTerminal(dir.path(), test.arguments, *caller);
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.output, test.output);
            } else {
                const ScriptedRun run = runScripted(dir.path(), test.arguments, *caller);
                EXPECT_EQ(run.status, asRoot ? 0 : 1) << run.err;
                EXPECT_EQ(run.err, asRoot ? "" : test.output);
            }
            if (asRoot) {
                EXPECT_NE(snapshot(dir.path()), before);
                EXPECT_NE(snapshot(dir.path()).at(fs::relative(changed, dir.path()).string()),
                          before.at(fs::relative(changed, dir.path()).string()));
                // The file that takes its place keeps its protection.
                EXPECT_EQ(fs::status(changed).permissions(), mode);
            } else {
                EXPECT_EQ(snapshot(dir.path()), before);
            }
            fs::permissions(dir / test.readOnly, fs::perms::owner_all, fs::perm_options::add);
        }
    }
}

namespace {

struct SelfCase {
    std::vector<std::string> arguments;
    std::string named;  // the FILE as the message gives it
};

}  // namespace

TEST(WriteProtection, GetNeverReplacesTheImageItReads) {
    TempDir dir;
    writeFile(dir / "X.BIN", "on the disc");
    ASSERT_EQ(runScripted(dir.path(), {"--disc=game.dsk", "--put", "X.BIN"}).status, 0);
    ASSERT_EQ(runScripted(dir.path(), {"--disc=D.DSK", "--put", "--as=D.DSK", "X.BIN"}).status, 0);
    fs::create_directory(dir / "sub");
    fs::create_hard_link(dir / "game.dsk", dir / "LINK.DSK");
    const std::string absolute = (dir / "game.dsk").string();
    const std::vector<SelfCase> cases = {
        {{"--disc=game.dsk", "--get", "X.BIN", "game.dsk"}, "game.dsk"},
        {{"--disc=game.dsk", "--get", "X.BIN", "./game.dsk"}, "./game.dsk"},
        {{"--disc=./game.dsk", "--get", "X.BIN", "game.dsk"}, "game.dsk"},
        {{"--disc=game.dsk", "--get", "X.BIN", "sub/../game.dsk"}, "sub/../game.dsk"},
        {{"--disc=game.dsk", "--get", "X.BIN", absolute}, absolute},
        {{"--disc=game.dsk", "--get", "X.BIN", "LINK.DSK"}, "LINK.DSK"},
        // No FILE: the file's own name, which is the image's.
        {{"--disc=D.DSK", "--get", "D.DSK"}, "D.DSK"},
    };
    const Snapshot before = snapshot(dir.path());
    for (const SelfCase& test : cases) {
        SCOPED_TRACE(test.named);
        const ScriptedRun run = runScripted(dir.path(), test.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "gorbel: " + test.named + " : c'est l'image elle-même/it is the image itself\n");
        EXPECT_EQ(snapshot(dir.path()), before);
    }
    ASSERT_EQ(runScripted(dir.path(), {"--disc=game.dsk", "--get", "X.BIN", "sub/X.BIN"}).status,
              0);
}
