// Names cannot drive the terminal: a file name or a header's name bytes holding
// escape sequences, line ends or C1 controls reach the output with each control
// shown as '?', in the menu, the information screen, the start-up messages,
// --info's lines and the messages on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

namespace {

struct NameCase {
    const char* what;
    std::string name;   // at most 8 bytes: the header's name field holds it whole
    std::string shown;  // as the terminal must get it
};

const std::vector<NameCase> HOSTILE_NAMES = {
    {"a window title", "\x1b]0;T\x07", "?]0;T?"},
    {"a clear of the screen", "\x1b[2J", "?[2J"},
    {"hidden text", "\x1b[8m", "?[8m"},
    {"a forged second line", "A\nB", "A?B"},
    {"a return and an erase to the line's end", "\r\x1b[K", "??[K"},
    {"a C1 CSI byte",
     "\x9b"
     "2J",
     "?2J"},
    {"a C1 CSI written as UTF-8",
     "\xc2\x9b"
     "2J",
     "?2J"},
    {"DEL and backspace", "\x7f\x08", "??"},
    {"UTF-8 letters pass", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
};

// The bytes of `output` that could drive a terminal, the window clears aside:
// every control byte but tab, return and line feed, DEL, and any byte 0x80-0x9F
// (the program's own texts hold none).
std::string controlBytesIn(std::string output) {
    for (std::size_t at = output.find(CLEAR); at != std::string::npos; at = output.find(CLEAR)) {
        output.erase(at, CLEAR.size());
    }
    std::string found;
    for (const char character : output) {
        const auto byte = static_cast<unsigned char>(character);
        const bool allowed = byte == '\t' || byte == '\r' || byte == '\n';
        if ((byte < 0x20 && !allowed) || (byte >= 0x7F && byte <= 0x9F)) found.push_back(character);
    }
    return found;
}

}  // namespace

TEST(Names, HostileNamesInTheMenuAndTheInformationScreen) {
    for (const NameCase& hostile : HOSTILE_NAMES) {
        TempDir dir;
        writeFile(dir / (hostile.name + ".BIN"), patternBytes(1000));
        PtySession session(dir.path(), {hostile.name + ".BIN", hostile.name + ".CPC"});
        ASSERT_TRUE(reachMenu(session)) << hostile.what;
        EXPECT_EQ(session.screen(),
                  crlf(menuFor(hostile.shown + ".BIN", 1000, hostile.shown + ".CPC", 0)))
            << hostile.what;
        ASSERT_TRUE(insertHeader(session, {"0", "2", "4000", "4000"}, "o")) << hostile.what;
        const std::string padding(8 - hostile.name.size(), ' ');
        const std::string info = showInfo(session, INFO_CLOSING);
        EXPECT_NE(info.find(crlf("\nNom : " + hostile.shown + padding + "CPC  \n")),
                  std::string::npos)
            << hostile.what << ": " << testing::PrintToString(info);
        ASSERT_TRUE(session.pressKey("x")) << hostile.what;
        EXPECT_TRUE(quitFromMenu(session)) << hostile.what;
        EXPECT_EQ(controlBytesIn(session.output()), "") << hostile.what;
    }
}

TEST(Names, HostileNamesInMessagesAndScriptedOutput) {
    for (const NameCase& hostile : HOSTILE_NAMES) {
        TempDir dir;
        const PlainRun missing = runWithoutTerminal(dir.path(), {hostile.name + ".BIN"});
        EXPECT_EQ(missing.status, 1) << hostile.what;
        EXPECT_EQ(missing.output, hostile.shown + ".BIN : non trouvé. Désolé.\n") << hostile.what;

        writeFile(dir / (hostile.name + ".BIN"), patternBytes(100));
        const std::string cpcName = hostile.name + ".CPC";
        ASSERT_EQ(runScripted(dir.path(), {"--load=4000", hostile.name + ".BIN", cpcName}).status,
                  0)
            << hostile.what;
        const ScriptedRun info = runScripted(dir.path(), {"--info", cpcName, "NOTHERE" + cpcName});
        EXPECT_EQ(info.status, 1) << hostile.what;
        const std::string padding(8 - hostile.name.size(), ' ');
        EXPECT_EQ(info.out.substr(0, info.out.find("Type")),
                  "==> " + hostile.shown + ".CPC <==\nUser  0 \nNom : " + hostile.shown + padding +
                      "CPC  \n")
            << hostile.what;
        EXPECT_NE(info.out.find("\n\n==> NOTHERE" + hostile.shown + ".CPC <==\n"),
                  std::string::npos)
            << hostile.what;
        // The header that --load made holds the C0 controls and DEL of the name: a
        // warning says so.
        const bool control =
            std::any_of(hostile.name.begin(), hostile.name.end(), [](char character) {
                const auto byte = static_cast<unsigned char>(character);
                return byte < 0x20 || byte == 0x7F;
            });
        const std::string warning = control ? "gorbel: " + hostile.shown +
                                                  ".CPC : attention, caractère de contrôle dans le "
                                                  "nom/warning: control character in the name\n"
                                            : std::string();
        EXPECT_EQ(info.err,
                  warning + "gorbel: NOTHERE" + hostile.shown +
                      ".CPC : lecture impossible/cannot read (No such file or directory)\n")
            << hostile.what;
        EXPECT_EQ(controlBytesIn(info.out + info.err + missing.output), "") << hostile.what;
    }
}
