// Lines typed into the CPC and the bytes it holds for them: every word of both token
// tables, the boundary rule, the spaced words, numbers, variables, literal text, and
// the lines the CPC refuses. Each row is a line and its body.
#include "basic/basic_tokeniser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/fault_text.hpp"
#include "basic_fixtures.hpp"

namespace {

// A typed line and its body; unless `listsOtherwise`, the body listed and typed
// again gives the body back.
struct Row {
    std::string_view line;
    std::string_view body;  // hexadecimal
    bool listsOtherwise = false;
};

void expectRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        const BasicBytes body = hexBytes(row.body);
        EXPECT_EQ(tokenisedBody(row.line), hexText(body)) << row.line;
        const std::string listed = listedBody(body);
        if (row.listsOtherwise) {
            EXPECT_NE(tokenisedBody(listed), hexText(body)) << row.line << " listed " << listed;
        } else {
            EXPECT_EQ(tokenisedBody(listed), hexText(body)) << row.line << " listed " << listed;
        }
    }
}

// Every word of the facts' tables, with its bytes; each is typed alone after a line
// number, and lists back alone.
struct Word {
    std::string_view name;
    std::string_view bytes;
};

// clang-format off
const std::vector<Word> STATEMENT_WORDS = {
    {"AFTER", "80"}, {"AUTO", "81"}, {"BORDER", "82"}, {"CALL", "83"}, {"CAT", "84"},
    {"CHAIN", "85"}, {"CLEAR", "86"}, {"CLG", "87"}, {"CLOSEIN", "88"}, {"CLOSEOUT", "89"},
    {"CLS", "8A"}, {"CONT", "8B"}, {"DATA", "8C"}, {"DEF", "8D"}, {"DEFINT", "8E"},
    {"DEFREAL", "8F"}, {"DEFSTR", "90"}, {"DEG", "91"}, {"DELETE", "92"}, {"DIM", "93"},
    {"DRAW", "94"}, {"DRAWR", "95"}, {"EDIT", "96"}, {"ELSE", "01 97"}, {"END", "98"},
    {"ENT", "99"}, {"ENV", "9A"}, {"ERASE", "9B"}, {"ERROR", "9C"}, {"EVERY", "9D"},
    {"FOR", "9E"}, {"GOSUB", "9F"}, {"GOTO", "A0"}, {"IF", "A1"}, {"INK", "A2"},
    {"INPUT", "A3"}, {"KEY", "A4"}, {"LET", "A5"}, {"LINE", "A6"}, {"LIST", "A7"},
    {"LOAD", "A8"}, {"LOCATE", "A9"}, {"MEMORY", "AA"}, {"MERGE", "AB"}, {"MID$", "AC"},
    {"MODE", "AD"}, {"MOVE", "AE"}, {"MOVER", "AF"}, {"NEXT", "B0"}, {"NEW", "B1"},
    {"ON", "B2"}, {"ON BREAK", "B3"}, {"ON ERROR GOTO 0", "B4"}, {"ON SQ", "B5"},
    {"OPENIN", "B6"}, {"OPENOUT", "B7"}, {"ORIGIN", "B8"}, {"OUT", "B9"}, {"PAPER", "BA"},
    {"PEN", "BB"}, {"PLOT", "BC"}, {"PLOTR", "BD"}, {"POKE", "BE"}, {"PRINT", "BF"},
    {"'", "01 C0"}, {"RAD", "C1"}, {"RANDOMIZE", "C2"}, {"READ", "C3"}, {"RELEASE", "C4"},
    {"REM", "C5"}, {"RENUM", "C6"}, {"RESTORE", "C7"}, {"RESUME", "C8"}, {"RETURN", "C9"},
    {"RUN", "CA"}, {"SAVE", "CB"}, {"SOUND", "CC"}, {"SPEED", "CD"}, {"STOP", "CE"},
    {"SYMBOL", "CF"}, {"TAG", "D0"}, {"TAGOFF", "D1"}, {"TROFF", "D2"}, {"TRON", "D3"},
    {"WAIT", "D4"}, {"WEND", "D5"}, {"WHILE", "D6"}, {"WIDTH", "D7"}, {"WINDOW", "D8"},
    {"WRITE", "D9"}, {"ZONE", "DA"}, {"DI", "DB"}, {"EI", "DC"}, {"FILL", "DD"},
    {"GRAPHICS", "DE"}, {"MASK", "DF"}, {"FRAME", "E0"}, {"CURSOR", "E1"}, {"ERL", "E3"},
    {"FN", "E4"}, {"SPC", "E5"}, {"STEP", "E6"}, {"SWAP", "E7"}, {"TAB", "EA"},
    {"THEN", "EB"}, {"TO", "EC"}, {"USING", "ED"}, {">", "EE"}, {"=", "EF"}, {">=", "F0"},
    {"<", "F1"}, {"<>", "F2"}, {"<=", "F3"}, {"+", "F4"}, {"-", "F5"}, {"*", "F6"},
    {"/", "F7"}, {"^", "F8"}, {"\\", "F9"}, {"AND", "FA"}, {"MOD", "FB"}, {"OR", "FC"},
    {"XOR", "FD"}, {"NOT", "FE"},
};

