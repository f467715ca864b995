// The backup name rule, and the measuring of files.
#include "app/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.hpp"

// These tests pin the three results of makeBackupName: a name when both arguments reach one file,
// an empty string when that file's own name has under three characters, and nullopt when the files
// differ. They also check that measureFile gives the full size and rewinds the stream.
TEST(Files, BackupNameReplacesTheLastThreeCharacters) {
    struct Case {
        const char* dosName;
        const char* backupName;
    };
    const Case cases[] = {
        {"GAME.BIN", "GAME.bak"},
        {"PROGRAM", "PROGbak"},
        {"ABC", "bak"},
        {"game.bin", "game.bak"},
        {"OUT/X.CPC", "OUT/X.bak"},
        {"AB", ""},
        {"A", ""},
        // The rule takes the file's own name, never a folder's.
        {"data/AB", ""},
        {"x/y/z", ""},
        {"data/ABC", "data/bak"},
    };
    for (const Case& rule : cases) {
        // Passing one name twice selects the in-place case; an empty expected name still differs
        // from nullopt.
        EXPECT_EQ(makeBackupName(rule.dosName, rule.dosName), rule.backupName) << rule.dosName;
    }
}

TEST(Files, NoBackupForDifferentFiles) {
    EXPECT_EQ(makeBackupName("GAME.BIN", "GAME.CPC"), std::nullopt);
    // Letter case counts when the file system tells the names apart.
    EXPECT_EQ(makeBackupName("GAME.BIN", "game.bin"), std::nullopt);
}

TEST(Files, BackupForOneFileUnderTwoNames) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", "bytes");
    std::filesystem::create_symlink("GAME.BIN", dir / "LINK.BIN");
    const std::string dosName = (dir / "GAME.BIN").string();
    EXPECT_EQ(makeBackupName(dosName, (dir / "LINK.BIN").string()), (dir / "GAME.bak").string());
    // The added "." makes the strings differ, so comparing text alone would miss that both reach
    // one file.
    EXPECT_EQ(makeBackupName(dosName, (dir / "." / "GAME.BIN").string()),
              (dir / "GAME.bak").string());
}

TEST(Files, MeasureLeavesTheStreamAtItsStart) {
    TempDir dir;
    writeFile(dir / "DATA", "0123456789");
    FileStream stream(std::fopen((dir / "DATA").c_str(), "rb"));
    ASSERT_TRUE(stream);
    // Starting at offset 4 exposes a measure of only the 6 remaining bytes, or a return to the old
    // position, which would read '4'.
    std::fseek(stream.get(), 4, SEEK_SET);
    EXPECT_EQ(measureFile(stream.get()), 10);
    EXPECT_EQ(std::fgetc(stream.get()), '0');
}
