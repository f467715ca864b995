// Menu choice 2 at a real terminal: the header read back from the disc and shown,
// or the checksum message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialog.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// These tests drive the program's menu through a terminal session and compare the information
// screen, character for character, with one built here. Each test starts a session on GAME.BIN,
// answers the header questions, opens the screen through showInfo, then goes back to the menu
// before the next choice or the exit. The folder is the state they share: the program writes the
// header there and the tests alter its bytes between two uses. The parameters follow the order on
// screen, with the execution address ahead of the load address.
std::string fieldLines(const std::string& user, const std::string& name, const std::string& type,
                       const std::string& length, const std::string& exec, const std::string& load,
                       const std::string& sums) {
    return "User  " + user + " \n" + "Nom : " + name + " \n" + "Type : " + type + "\n" +
           "Taille : " + length + " octets\n" + "Adresse d'execution : &" + exec + "\n" +
           "Adresse d'implantation :&" + load + "\n" + "CheckSum :" + sums + "\n";
}

// Flips the lowest bit, so a second call with the same offset restores the file. The offset must
// lie inside the file, as the index is not checked.
void changeByte(const fs::path& file, std::size_t offset) {
    std::string bytes = readFile(file);
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
    writeFile(file, bytes);
}

class InfoTest : public ::testing::Test {
  protected:
    // The 1000 bytes give the &3e8 (1000) shown on screen, and 1128 for the CPC file once its
    // 128-byte header is added. All are 0x1A, the end-of-file character, at which a text-mode read
    // could stop.
    void SetUp() override { writeFile(dir_ / "GAME.BIN", std::string(1000, '\x1a')); }

    // EXPECT_TRUE is used because ASSERT_TRUE needs a function that returns void; after a failure
    // the session is still returned.
    std::unique_ptr<PtySession> start(const std::string& cpcName = "GAME.CPC") {
        auto session = std::make_unique<PtySession>(dir_.path(),
                                                    std::vector<std::string>{"GAME.BIN", cpcName});
        EXPECT_TRUE(reachMenu(*session));
        return session;
    }

    // Leaves the information screen with a key and checks that the menu follows.
    void backToMenu(PtySession& session) {
        session.mark();
        // A failed ASSERT leaves only this helper, so the calling test records the failure and
        // carries on.
        ASSERT_TRUE(session.pressKey("x"));
        ASSERT_TRUE(reachMenu(session));
    }

    TempDir dir_;
};

}  // namespace

TEST_F(InfoTest, WorkedExampleScreenByteForByte) {
    auto session = start();
    // The sum expected below is 1096, or &448: 496 for the letters of GAME and CPC, 2 for the
    // type, 64 + 64 for the addresses, and 470 for the length, whose bytes 232 and 3 are counted
    // twice. The padding shown as spaces adds nothing.
    ASSERT_TRUE(insertHeader(*session, {"0", "2", "4000", "4000"}, "o"));
    const std::string screen = showInfo(*session, INFO_CLOSING);
    EXPECT_EQ(screen, crlf(fieldLines("0", "GAME    CPC ", "Binaire/Binary", "&3e8 (1000)", "4000",
                                      "4000", "&448 Somme :&448") +
                           INFO_CLOSING));
    // The screen waits for a key: nothing more comes until one is pressed.
    session->drain(200ms);
    EXPECT_EQ(session->screen(), screen);
    backToMenu(*session);
    EXPECT_EQ(session->screen(), crlf(menuFor("GAME.BIN", 1000, "GAME.CPC", 1128)));
    EXPECT_TRUE(quitFromMenu(*session));
}

TEST_F(InfoTest, FieldsAsShown) {
    struct Case {
        const char* what;
        std::string cpcName;
        // User, type, load address and execution address, typed in hexadecimal. The user is shown
        // in decimal, so FF becomes 255, and the last two swap places in fieldLines.
        std::array<std::string, 4> answers;
        std::string expected;
    };
    // With no dot, the last three letters still become the extension: README gives RE and DME.
    const std::vector<Case> cases = {
        {"largest user, no dot in the name, protected Basic",
         "README",
         {"FF", "1", "170", "BE00"},
         fieldLines("255", "RE      DME ", "Basic Protégé/Protected Basic", "&3e8 (1000)", "be00",
                    "170", "&572 Somme :&572")},
        {"a type with no name",
         "GAME.CPC",
         {"0", "4", "0", "0"},
         fieldLines("0", "GAME    CPC ", "????", "&3e8 (1000)", "0", "0", "&3ca Somme :&3ca")},
        {"the last type code",
         "GAME.CPC",
         {"0", "FF", "0", "0"},
         fieldLines("0", "GAME    CPC ", "????", "&3e8 (1000)", "0", "0", "&4c5 Somme :&4c5")},
        {"line feed, return and end-of-file bytes read back unchanged",
         "GAME.CPC",
         {"1A", "3", "0D0A", "1A0A"},
         fieldLines("26", "GAME    CPC ", "Binaire Protégé/Protected Binary", "&3e8 (1000)", "1a0a",
                    "d0a", "&41e Somme :&41e")},
    };
    for (const Case& info : cases) {
        // A fresh folder for each case, so that no CPC file from the previous one is found. It is
        // declared before the session and therefore outlives it.
        TempDir dir;
        writeFile(dir / "GAME.BIN", std::string(1000, '\x1a'));
        PtySession session(dir.path(), {"GAME.BIN", info.cpcName});
        ASSERT_TRUE(insertHeader(session, info.answers, "o")) << info.what;
        EXPECT_EQ(showInfo(session, INFO_CLOSING), crlf(info.expected + INFO_CLOSING)) << info.what;
        backToMenu(session);
        EXPECT_TRUE(quitFromMenu(session)) << info.what;
    }
}