const std::vector<Word> FUNCTION_WORDS = {
    {"ABS", "FF 00"}, {"ASC", "FF 01"}, {"ATN", "FF 02"}, {"CHR$", "FF 03"}, {"CINT", "FF 04"},
    {"COS", "FF 05"}, {"CREAL", "FF 06"}, {"EXP", "FF 07"}, {"FIX", "FF 08"}, {"FRE", "FF 09"},
    {"INKEY", "FF 0A"}, {"INP", "FF 0B"}, {"INT", "FF 0C"}, {"JOY", "FF 0D"}, {"LEN", "FF 0E"},
    {"LOG", "FF 0F"}, {"LOG10", "FF 10"}, {"LOWER$", "FF 11"}, {"PEEK", "FF 12"},
    {"REMAIN", "FF 13"}, {"SGN", "FF 14"}, {"SIN", "FF 15"}, {"SPACE$", "FF 16"},
    {"SQ", "FF 17"}, {"SQR", "FF 18"}, {"STR$", "FF 19"}, {"TAN", "FF 1A"}, {"UNT", "FF 1B"},
    {"UPPER$", "FF 1C"}, {"VAL", "FF 1D"}, {"EOF", "FF 40"}, {"ERR", "FF 41"},
    {"HIMEM", "FF 42"}, {"INKEY$", "FF 43"}, {"PI", "FF 44"}, {"RND", "FF 45"},
    {"TIME", "FF 46"}, {"XPOS", "FF 47"}, {"YPOS", "FF 48"}, {"DERR", "FF 49"},
    {"BIN$", "FF 71"}, {"DEC$", "FF 72"}, {"HEX$", "FF 73"}, {"INSTR", "FF 74"},
    {"LEFT$", "FF 75"}, {"MAX", "FF 76"}, {"MIN", "FF 77"}, {"POS", "FF 78"},
    {"RIGHT$", "FF 79"}, {"ROUND", "FF 7A"}, {"STRING$", "FF 7B"}, {"TEST", "FF 7C"},
    {"TESTR", "FF 7D"}, {"COPYCHR$", "FF 7E"}, {"VPOS", "FF 7F"},
};
// clang-format on

}  // namespace

TEST(BasicTokeniser, EveryWordOfBothTablesIsItsTokenAndListsBack) {
    for (const auto* table : {&STATEMENT_WORDS, &FUNCTION_WORDS}) {
        for (const Word& word : *table) {
            const std::string line = "10 " + std::string(word.name);
            EXPECT_EQ(tokenisedBody(line), hexText(hexBytes(word.bytes))) << line;
            EXPECT_EQ(listedBody(hexBytes(word.bytes)), line) << line;
        }
    }
}

TEST(BasicTokeniser, TheLineOfTheFactsAndItsLayout) {
    EXPECT_EQ(hexText(programOf("10 PRINT \"HELLO\"")),
              "0E 00 0A 00 BF 20 22 48 45 4C 4C 4F 22 00 00 00");
}

