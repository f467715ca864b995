// One rule for "has a header", the CPC's own, asked by every job: for each file of
// the table, --info, --strip, --load, --disc --put with --disc --info and --cat=tsv,
// --tape --put with --tape --cat=tsv, and the menu's choice 2 give the answer of the
// table's column; a file put without one is warned of unless it is a text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/text_format.hpp"
#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

const std::string DATA = patternBytes(16);

// A header for DATA made byte by byte, as an assembler writes one: `name` from byte
// 1 on, whatever its length, binary at &4000, and its checksum.
std::string handMadeHeader(const std::string& name) {
    std::string header(128, '\0');
    header.replace(1, name.size(), name);
    header[18] = 2;
    header[22] = 0x40;  // load &4000
    header[24] = static_cast<char>(DATA.size());
    header[27] = 0x40;  // exec &4000
    header[64] = static_cast<char>(DATA.size());
    unsigned sum = 0;
    for (std::size_t offset = 0; offset < 67; ++offset) {
        sum += static_cast<unsigned char>(header[offset]);
    }
    header[67] = static_cast<char>(sum & 0xFF);
    header[68] = static_cast<char>(sum >> 8);
    return header;
}

enum class Verdict {
    None,    // no header: the sum does not hold, or bytes 0 to 68 are not all there
    Header,  // bytes 67-68 hold the sum of bytes 0-66
    Blank,   // the rule holds on bytes 0 to 68 at zero: a header nobody wrote
};

struct FileCase {
    const char* name;  // the PC file, and its name on the disc and the tape
    std::string bytes;
    Verdict verdict;
    const char* oddity;  // the warning of what is odd about the header, or ""
};

constexpr const char* NOT_8_3 =
    "attention, nom qui n'est pas un nom 8.3 (octets 1 à 15)/warning: name that is not an 8.3 name "
    "(bytes 1 to 15)";
constexpr const char* ALL_ZERO =
    "Octets 0 à 68 tous nuls : un header que nul n'a écrit/Bytes 0 to 68 all zero: a header "
    "nobody wrote\n";
constexpr const char* NO_HEADER_ON_DISC =
    "attention, binaire sans header, que RUN\" ne lance pas ; --load=ADR lui en donne un/warning: "
    "binary without a header, which RUN\" cannot start; --load=ADR gives it one";
constexpr const char* NO_HEADER_ON_TAPE =
    "attention, binaire sans header : fichier ASCII (type &16) en &0 sur la cassette ; "
    "--load=ADR lui en donne un/warning: binary without a header: an ASCII file (type &16) at &0 "
    "on the tape; --load=ADR gives it one";
constexpr const char* READ_AS_HEADER =
    "attention, octets 0 à 68 nuls, que le CPC lit comme un header/warning: bytes 0 to 68 zero, "
    "which the CPC reads as a header";

std::vector<FileCase> fileCases() {
    std::string badSum = builtHeader(0, 2, 0x4000, 0x4000, "BADSUM.BIN", 16) + DATA;
    badSum[67] = static_cast<char>(badSum[67] ^ 1);
    return {
        {"PATH.BIN", handMadeHeader("build/TEST.BIN") + DATA, Verdict::Header, NOT_8_3},
        {"FLAT.BIN", handMadeHeader("TEST.BIN") + DATA, Verdict::Header, NOT_8_3},
        {"OWN.BIN", builtHeader(0, 2, 0x4000, 0x4000, "OWN.BIN", 16) + DATA, Verdict::Header, ""},
        {"ZEROS.BIN", std::string(200, '\0'), Verdict::Blank, ""},
        {"BADSUM.BIN", badSum, Verdict::None, ""},
        {"ZEROS68.BIN", std::string(68, '\0'), Verdict::None, ""},
        {"ZEROS69.BIN", std::string(69, '\0'), Verdict::Blank, ""},
    };
}

class HeaderRuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const FileCase& file : fileCases()) writeFile(dir_ / file.name, file.bytes);
    }

    ScriptedRun run(const std::vector<std::string>& arguments) {
        return runScripted(dir_.path(), arguments);
    }

    TempDir dir_;
};

}  // namespace

TEST_F(HeaderRuleTest, InfoAndStripOnPcFiles) {
    for (const FileCase& file : fileCases()) {
        SCOPED_TRACE(file.name);
        const std::string odd =
            *file.oddity ? "gorbel: " + std::string(file.name) + " : " + file.oddity + "\n" : "";
        const ScriptedRun info = run({"--info", file.name});
        const ScriptedRun strip = run({"--strip", file.name, "OUT.BIN"});
        switch (file.verdict) {
            case Verdict::Header:
                EXPECT_EQ(info.status, 0) << info.err;
                EXPECT_NE(info.out.find("Taille : &10 (16) octets\nAdresse d'execution : &4000\n"
                                        "Adresse d'implantation :&4000\n"),
                          std::string::npos)
                    << info.out;
                EXPECT_EQ(info.out.find("Octets 0"), std::string::npos);
                EXPECT_EQ(info.err, odd);
                EXPECT_EQ(strip.status, 0) << strip.err;
                EXPECT_EQ(readFile(dir_ / "OUT.BIN"), DATA);
                break;
            case Verdict::Blank:
                EXPECT_EQ(info.status, 0) << info.err;
                EXPECT_TRUE(info.out.ends_with(ALL_ZERO)) << info.out;
                EXPECT_NE(info.out.find("Taille : &0 (0) octets\n"), std::string::npos);
                // The header gives a length of 0: --strip writes what the CPC reads.
                EXPECT_EQ(strip.status, 0) << strip.err;
                EXPECT_EQ(readFile(dir_ / "OUT.BIN"), "");
                break;
            case Verdict::None:
                EXPECT_EQ(info.status, 3);
                EXPECT_EQ(info.out, "");
                EXPECT_EQ(strip.status, 3);
                EXPECT_FALSE(fs::exists(dir_ / "OUT.BIN"));
                break;
        }
        fs::remove(dir_ / "OUT.BIN");
    }
    // Below 69 bytes the rule cannot be asked; at 69 the sum decides.
    EXPECT_EQ(run({"--info", "ZEROS68.BIN"}).err,
              "gorbel: ZEROS68.BIN : trop court pour un header Amsdos/too short for an AMSDOS "
              "header\n");
    EXPECT_EQ(
        run({"--info", "BADSUM.BIN"}).err,
        "gorbel: BADSUM.BIN : Pas de header Amsdos ou header corrompu : checksum incorrect.\n");
}

TEST_F(HeaderRuleTest, LoadRefusesASecondHeaderOnly) {
    for (const FileCase& file : fileCases()) {
        SCOPED_TRACE(file.name);
        const ScriptedRun load = run({"--load=4000", file.name, "OUT.CPC"});
        if (file.verdict == Verdict::Header) {
            EXPECT_EQ(load.status, 3);
            EXPECT_EQ(load.err, "gorbel: " + std::string(file.name) +
                                    " : a déjà un header Amsdos/already has an AMSDOS header "
                                    "(--force)\n");
            EXPECT_FALSE(fs::exists(dir_ / "OUT.CPC"));
            ASSERT_EQ(run({"--load=4000", "--force", file.name, "OUT.CPC"}).status, 0);
        } else {
            // Zeros up to byte 68 too: a header in front of them makes no second one.
            EXPECT_EQ(load.status, 0) << load.err;
        }
        EXPECT_EQ(readFile(dir_ / "OUT.CPC"), cpcFileOf("OUT.CPC", file.bytes));
        fs::remove(dir_ / "OUT.CPC");
    }
}

