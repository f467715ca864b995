// Programs listed as LIST shows them: the spacing rules, every kind of number and
// variable, the separators that are not shown, and the programs that cannot be
// listed, each refused with its line and byte. Then round trips: the listing of a
// tokenised line tokenises back to the same bytes.
#include "basic/basic_lister.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/fault_text.hpp"
#include "basic/basic_tokeniser.hpp"
#include "basic_fixtures.hpp"

namespace {

struct Row {
    std::string_view body;  // hexadecimal
    std::string_view listed;
};

void expectListed(const std::vector<Row>& rows) {
    for (const Row& row : rows) EXPECT_EQ(listedBody(hexBytes(row.body)), row.listed) << row.body;
}

}  // namespace

TEST(BasicLister, ASpaceGoesBetweenWordsNamesAndNumbersThatWouldRunTogether) {
    expectListed({
        // A word ending in a letter, then a name, a number or a word.
        {"BF 0D 00 00 E1", "10 PRINT a"},
        {"BF 0F", "10 PRINT 1"},
        {"8A 8A", "10 CLS CLS"},
        // A name or a number, then a name, a number or a word.
        {"0D 00 00 E1 FA 0D 00 00 E2", "10 a AND b"},
        {"0F EB", "10 1 THEN"},
        // No space after a type suffix.
        {"03 00 00 E1 FA 0F", "10 a$AND 1"},
        {"02 00 00 E1 EB 1E 0A 00", "10 a%THEN 10"},
        // A space in the body is shown as stored, and no second one is added.
        {"BF 20 0D 00 00 E1", "10 PRINT a"},
        {"BF 20 20 0F", "10 PRINT  1"},
        // No space after a word ending in a symbol, nor around a symbol.
        {"FF 03 28 19 41 29", "10 CHR$(65)"},
        {"0D 00 00 E1 EF 0D 00 00 E2 F4 0F", "10 a=b+1"},
        {"BF 22 61 22", "10 PRINT\"a\""},
        // FN and the name of its function are one word.
        {"E4 0D 00 00 E6", "10 FNf"},
        {"E4 FF 17 28 0D 00 00 F8 29", "10 FNSQ(x)"},
        // The separator is shown as a colon, but before ELSE and '.
        {"8A 01 8A", "10 CLS:CLS"},
        {"0F 01 97 0F", "10 1 ELSE 1"},
        {"0D 00 00 E1 01 97 0F", "10 aELSE 1"},
        // A word or a number is spaced from $ % ! . after it, a line number is not.
        {"CA 24", "10 RUN $"},
        {"BF 2E", "10 PRINT ."},
        {"E4 0F 25", "10 FN1 %"},
        {"A0 1E 0A 00 2E", "10 GOTO 10."},
        {"8C 21", "10 DATA !"},
        {"C5 21", "10 REM!"},
        // A | without a name.
        {"7C 80 20 0F", "10 | 1"},
        {"8A 20 01 C0 20 78", "10 CLS ' x"},
        {"8A 01 01 97", "10 CLS:ELSE"},
        // Literal text is as stored, keywords and colons included.
        {"C5 20 3A 50 52 49 4E 54", "10 REM :PRINT"},
        {"BF 22 61 3A 62", "10 PRINT\"a:b"},
        {"7C 00 44 49 D2 2C 0F", "10 |DIR,1"},
        // The items of DATA are text up to the next separator, whatever they hold.
        {"8C 20 7C 31 2C 22 3A 22 01 8A", "10 DATA |1,\":\":CLS"},
        {"8C 61 01 8A", "10 DATAa:CLS"},
    });
}

TEST(BasicLister, NumbersOfEveryKind) {
    expectListed({
        {"0E", "10 0"},
        {"17", "10 9"},
        {"18", "10 10"},
        {"19 FF", "10 255"},
        {"1A 00 01", "10 256"},
        {"1A FF 7F", "10 32767"},
        {"1A FF FF", "10 -1"},
        {"1B 05 00", "10 &X101"},
        {"1B 00 00", "10 &X0"},
        {"1C 1F 00", "10 &1F"},
        {"1C FF FF", "10 &FFFF"},
        {"1E FF FF", "10 65535"},
        {"1F 00 00 80 2D 86", "10 43.375"},
    });
}