TEST(BasicTokeniser, AWordEndingInALetterOrDigitNeedsNoLetterDigitOrDotAfterIt) {
    expectRows({
        // PRINTA, GOTO10 and FORI are names of variables.
        {"10 PRINTA", "0D 00 00 50 52 49 4E 54 C1"},
        {"10 GOTO10", "0D 00 00 47 4F 54 4F 31 B0"},
        {"10 FORI=1", "0D 00 00 46 4F 52 C9 EF 0F"},
        {"10 PRINT.5", "0D 00 00 50 52 49 4E 54 2E B5"},
        // Any other character ends the word.
        {"10 PRINT\"A\"", "BF 22 41 22"},
        {"10 PRINT#8", "BF 23 16"},
        {"10 PRINT-1", "BF F5 0F"},
        {"10 print a", "BF 20 0D 00 00 E1"},
        // A word ending in $ or a symbol may be followed by anything.
        {"10 a$=CHR$(65)", "03 00 00 E1 EF FF 03 28 19 41 29"},
        {"10 a=b>=c", "0D 00 00 E1 EF 0D 00 00 E2 F0 0D 00 00 E3"},
        // The longest word wins where words share a start.
        {"10 a$=INKEY$", "03 00 00 E1 EF FF 43"},
        {"10 a=INKEY(0)", "0D 00 00 E1 EF FF 0A 28 0E 29"},
        {"10 DEFINT a", "8E 20 61"},
        {"10 MOVER 1,2", "AF 20 0F 2C 10"},
        {"10 MOVE 1,2", "AE 20 0F 2C 10"},
        {"10 a=SQR(4)", "0D 00 00 E1 EF FF 18 28 12 29"},
        // FN is a word before the name it calls, itself read as it comes.
        {"10 DEF FNsq(x)=x", "8D 20 E4 FF 17 28 0D 00 00 F8 29 EF 0D 00 00 F8"},
        {"10 PRINT FNf(1)", "BF 20 E4 0D 00 00 E6 28 0F 29"},
        // A name goes on over the words inside it.
        {"10 xPRINT=1", "0D 00 00 78 50 52 49 4E D4 EF 0F"},
    });
}

TEST(BasicTokeniser, SpacedWordsAreOneToken) {
    expectRows({
        {"10 GO TO 10", "A0 20 1E 0A 00"},
        {"10 GO   SUB 10", "9F 20 1E 0A 00"},
        {"10 ON ERROR GO TO 0", "B4"},
        {"10 ON ERROR GOTO 0", "B4"},
        {"10 ON  ERROR  GO  TO  0", "B4"},
        // With another number it is ON, ERROR and GOTO.
        {"10 ON ERROR GOTO 100", "B2 20 9C 20 A0 20 1E 64 00"},
        {"10 ON BREAK GOSUB 10", "B3 20 9F 20 1E 0A 00"},
        {"10 ON SQ(1) GOSUB 10", "B5 28 0F 29 20 9F 20 1E 0A 00"},
        {"10 IF a> =b", "A1 20 0D 00 00 E1 F0 0D 00 00 E2"},
        {"10 IF a=>b", "A1 20 0D 00 00 E1 F0 0D 00 00 E2"},
        {"10 IF a< =b", "A1 20 0D 00 00 E1 F3 0D 00 00 E2"},
        {"10 IF a= <b", "A1 20 0D 00 00 E1 F3 0D 00 00 E2"},
        {"10 IF a<  >b", "A1 20 0D 00 00 E1 F2 0D 00 00 E2"},
        // Two-word statements are two tokens.
        {"10 SPEED WRITE 1", "CD 20 D9 20 0F"},
        {"10 CLEAR INPUT", "86 20 A3"},
        {"10 RESUME NEXT", "C8 20 B0"},
        {"10 LINE INPUT a$", "A6 20 A3 20 03 00 00 E1"},
    });
}

TEST(BasicTokeniser, SeparatorsQuestionMarkAndSpaces) {
    expectRows({
        // LIST writes PRINT, and a space before the name: typed again, that space stays.
        {"10 ?a", "BF 0D 00 00 E1", true},
        {"10 CLS:CLS", "8A 01 8A"},
        // A separator before every ELSE and every '.
        {"10 IF a THEN 10 ELSE 20", "A1 20 0D 00 00 E1 20 EB 20 1E 0A 00 20 01 97 20 1E 14 00"},
        {"10 CLS:ELSE", "8A 01 01 97"},
        {"10 CLS'x", "8A 01 C0 78"},
        // One space after the line number is dropped, the others are kept.
        {"10  CLS", "20 8A"},
        {"10 CLS  ", "8A 20 20"},
        {"   10 CLS", "8A"},
        // A tab outside quotes is a space, as on the CPC.
        {"10 CLS\tCLS", "8A 20 8A"},
        // Other characters are stored as themselves.
        {"10 PRINT#1,@a;", "BF 23 0F 2C 40 0D 00 00 E1 3B"},
    });
}