TEST_F(HeaderRuleTest, DiscPutInfoAndCatAgree) {
    for (const FileCase& file : fileCases()) {
        SCOPED_TRACE(file.name);
        const ScriptedRun put = run({"--disc=rule.dsk", "--put", file.name});
        EXPECT_EQ(put.status, 0) << put.err;
        const std::string name = file.name;
        const std::string warning = file.verdict == Verdict::Blank  ? READ_AS_HEADER
                                    : file.verdict == Verdict::None ? NO_HEADER_ON_DISC
                                                                    : file.oddity;
        EXPECT_EQ(put.err, warning.empty() ? "" : "gorbel: " + name + " : " + warning + "\n");

        const ScriptedRun info = run({"--disc=rule.dsk", "--info", name});
        EXPECT_EQ(info.status, file.verdict == Verdict::None ? 3 : 0) << info.err;
        if (file.verdict == Verdict::Blank) {
            EXPECT_TRUE(info.out.ends_with(ALL_ZERO)) << info.out;
        }
        const std::string odd =
            *file.oddity ? "gorbel: rule.dsk : " + name + " : " + file.oddity + "\n" : "";
        if (file.verdict == Verdict::Header) {
            EXPECT_EQ(info.err, odd);
        }

        const ScriptedRun cat = run({"--disc=rule.dsk", "--cat=tsv"});
        const std::string columns = file.verdict == Verdict::Header  ? "\t4000\t4000\t16\t2\n"
                                    : file.verdict == Verdict::Blank ? "\t0000\t0000\t0\t0\n"
                                                                     : "\t\t\t\t\n";
        EXPECT_NE(cat.out.find("0\t" + name + "\t1024\t-" + columns), std::string::npos) << cat.out;

        // --get gives back every byte put, the blank header's records too.
        ASSERT_EQ(run({"--disc=rule.dsk", "--get", name, "BACK.BIN"}).status, 0);
        const std::string back = readFile(dir_ / "BACK.BIN");
        if (file.verdict == Verdict::None) {
            EXPECT_EQ(back, file.bytes + std::string(128 - file.bytes.size() % 128, '\x1a'));
        } else if (file.verdict == Verdict::Blank) {
            EXPECT_EQ(back.substr(0, file.bytes.size()), file.bytes);
        } else {
            EXPECT_EQ(back, file.bytes);
        }
        fs::remove(dir_ / "BACK.BIN");
    }
}

TEST_F(HeaderRuleTest, TapePutTakesTheHeadersFields) {
    for (const FileCase& file : fileCases()) {
        SCOPED_TRACE(file.name);
        fs::remove(dir_ / "rule.cdt");
        const ScriptedRun put = run({"--tape=rule.cdt", "--put", file.name});
        ASSERT_EQ(put.status, 0) << put.err;
        // Zeros are no text: without a header that holds, the file is warned of.
        const std::string warning =
            file.verdict == Verdict::Header ? file.oddity : NO_HEADER_ON_TAPE;
        EXPECT_EQ(put.err, warning.empty()
                               ? ""
                               : "gorbel: " + std::string(file.name) + " : " + warning + "\n");
        const ScriptedRun cat = run({"--tape=rule.cdt", "--cat=tsv"});
        // A blank header's fields would leave every byte off the tape: it goes whole,
        // as a file with no header does.
        const std::string fields = file.verdict == Verdict::Header
                                       ? "\t4000\t4000\t16\t"
                                       : formatText("\t0000\t0000\t%zu\t", file.bytes.size());
        EXPECT_NE(cat.out.find(fields), std::string::npos) << cat.out;
        EXPECT_NE(cat.out.find(file.verdict == Verdict::Header ? "\tok\t2\n" : "\tok\t22\n"),
                  std::string::npos)
            << cat.out;
    }
}