TEST_F(InfoTest, ShowsWhatTheFileHoldsNotWhatWasDeclined) {
    auto session = start();
    // Declined before any confirmation: choice 2 still has nothing to show.
    ASSERT_TRUE(insertHeader(*session, {"0", "2", "4000", "4000"}, "n"));
    // The count is taken before the key, so that exactly one more clear shows the menu was redrawn
    // once.
    const std::size_t clears = session->clearCount();
    ASSERT_TRUE(session->pressKey("2"));
    ASSERT_TRUE(session->waitForRawMode());
    session->drain(200ms);
    EXPECT_EQ(session->clearCount(), clears + 1);
    // The size 0 for GAME.CPC shows that the declined header did not reach the file.
    EXPECT_EQ(session->screen(), crlf(menuFor("GAME.BIN", 1000, "GAME.CPC", 0)));

    ASSERT_TRUE(insertHeader(*session, {"0", "2", "4000", "4000"}, "o"));
    // These answers differ from the confirmed ones in all four fields, so a screen built from them
    // could not match.
    ASSERT_TRUE(insertHeader(*session, {"5", "0", "1234", "5678"}, "n"));
    const std::string confirmed =
        crlf(fieldLines("0", "GAME    CPC ", "Binaire/Binary", "&3e8 (1000)", "4000", "4000",
                        "&448 Somme :&448") +
             INFO_CLOSING);
    EXPECT_EQ(showInfo(*session, INFO_CLOSING), confirmed);
    backToMenu(*session);
    // Twice in a row: the same screen, read again from the file.
    EXPECT_EQ(showInfo(*session, INFO_CLOSING), confirmed);
    backToMenu(*session);

    // The same answers, now confirmed, replace the header: 966 for name and length, 5 for the
    // user, 70 for &1234 and 206 for &5678 make 1247, or &4df.
    ASSERT_TRUE(insertHeader(*session, {"5", "0", "1234", "5678"}, "o"));
    EXPECT_EQ(showInfo(*session, INFO_CLOSING),
              crlf(fieldLines("5", "GAME    CPC ", "Basic", "&3e8 (1000)", "5678", "1234",
                              "&4df Somme :&4df") +
                   INFO_CLOSING));
    backToMenu(*session);
    EXPECT_TRUE(quitFromMenu(*session));
}

TEST_F(InfoTest, ChangesFromOutsideAreSeenAtTheNextUse) {
    auto session = start();
    ASSERT_TRUE(insertHeader(*session, {"0", "2", "4000", "4000"}, "o"));
    const std::string good = showInfo(*session, INFO_CLOSING);
    backToMenu(*session);

    // Bytes outside the checksum, and the data after the header, change nothing.
    changeByte(dir_ / "GAME.CPC", 100);
    // The header takes bytes 0 to 127, so 100 is inside it and 500 is in the data. Neither change
    // is undone, and the last comparison with the good screen still holds.
    changeByte(dir_ / "GAME.CPC", 500);
    EXPECT_EQ(showInfo(*session, INFO_CLOSING), good);
    backToMenu(*session);

    // Bytes 0, 5 and 66 are summed, 66 being the last one; 67 and 68 hold the stored sum. Byte 0
    // going from 0 to 1 makes the sum &449 against a stored &448.
    for (const std::size_t offset :
         {std::size_t{0}, std::size_t{5}, std::size_t{66}, std::size_t{67}, std::size_t{68}}) {
        changeByte(dir_ / "GAME.CPC", offset);
        EXPECT_EQ(showInfo(*session, BAD_CHECKSUM), crlf(BAD_CHECKSUM)) << offset;
        // The message waits for a key, with no prompt.
        session->drain(100ms);
        EXPECT_EQ(session->screen(), crlf(BAD_CHECKSUM)) << offset;
        backToMenu(*session);
        // Undone before the next turn, so that each failure comes from one byte alone and two
        // changes cannot cancel out.
        changeByte(dir_ / "GAME.CPC", offset);
    }
    EXPECT_EQ(showInfo(*session, INFO_CLOSING), good);
    backToMenu(*session);
    EXPECT_TRUE(quitFromMenu(*session));
}