TEST(BasicTokeniser, LiteralTextIsKeptByteForByte) {
    expectRows({
        {"10 REM GOTO 10:PRINT", "C5 20 47 4F 54 4F 20 31 30 3A 50 52 49 4E 54"},
        {"10 'a:b", "01 C0 61 3A 62"},
        {"10 PRINT \"a:REM\"", "BF 20 22 61 3A 52 45 4D 22"},
        // A string without its closing quote runs to the end of the line.
        {"10 PRINT \"a:CLS", "BF 20 22 61 3A 43 4C 53"},
        // DATA is copied up to the next colon outside quotes.
        {"10 DATA 1,\"a:b\",&FF:CLS", "8C 20 31 2C 22 61 3A 62 22 2C 26 46 46 01 8A"},
        {"10 DATA PRINT", "8C 20 50 52 49 4E 54"},
        {"10 DEFINT a-z:CLS", "8E 20 61 2D 7A 01 8A"},
        {"10 DEFSTR s", "90 20 73"},
        {"10 DEFREAL r", "8F 20 72"},
        // A resident system extension.
        {"10 |DIR", "7C 00 44 49 D2"},
        // Its name in upper case, as the CPC looks it up.
        {"10 |DISC:|a,1", "7C 00 44 49 53 C3 01 7C 00 C1 2C 0F"},
        {"10 |dir.x", "7C 00 44 49 52 2E D8"},
    });
}

TEST(BasicTokeniser, VariablesKeepTheirCaseAndTakeTheirTypeFromTheSuffix) {
    expectRows({
        {"10 a=1", "0D 00 00 E1 EF 0F"},
        {"10 A1=1", "0D 00 00 41 B1 EF 0F"},
        {"10 n%=1", "02 00 00 EE EF 0F"},
        {"10 Name$=\"\"", "03 00 00 4E 61 6D E5 EF 22 22"},
        {"10 x.y!=1", "04 00 00 78 2E F9 EF 0F"},
    });
}

TEST(BasicTokeniser, Integers) {
    expectRows({
        {"10 PRINT 0", "BF 20 0E"},
        {"10 PRINT 9", "BF 20 17"},
        {"10 PRINT 10", "BF 20 19 0A"},
        {"10 PRINT 255", "BF 20 19 FF"},
        {"10 PRINT 256", "BF 20 1A 00 01"},
        {"10 PRINT 32767", "BF 20 1A FF 7F"},
        // Above 32767 a number is a real.
        {"10 PRINT 32768", "BF 20 1F 00 00 00 00 90"},
        {"10 PRINT 65535", "BF 20 1F 00 00 FF 7F 90"},
        {"10 PRINT 65536", "BF 20 1F 00 00 00 00 91"},
        // A minus sign is never part of a number.
        {"10 PRINT -1", "BF 20 F5 0F"},
        // Leading zeros and blanks between digits are lost.
        {"10 PRINT 007", "BF 20 15"},
        {"10 PRINT 1 000", "BF 20 1A E8 03"},
        // An E without a digit after it is a variable.
        // (LIST puts a space between the number and the name, which stays when typed.)
        {"10 PRINT 1E", "BF 20 0F 0D 00 00 C5", true},
        {"10 PRINT 1E+", "BF 20 0F 0D 00 00 C5 F4", true},
    });
}