// A file put without a header goes on a disc as a text, and on a tape as an ASCII
// file at &0: a binary is warned of, naming the way to give it a header; a text, as
// the CPC's ASCII files are, is not.
TEST_F(HeaderRuleTest, APutWithoutAHeaderIsWarnedOfUnlessItIsAText) {
    const std::string sample = readFile(fs::path(GORBEL_SOURCE_DIR) / "samples/HELLO.BIN");
    struct Headerless {
        const char* name;
        std::string bytes;
        bool text;
    };
    const std::vector<Headerless> files = {
        {"HELLO.BIN", sample, false},
        {"CRLF.TXT", "10 PRINT \"HI\"\r\n20 GOTO 10\r\n", true},
        {"TABS.TXT", "name\tscore\nAMY\t100\n", true},
        {"END1A.TXT", "level data\r\n\x1a", true},
        // As a disc keeps it: the last record padded with &1A.
        {"PADDED.TXT", "level\r\n" + std::string(121, '\x1a'), true},
        {"LATIN.TXT", "caf\xc3\xa9 cr\xe8me\n", true},
        {"AFTER1A.BIN", "text\x1a\x01\x02", false},
        {"NUL.BIN", std::string("ab\0cd", 5), false},
        {"FORMFEED.BIN", "page\fnext", false},
        {"ESCAPE.BIN", "\x1b[2J", false},
    };
    for (const Headerless& file : files) {
        SCOPED_TRACE(file.name);
        writeFile(dir_ / file.name, file.bytes);
        const std::string disc = run({"--disc=text.dsk", "--put", file.name}).err;
        const std::string tape = run({"--tape=text.cdt", "--put", file.name}).err;
        const std::string start = "gorbel: " + std::string(file.name) + " : ";
        EXPECT_EQ(disc, file.text ? "" : start + NO_HEADER_ON_DISC + "\n");
        EXPECT_EQ(tape, file.text ? "" : start + NO_HEADER_ON_TAPE + "\n");
    }
    // Given a header by --load, or one already, the sample is silent.
    EXPECT_EQ(run({"--disc=text.dsk", "--load=4000", "HELLO.BIN"}).err, "");
    EXPECT_EQ(run({"--tape=text.cdt", "--load=4000", "HELLO.BIN"}).err, "");
    EXPECT_EQ(run({"--disc=text.dsk", "--put", "OWN.BIN"}).err, "");
    // A group of its own warns of its files alone; the call goes on, status 0.
    const ScriptedRun grouped =
        run({"--disc=text.dsk", "--load=4000", "HELLO.BIN", "--put", "NUL.BIN", "CRLF.TXT"});
    EXPECT_EQ(grouped.status, 0);
    EXPECT_EQ(grouped.err, "gorbel: NUL.BIN : " + std::string(NO_HEADER_ON_DISC) + "\n");
}

// The menu reads back the file it wrote; each file of the table takes its place from
// outside. Those shorter than the 128 bytes that choice 2 reads are left out: the
// buffer keeps the bytes past their end.
TEST_F(HeaderRuleTest, TheMenuShowsWhatTheRuleTakes) {
    writeFile(dir_ / "GAME.BIN", DATA);
    PtySession session(dir_.path(), {"GAME.BIN", "GAME.CPC"});
    ASSERT_TRUE(reachMenu(session));
    ASSERT_TRUE(insertHeader(session, {"0", "2", "4000", "4000"}, "o"));
    for (const FileCase& file : fileCases()) {
        if (file.bytes.size() < 128) continue;
        SCOPED_TRACE(file.name);
        writeFile(dir_ / "GAME.CPC", file.bytes);
        const std::string shown =
            showInfo(session, file.verdict == Verdict::None ? BAD_CHECKSUM : INFO_CLOSING);
        if (file.verdict == Verdict::None) {
            EXPECT_EQ(shown, crlf(BAD_CHECKSUM));
        } else {
            EXPECT_NE(shown.find("Adresse d'implantation :&" +
                                 std::string(file.verdict == Verdict::Header ? "4000" : "0")),
                      std::string::npos)
                << shown;
        }
        session.mark();
        ASSERT_TRUE(session.pressKey("x"));
        ASSERT_TRUE(reachMenu(session));
    }
    EXPECT_TRUE(quitFromMenu(session));
}