TEST(BasicLister, VariablesShowTheirSuffixAndCase) {
    expectListed({
        {"02 00 00 EE", "10 n%"},
        {"03 00 00 4E 61 6D E5", "10 Name$"},
        {"04 00 00 78 2E F9", "10 x.y!"},
        {"0B 00 00 E1", "10 a"},
        {"0C 12 34 E1", "10 a"},
    });
}

TEST(BasicLister, ALineAddressListsAsTheNumberOfItsLine) {
    // Line 10 at &0170, 9 bytes long, line 20 at &0179; a pointer holds the address of the byte
    // before the line.
    const BasicBytes program =
        programFromLines({{10, hexBytes("A0 1D 78 01")}, {20, hexBytes("8A")}});
    std::string text;
    ListFault fault;
    ASSERT_TRUE(listProgram(program, text, fault)) << listFaultReason(fault);
    EXPECT_EQ(text, "10 GOTO 20\n20 CLS\n");
    EXPECT_EQ(listedBody(hexBytes("A0 1D 00 40")).substr(0, 8), "refused:");
}

TEST(BasicLister, ProgramsThatCannotBeListedSayWhichLineAndByte) {
    struct Case {
        BasicBytes program;
        std::string_view reason;  // part of it
    };
    const std::vector<Case> cases = {
        {programFromLines({{10, hexBytes("8A E2")}}), "ligne/line 10, octet/byte 5 : &E2"},
        {programFromLines({{10, hexBytes("E8")}}), "octet/byte 4 : &E8"},
        {programFromLines({{10, hexBytes("E9")}}), "&E9 : pas un mot"},
        {programFromLines({{10, hexBytes("FF 20")}}), "&FF &20 : pas une fonction"},
        {programFromLines({{10, hexBytes("FF")}}), "finit au milieu"},
        {programFromLines({{10, hexBytes("05")}}), "&05 : pas un mot"},
        {programFromLines({{10, hexBytes("7F")}}), "&7F : pas un mot"},
        {programFromLines({{10, hexBytes("1A 01")}}), "finit au milieu"},
        {programFromLines({{10, hexBytes("1F 00 00 00 00")}}), "finit au milieu"},
        {programFromLines({{10, hexBytes("0D 00 00 41")}}), "au milieu d'un nom"},
        {programFromLines({{10, hexBytes("0D 00 00 A0")}}), "&A0 dans un nom"},
        {programFromLines({{10, hexBytes("7C 00")}}), "finit au milieu"},
        {programFromLines({{10, hexBytes("22 61 0A 62")}}), "&0A ne peut pas"},
        {programFromLines({{10, hexBytes("C5 00")}}), "&00 ne peut pas"},
        {programFromLines({{20, hexBytes("8A")}, {0, hexBytes("8A")}}), "numérotée 0"},
        {hexBytes("06 00 0A 00 8A 00"), "octet/byte 6 : le programme finit sans"},
        {hexBytes(""), "finit sans sa marque"},
        {hexBytes("09 00 0A 00 8A 00 00 00"), "longueur de ligne 9"},
        {hexBytes("06 00 0A 00 8A 8A 00 00"), "longueur de ligne 6"},
        {hexBytes("04 00 0A 00 00 00"), "longueur de ligne 4"},
    };
    for (const Case& c : cases) {
        std::string text = "untouched";
        ListFault fault;
        EXPECT_FALSE(listProgram(c.program, text, fault)) << hexText(c.program);
        const std::string reason = listFaultReason(fault);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << hexText(c.program) << ": " << reason;
        EXPECT_EQ(text, "untouched");
    }
}