TEST(BasicTokeniser, HexadecimalAndBinary) {
    expectRows({
        {"10 PRINT &FF", "BF 20 1C FF 00"},
        {"10 PRINT &h1f", "BF 20 1C 1F 00"},
        {"10 PRINT &HFFFF", "BF 20 1C FF FF"},
        {"10 PRINT &0", "BF 20 1C 00 00"},
        {"10 PRINT &X101", "BF 20 1B 05 00"},
        {"10 PRINT &x1111111111111111", "BF 20 1B FF FF"},
        // Blanks before the digits are skipped, not among them.
        {"10 PRINT & ff", "BF 20 1C FF 00"},
        {"10 PRINT &h 1f", "BF 20 1C 1F 00"},
        {"10 PRINT &1 2", "BF 20 1C 01 00 20 10"},
        // Without a digit the & and its letter are characters.
        {"10 PRINT &", "BF 20 26"},
        {"10 PRINT &x", "BF 20 26 78"},
        {"10 PRINT &X2", "BF 20 26 58 10"},
    });
}

TEST(BasicTokeniser, LineNumbersAfterTheirWords) {
    expectRows({
        {"10 GOTO 10", "A0 20 1E 0A 00"},
        {"10 GOSUB 9", "9F 20 1E 09 00"},
        {"10 IF a THEN 65535", "A1 20 0D 00 00 E1 20 EB 20 1E FF FF"},
        {"10 RESTORE 100", "C7 20 1E 64 00"},
        {"10 RUN 10", "CA 20 1E 0A 00"},
        {"10 EDIT 10", "96 20 1E 0A 00"},
        {"10 RESUME 10", "C8 20 1E 0A 00"},
        {"10 IF ERL=100", "A1 20 E3 EF 1E 64 00"},
        // Digits only, ended by a blank; 0 is no line number.
        {"10 GOTO 10 20", "A0 20 1E 0A 00 20 1E 14 00"},
        {"10 GOTO 0", "A0 20 30"},
        {"10 GOTO 1e3", "A0 20 1E 01 00 0D 00 00 65 B3", true},
        // Across every symbol and string, a point too once past the first number.
        {"10 LIST(10)", "A7 28 1E 0A 00 29"},
        {"10 GOSUB%=10", "9F 25 EF 1E 0A 00", true},
        {"10 RUN=(1.5)", "CA EF 28 1E 01 00 2E 1E 05 00 29"},
        {"10 GOTO \"a\"10", "A0 20 22 61 22 1E 0A 00"},
        {"10 LIST &10,20", "A7 20 1C 10 00 2C 1E 14 00"},
        // Across commas and minus signs, up to a colon, a # or another word.
        {"10 ON a GOTO 10,20, 30",
         "B2 20 0D 00 00 E1 20 A0 20 1E 0A 00 2C 1E 14 00 2C 20 1E 1E 00"},
        {"10 LIST 10-20", "A7 20 1E 0A 00 F5 1E 14 00"},
        {"10 DELETE 10-", "92 20 1E 0A 00 F5"},
        {"10 RENUM 100,10,10", "C6 20 1E 64 00 2C 1E 0A 00 2C 1E 0A 00"},
        {"10 AUTO 10:PRINT 10", "81 20 1E 0A 00 01 BF 20 19 0A"},
        {"10 LIST #1,10", "A7 20 23 0F 2C 19 0A"},
        {"10 GOTO 10 ELSE 20", "A0 20 1E 0A 00 20 01 97 20 1E 14 00"},
        // Above 65535 a number there is no line number: its digits are characters.
        {"10 GOTO 65536", "A0 20 36 35 35 33 36"},
    });
}

TEST(BasicTokeniser, OverflowKeepsTheNumbersText) {
    TokenisedLine line;
    BasicNote refusal;
    for (const std::string_view text : {"10 PRINT 1E39", "10 PRINT &10000"}) {
        ASSERT_TRUE(tokeniseLine(text, line, refusal)) << text;
        EXPECT_EQ(std::string(line.body.begin() + 2, line.body.end()), text.substr(9)) << text;
        ASSERT_EQ(line.warnings.size(), 1u) << text;
        EXPECT_EQ(line.warnings[0].column, 10u);
        EXPECT_NE(basicNoteText(line.warnings[0]).find("Overflow"), std::string::npos);
    }
    // Blanks between its digits are kept, a tab as a space.
    EXPECT_EQ(tokenisedBody("10 PRINT 9\t1.7E38"),
              hexText(hexBytes("BF 20 39 20 31 2E 37 45 33 38")));
}

