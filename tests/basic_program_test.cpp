// Whole texts made programs as the CPC makes them from an ASCII file: line ends,
// blank lines, lines met twice or out of order, refusals with the text's line and
// the BASIC line; the file SAVE writes of a program; the program held in a file.
#include "basic/basic_program.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "basic/basic_lister.hpp"
#include "basic_fixtures.hpp"
#include "header/amsdos_header.hpp"

namespace {

// Read in binary so that the line ends reach the test unchanged. A file that cannot be opened
// gives an empty text, which the caller asserts against.
std::string loaderText() {
    std::ifstream in(GORBEL_SOURCE_DIR "/samples/loader.bas", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(BasicProgram, TheLoaderIsTheBytesTheCpcHoldsAndListsBackAsTyped) {
    const std::string text = loaderText();
    ASSERT_FALSE(text.empty());
    const BasicBytes program = programOf(text);
    // Three links are checked: typed text to known bytes, bytes to the same text, and that listing
    // to the same bytes again. The first one ties the other two to a fixed reference, since a
    // tokeniser and a lister with matching errors would still agree with each other.
    EXPECT_EQ(hexText(program), hexText(LOADER_PROGRAM));
    std::string listing;
    ListFault fault;
    ASSERT_TRUE(listProgram(program, listing, fault)) << listFaultReason(fault);
    EXPECT_EQ(listing, text);
    EXPECT_EQ(hexText(programOf(listing)), hexText(program));
}

TEST(BasicProgram, LineEndsBlankLinesAndAByteOrderMarkMakeNoDifference) {
    const BasicBytes expected = programOf("10 CLS\n20 END\n");
    ASSERT_FALSE(expected.empty());
    // The byte order mark is a literal of its own because a hexadecimal escape takes every
    // hexadecimal digit after it: the 10 of the line number would be read as part of \xBF.
    for (const std::string_view text : {
             "10 CLS\r\n20 END\r\n",
             "10 CLS\n20 END",
             "10 CLS\r\n20 END",
             "\xEF\xBB\xBF"
             "10 CLS\n20 END\n",
             "\n10 CLS\n   \n\t\n\r\n20 END\n\n",
             // A text off a CPC disc, padded with its end of text.
             "10 CLS\r\n20 END\r\n\x1A\x1A\x1A",
         }) {
        EXPECT_EQ(hexText(programOf(text)), hexText(expected)) << text;
    }
    // A text without lines is accepted and makes a program of the end mark alone, unlike a
    // refusal, which programOf returns as no bytes at all.
    EXPECT_EQ(hexText(programOf("")), "00 00");
    EXPECT_EQ(hexText(programOf("\n \n")), "00 00");
}

TEST(BasicProgram, LinesAreSortedAndTheLaterOfTwoIsKeptEachWithAWarning) {
    std::vector<std::string> warnings;
    const BasicBytes program =
        programOf("20 END\n10 CLS\n20 STOP\n30 CLS\n30\n", nullptr, &warnings);
    EXPECT_EQ(hexText(program), hexText(programFromLines({{10, {0x8A}}, {20, {0xCE}}})));
    // Asserted, not expected, because the entries are indexed below. The fourth text line gives no
    // warning: 30 comes after 20 and is new at that point.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0],
              "2 (ligne/line 10) : ligne 10 après la ligne 20 : elle est rangée à "
              "sa place/line 10 after line 20: it is put in its place");
    EXPECT_EQ(warnings[1],
              "3 (ligne/line 20) : ligne 20 déjà donnée ligne 1 du texte : celle-ci "
              "la remplace/line 20 already given at line 1 of the text: this one "
              "replaces it");
    EXPECT_EQ(warnings[2],
              "5 (ligne/line 30) : ligne sans instruction : le CPC efface la ligne "
              "30/line without a statement: the CPC deletes line 30");
}

TEST(BasicProgram, ARefusalNamesTheTextLineAndTheBasicLine) {
    struct Case {
        std::string_view text;
        std::string_view refusal;  // its start
    };
    // Positions are text line and column, both from 1. The blank line counts, hence 3:1, and the
    // nine characters of "20 PRINT " put the faulty byte at column 10. The byte order mark does
    // not count: C3 is at 13, after the twelve characters of "10 PRINT caf". The BASIC line is
    // named only once a valid number has been read.
    const std::vector<Case> cases = {
        {"10 CLS\n\nPRINT\n", "3:1 : ligne sans numéro"},
        {"10 CLS\n20 PRINT \x01\n", "2:10 (ligne/line 20) : octet &01"},
        {"10 CLS\r\n0 CLS\r\n", "2:1 : numéro de ligne hors"},
        {"\xEF\xBB\xBF"
         "10 PRINT caf\xC3\xA9",
         "1:13 (ligne/line 10) : octet &C3"},
    };
    for (const Case& c : cases) {
        std::string refusal;
        EXPECT_TRUE(programOf(c.text, &refusal).empty()) << c.text;
        EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << c.text;
    }
}

TEST(BasicProgram, AProgramOfMoreThan42KbIsRefused) {
    // 171 lines of 251 bytes, one of 85 and the end mark: 43008 bytes, the most.
    std::string text;
    for (int line = 1; line <= 171; ++line) {
        text += std::to_string(10000 + line) + " REM " + std::string(244, 'x') + "\n";
    }
    // 80 bytes of body and 5 around them make 85: 42921 + 85 + 2 for the end mark = 43008. The
    // number 20000 is above 10171, so the lines are in order already.
    const std::string last = "20000 REM " + std::string(78, 'x');
    std::string refusal;
    EXPECT_EQ(programOf(text + last, &refusal).size(), BASIC_MAX_PROGRAM) << refusal;
    // One more letter is one more byte, which fixes the limit from both sides.
    EXPECT_TRUE(programOf(text + last + "x", &refusal).empty());
    EXPECT_EQ(
        refusal,
        "172 (ligne/line 20000) : programme de 43009 octets, 43008 au plus dans la mémoire du "
        "CPC/program of 43009 bytes, at most 43008 in the CPC's memory");
}

TEST(BasicProgram, TheSavedFileIsTheHeaderOfSaveThenTheProgram) {
    const BasicBytes file = savedBasicFile(LOADER_PROGRAM, "LOADER  .BAS");
    ASSERT_EQ(file.size(), HEADER_SIZE + LOADER_PROGRAM.size());
    const std::optional<AmsdosHeader> found = leadingHeader(file);
    ASSERT_TRUE(found);
    const AmsdosHeader& header = *found;
    const AmsdosHeaderFields fields = decodeHeader(header);
    EXPECT_EQ(fields.fileType, 0u);
    EXPECT_EQ(fields.loadAddress, 0x0170u);
    EXPECT_EQ(fields.execAddress, 0u);
    // The length counts the end mark.
    EXPECT_EQ(fields.logicalLength, LOADER_PROGRAM.size());
    EXPECT_EQ(headerRealLength(header), LOADER_PROGRAM.size());
    // The name as AMSDOS writes it, padded with spaces.
    EXPECT_EQ(std::string(file.begin() + 1, file.begin() + 12), "LOADER  BAS");
    EXPECT_TRUE(std::equal(LOADER_PROGRAM.begin(), LOADER_PROGRAM.end(), file.begin() + 128));
}

TEST(BasicProgram, TheProgramOfAFileWithOrWithoutItsHeader) {
    const BasicBytes saved = savedBasicFile(LOADER_PROGRAM, "LOADER.BAS");
    // A span owns nothing, so the vectors it may look into are kept as named variables for as long
    // as it is read.
    std::span<const std::uint8_t> program;
    ProgramFault fault;
    ASSERT_TRUE(programOfFile(saved, program, fault)) << programFaultReason(fault);
    EXPECT_EQ(BasicBytes(program.begin(), program.end()), LOADER_PROGRAM);
    // A copy off a CPC disc is padded past the length its header gives.
    BasicBytes padded = saved;
    // The size must come from the header here, or the 100 bytes of padding would be counted as
    // program.
    padded.resize(saved.size() + 100, 0x1A);
    ASSERT_TRUE(programOfFile(padded, program, fault)) << programFaultReason(fault);
    EXPECT_EQ(program.size(), LOADER_PROGRAM.size());
    // Without a header the bytes are taken as the program itself.
    ASSERT_TRUE(programOfFile(LOADER_PROGRAM, program, fault)) << programFaultReason(fault);
    EXPECT_EQ(program.size(), LOADER_PROGRAM.size());

    struct Case {
        std::uint8_t type;
        std::string_view reason;  // part of it
    };
    for (const Case& c : {Case{1, "protégé (type 1)"}, Case{2, "fichier de type 2"},
                          Case{0x16, "fichier de type 22"}}) {
        // Only the header is replaced, with the same address, name and length, so the type is what
        // causes the refusal. The reason gives it in decimal: 0x16 is 22.
        BasicBytes file = saved;
        AmsdosHeader header{};
        buildHeader(header, 0, c.type, 0x170, 0, "LOADER.BAS",
                    static_cast<std::uint32_t>(LOADER_PROGRAM.size()));
        std::copy(header.begin(), header.end(), file.begin());
        EXPECT_FALSE(programOfFile(file, program, fault)) << c.type;
        const std::string reason = programFaultReason(fault);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    const std::string listing = "10 CLS\r\n";
    EXPECT_FALSE(programOfFile(BasicBytes(listing.begin(), listing.end()), program, fault));
    EXPECT_NE(programFaultReason(fault).find("un texte, pas un programme"), std::string::npos)
        << programFaultReason(fault);
    // A program whose first line is 49 bytes long starts with 0x31, a digit.
    const BasicBytes longLine = programFromLines({{10, BasicBytes(44, 0x8A)}});
    ASSERT_EQ(longLine[0], '1');
    EXPECT_TRUE(programOfFile(longLine, program, fault)) << programFaultReason(fault);
    // The header still gives the full length, one byte more than what is left after it.
    const BasicBytes cut(saved.begin(), saved.end() - 1);
    EXPECT_FALSE(programOfFile(cut, program, fault));
    EXPECT_NE(programFaultReason(fault).find("plus court"), std::string::npos)
        << programFaultReason(fault);
}