TEST(BasicLister, BasicOneZeroRefusesALineWithAWordItLacksNamingTheLineAndTheWord) {
    struct Case {
        std::string_view body;
        std::string_view word;
    };
    const std::vector<Case> cases = {
        {"DD", "FILL"},
        {"DE", "GRAPHICS"},
        {"BF 20 DF", "MASK"},
        {"E0", "FRAME"},
        {"E1", "CURSOR"},
        {"FF 49", "DERR"},
        {"BF FF 7E 28 23 0E 29", "COPYCHR$"},
    };
    for (const Case& c : cases) {
        const BasicBytes program = programFromLines({{10, hexBytes("8A")}, {20, hexBytes(c.body)}});
        std::string text;
        ListFault fault;
        EXPECT_TRUE(listProgram(program, text, fault)) << c.body << ": " << listFaultReason(fault);
        EXPECT_FALSE(listProgram(program, text, fault, BasicVersion::Basic10)) << c.body;
        const std::string reason = listFaultReason(fault);
        EXPECT_NE(reason.find("ligne/line 20"), std::string::npos) << reason;
        EXPECT_NE(reason.find(std::string(c.word) + ": a BASIC 1.1 word"), std::string::npos)
            << reason;
    }
    // In 1.0, a remark hides the byte after a | outside quotes; `REM !` is spaced.
    const BasicBytes remarks = programFromLines({{10, hexBytes("C5 20 7C 64 3A 6C")},
                                                 {20, hexBytes("C5 22 7C 64")},
                                                 {30, hexBytes("C5 21")}});
    std::string text;
    ListFault fault;
    ASSERT_TRUE(listProgram(remarks, text, fault, BasicVersion::Basic10)) << listFaultReason(fault);
    EXPECT_EQ(text, "10 REM |:l\n20 REM\"|d\n30 REM !\n");
    ASSERT_TRUE(listProgram(remarks, text, fault)) << listFaultReason(fault);
    EXPECT_EQ(text, "10 REM |d:l\n20 REM\"|d\n30 REM!\n");
}

TEST(BasicLister, WhatFollowsTheEndMarkIsNotRead) {
    BasicBytes program = programFromLines({{10, hexBytes("8A")}});
    program.insert(program.end(), {0x1A, 0x1A, 0xE2});
    std::string text;
    ListFault fault;
    ASSERT_TRUE(listProgram(program, text, fault)) << listFaultReason(fault);
    EXPECT_EQ(text, "10 CLS\n");
    ASSERT_TRUE(listProgram(hexBytes("00 00"), text, fault));
    EXPECT_EQ(text, "");
}

// Every line here has no real: listed and typed again it gives the same bytes.
TEST(BasicLister, AListedLineTokenisesBackToTheSameBytes) {
    for (const std::string_view line : {
             "10 PRINT a",
             "10 IF a> =b THEN 10 ELSE 20",
             "10 GO TO 10:GO SUB 20:ON ERROR GO TO 0",
             "10 ON x GOTO 10,20,30:LIST 10-20",
             "10 a=&FF+&HFFFF+&X101-1",
             "10 PRINT 0;9;10;255;256;32767",
             "10 DATA 1,\"a:b\",3:REM x:PRINT",
             "10 ' a comment:PRINT",
             "10 DEF FNsq(x)=x*x:PRINT FNsq(2)",
             "10 |DIR,\"*.BAS\":|DISC",
             "10 MODE 1:INK 0,0:BORDER 0:MEMORY &3FFF",
             "10 LOAD\"CODE.BIN\",&4000:CALL &4000",
             "10 Name$=\"x\":n%=1:r!=2:PRINT Name$;n%;r!",
             "10 PRINT \"unterminated:CLS",
             "10 ? CHR$(65);TAB(5);INKEY$;SPC(2)",
             "10 IF ERL=100 THEN RESUME NEXT",
             "10 GOTO 65536",
             "10 SPEED WRITE 1:SYMBOL AFTER 256",
         }) {
        TokenisedLine first;
        BasicNote refusal;
        ASSERT_TRUE(tokeniseLine(line, first, refusal)) << line << ": " << basicNoteText(refusal);
        const std::string listed = listedBody(first.body);
        EXPECT_EQ(tokenisedBody(listed), hexText(first.body)) << line << " listed " << listed;
    }
}