TEST(BasicTokeniser, BytesOutsidePrintableAsciiAreKeptInLiteralsDroppedInDataRefusedElsewhere) {
    struct Case {
        std::string_view line;
        std::string_view body;
        std::string_view warning;  // part of it
    };
    const std::vector<Case> cases = {
        {"10 PRINT \"caf\xC3\xA9\"", "BF 20 22 63 61 66 C3 A9 22", "le CPC l'affiche"},
        {"10 REM \x01x", "C5 20 01 78", "le CPC l'affiche"},
        {"10 'caf\xC3\xA9", "01 C0 63 61 66 C3 A9", "le CPC l'affiche"},
        {"10 DATA caf\xC3\xA9,1", "8C 20 63 61 66 2C 31", "enlevé d'un DATA"},
        {"10 DATA a\x01"
         "b",
         "8C 20 61 20 62", "changé en espace"},
    };
    for (const Case& c : cases) {
        TokenisedLine line;
        BasicNote refusal;
        ASSERT_TRUE(tokeniseLine(c.line, line, refusal))
            << c.line << ": " << basicNoteText(refusal);
        EXPECT_EQ(hexText(line.body), hexText(hexBytes(c.body))) << c.line;
        ASSERT_EQ(line.warnings.size(), 1u) << c.line;
        EXPECT_NE(basicNoteText(line.warnings[0]).find(c.warning), std::string::npos) << c.line;
    }
}

TEST(BasicTokeniser, RefusedLinesSayWhereAndWhy) {
    struct Case {
        std::string line;
        std::size_t column;
        std::string_view reason;  // part of it
    };
    const std::string longest = "10 REM " + std::string(248, 'x');  // 255 characters
    // 60 variables of one letter, 4 bytes each, and 59 separators: 299 bytes of
    // body, the most the CPC takes; a space more is one too many.
    std::string longestBody = "10 a";
    for (int i = 0; i < 59; ++i) longestBody += ":a";
    const std::string tooLong = longestBody + " ";
    const std::vector<Case> cases = {
        {"PRINT", 1, "Direct command found"},
        {"  CLS", 3, "Direct command found"},
        {"0 CLS", 1, "1 à 65535"},
        {"65536 CLS", 1, "1 à 65535"},
        {longest + "x", 256, "plus de 255"},
        {"10 PRINT caf\xC3\xA9", 13, "octet &C3 hors de l'ASCII"},
        {"10 PRINT \x1B[2J", 10, "octet &1B"},
        {"10 PRINT \x7F", 10, "octet &7F"},
        {std::string("10 PRINT \"\0\"", 12), 11, "octet &00"},
        // A point in the line number after the word: the CPC says Line too long.
        {"10 GOTO 1.5", 9, "un point après GOTO"},
        {"10 RUN .5", 8, "un point après RUN"},
        {"10 IF a THEN 1 ELSE 2.5", 21, "un point après ELSE"},
        {"10 ON a GOSUB 10.", 15, "un point après GOSUB"},
        {tooLong, 1, "Line too long"},
    };
    for (const Case& c : cases) {
        TokenisedLine line;
        BasicNote refusal;
        EXPECT_FALSE(tokeniseLine(c.line, line, refusal)) << c.line;
        EXPECT_EQ(refusal.column, c.column) << c.line;
        EXPECT_NE(basicNoteText(refusal).find(c.reason), std::string::npos)
            << c.line << ": " << basicNoteText(refusal);
    }
    TokenisedLine line;
    BasicNote refusal;
    EXPECT_TRUE(tokeniseLine(longest, line, refusal)) << basicNoteText(refusal);
    ASSERT_TRUE(tokeniseLine(longestBody, line, refusal)) << basicNoteText(refusal);
    EXPECT_EQ(line.body.size(), 299u);
}

TEST(BasicTokeniser, ALineNumberIsItsDigitsOnlyAndAloneHasAnEmptyBody) {
    struct Case {
        std::string_view line;
        std::uint32_t number;
        std::string_view body;
    };
    const std::vector<Case> cases = {
        {"10 1", 10, "0F"},
        {"10 65535", 10, "1F 00 00 FF 7F 90"},
        {"01026 CLS", 1026, "8A"},
        {"1 000 ", 1, "0E 20"},
        {"10", 10, ""},
        {"10 ", 10, ""},
    };
    for (const Case& c : cases) {
        TokenisedLine line;
        BasicNote refusal;
        ASSERT_TRUE(tokeniseLine(c.line, line, refusal))
            << c.line << ": " << basicNoteText(refusal);
        EXPECT_EQ(line.number, c.number) << c.line;
        EXPECT_EQ(hexText(line.body), hexText(hexBytes(c.body))) << c.line;
    }
}

TEST(BasicTokeniser, WhatTheCpcStoresButCannotRunIsStoredWithAWarning) {
    TokenisedLine line;
    BasicNote refusal;
    ASSERT_TRUE(tokeniseLine("10 | a:|", line, refusal)) << basicNoteText(refusal);
    EXPECT_EQ(hexText(line.body), "7C 80 20 0D 00 00 E1 01 7C 80");
    ASSERT_EQ(line.warnings.size(), 1u);
    EXPECT_EQ(line.warnings[0].column, 4u);
    EXPECT_NE(basicNoteText(line.warnings[0]).find("fails when it runs"), std::string::npos);
    EXPECT_EQ(listedBody(line.body), "10 | a:|");
}

TEST(BasicTokeniser, NumbersAfterANameAndAfterTheOthers) {
    expectRows({
        // After a name, digits and dots are characters up to a symbol or a word.
        {"10 a 1", "0D 00 00 E1 20 31"},
        {"10 a 1.5:PRINT 1", "0D 00 00 E1 20 31 2E 35 01 BF 20 0F"},
        {"10 a 1e3", "0D 00 00 E1 20 31 0D 00 00 65 B3"},
        {"10 a+1", "0D 00 00 E1 F4 0F"},
        // Blanks inside a number are skipped, around its point and exponent too, but
        // not among the exponent's digits.
        {"10 PRINT 1 .5", "BF 20 1F 00 00 00 40 81"},
        {"10 PRINT 1 E 3", "BF 20 1F 00 00 00 7A 8A", true},
        {"10 PRINT 1e5 7", "BF 20 1F 00 00 50 43 91 20 15", true},
        // After a number too large, a number is read again.
        {"10 PRINT 1e39 5", "BF 20 31 65 33 39 20 13"},
        // A multi-word word takes the letter test as a whole: the name ON.
        {"10 ON SQR(a)", "0D 00 00 4F CE 20 FF 18 28 0D 00 00 E1 29"},
    });
}

TEST(BasicTokeniser, BasicOneZeroStoresTheSevenWordsAsNamesAndDoesNotFoldEqualsLess) {
    struct Case {
        std::string_view line;
        std::string_view body11;
        std::string_view body10;
    };
    const std::vector<Case> cases = {
        {"10 FRAME", "E0", "0D 00 00 46 52 41 4D C5"},
        {"10 a$=COPYCHR$(#0)", "03 00 00 E1 EF FF 7E 28 23 0E 29",
         "03 00 00 E1 EF 03 00 00 43 4F 50 59 43 48 D2 28 23 0E 29"},
        {"10 GRAPHICS PEN 1", "DE 20 BB 20 0F", "0D 00 00 47 52 41 50 48 49 43 D3 20 BB 20 0F"},
        {"10 IF a=<b", "A1 20 0D 00 00 E1 F3 0D 00 00 E2", "A1 20 0D 00 00 E1 EF F1 0D 00 00 E2"},
        {"10 IF a=>b", "A1 20 0D 00 00 E1 F0 0D 00 00 E2", "A1 20 0D 00 00 E1 F0 0D 00 00 E2"},
        {"10 PRINT DEC$(1,\"#\")", "BF 20 FF 72 28 0F 2C 22 23 22 29",
         "BF 20 FF 72 28 0F 2C 22 23 22 29"},
    };
    for (const Case& c : cases) {
        for (const auto version : {BasicVersion::Basic11, BasicVersion::Basic10}) {
            TokenisedLine line;
            BasicNote refusal;
            ASSERT_TRUE(tokeniseLine(c.line, line, refusal, version)) << c.line;
            EXPECT_EQ(hexText(line.body),
                      hexText(hexBytes(version == BasicVersion::Basic11 ? c.body11 : c.body10)))
                << c.line;
        }
    }
}
