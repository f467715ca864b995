/*
 * Maps CPC BASIC words to their byte codes and back. Two tables hold the words by position, so
 * going from code to word is plain indexing. The way back uses one list, built from both tables
 * and the spaced spellings and sorted by first character, from which a caller gets the slice for
 * the character it is reading. The remaining functions answer questions about a code or a spelling
 * from fixed sets, and share no changing state.
 */
#include "basic/basic_tokens.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// clang-format off
constexpr std::array<std::string_view, 127> STATEMENTS = {
    // 0x80
    "AFTER", "AUTO", "BORDER", "CALL", "CAT", "CHAIN", "CLEAR", "CLG",
    "CLOSEIN", "CLOSEOUT", "CLS", "CONT", "DATA", "DEF", "DEFINT", "DEFREAL",
    // 0x90
    "DEFSTR", "DEG", "DELETE", "DIM", "DRAW", "DRAWR", "EDIT", "ELSE",
    "END", "ENT", "ENV", "ERASE", "ERROR", "EVERY", "FOR", "GOSUB",
    // 0xA0
    "GOTO", "IF", "INK", "INPUT", "KEY", "LET", "LINE", "LIST",
    "LOAD", "LOCATE", "MEMORY", "MERGE", "MID$", "MODE", "MOVE", "MOVER",
    // 0xB0
    "NEXT", "NEW", "ON", "ON BREAK", "ON ERROR GOTO 0", "ON SQ", "OPENIN", "OPENOUT",
    "ORIGIN", "OUT", "PAPER", "PEN", "PLOT", "PLOTR", "POKE", "PRINT",
    // 0xC0
    "'", "RAD", "RANDOMIZE", "READ", "RELEASE", "REM", "RENUM", "RESTORE",
    "RESUME", "RETURN", "RUN", "SAVE", "SOUND", "SPEED", "STOP", "SYMBOL",
    // 0xD0
    "TAG", "TAGOFF", "TROFF", "TRON", "WAIT", "WEND", "WHILE", "WIDTH",
    "WINDOW", "WRITE", "ZONE", "DI", "EI", "FILL", "GRAPHICS", "MASK",
    // 0xE0
    "FRAME", "CURSOR", "", "ERL", "FN", "SPC", "STEP", "SWAP",
    "", "", "TAB", "THEN", "TO", "USING", ">", "=",
    // 0xF0
    ">=", "<", "<>", "<=", "+", "-", "*", "/",
    "^", "\\", "AND", "MOD", "OR", "XOR", "NOT",
};

// The index is the byte that follows 0xFF, so the empty entries must stay: dropping one would
// shift the code of each word after it. EOF, for example, has to sit at index 0x40.
constexpr std::array<std::string_view, 128> FUNCTIONS = {
    // 0x00
    "ABS", "ASC", "ATN", "CHR$", "CINT", "COS", "CREAL", "EXP",
    "FIX", "FRE", "INKEY", "INP", "INT", "JOY", "LEN", "LOG",
    // 0x10
    "LOG10", "LOWER$", "PEEK", "REMAIN", "SGN", "SIN", "SPACE$", "SQ",
    "SQR", "STR$", "TAN", "UNT", "UPPER$", "VAL", "", "",
    // 0x20 - 0x3F
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    // 0x40
    "EOF", "ERR", "HIMEM", "INKEY$", "PI", "RND", "TIME", "XPOS",
    "YPOS", "DERR", "", "", "", "", "", "",
    // 0x50 - 0x6F
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    // 0x70
    "", "BIN$", "DEC$", "HEX$", "INSTR", "LEFT$", "MAX", "MIN",
    "POS", "RIGHT$", "ROUND", "STRING$", "TEST", "TESTR", "COPYCHR$", "VPOS",
};
// clang-format on

// The spellings that differ from the listed names: the spaced words, `?`, and the
// comparisons typed the other way round.
constexpr std::array<KeywordSpelling, 9> OTHER_SPELLINGS = {{
    {"GO TO", 0xA0, false},
    {"GO SUB", 0x9F, false},
    {"ON ERROR GO TO 0", 0xB4, false},
    {"?", 0xBF, false},
    {"> =", 0xF0, false},
    {"= >", 0xF0, false},
    {"< =", 0xF3, false},
    {"= <", 0xF3, false},
    {"< >", 0xF2, false},
}};

// Compares first characters alone, so words sharing one count as equal and form a group. Neither
// pattern may be empty.
bool startsBefore(const KeywordSpelling& first, const KeywordSpelling& second) {
    return first.pattern[0] < second.pattern[0];
}

// Every spelling, by its first character.
std::vector<KeywordSpelling> allSpellings() {
    std::vector<KeywordSpelling> spellings(OTHER_SPELLINGS.begin(), OTHER_SPELLINGS.end());
    for (std::size_t index = 0; index < STATEMENTS.size(); ++index) {
        // The position gives the token: FILL at index 0x5D becomes 0xDD. Gaps are skipped because
        // startsBefore reads the first character of each pattern.
        const auto code = static_cast<std::uint8_t>(0x80 + index);
        // GOTO, GOSUB and ON ERROR GOTO 0 are spelt above, with their spaces.
        if (STATEMENTS[index].empty() || code == 0xA0 || code == 0x9F || code == 0xB4) continue;
        spellings.push_back({STATEMENTS[index], code, false});
    }
    for (std::size_t index = 0; index < FUNCTIONS.size(); ++index) {
        if (!FUNCTIONS[index].empty()) {
            spellings.push_back({FUNCTIONS[index], static_cast<std::uint8_t>(index), true});
        }
    }
    // Being stable, the sort keeps the order of insertion within a group, which is not by length:
    // `>` yields `> =`, `>`, `>=`.
    std::stable_sort(spellings.begin(), spellings.end(), startsBefore);
    return spellings;
}

}  // namespace

std::string_view statementName(std::uint8_t token) {
    // 0xFF would index one past the last entry, NOT at 0xFE.
    if (token < 0x80 || token == FUNCTION_PREFIX) return {};
    return STATEMENTS[token - 0x80u];
}

std::string_view functionName(std::uint8_t code) {
    return code < FUNCTIONS.size() ? FUNCTIONS[code] : std::string_view{};
}

// The list is built on the first call and never changed afterwards, so the returned span stays
// valid between calls. A character that starts no word gives an empty span.
std::span<const KeywordSpelling> keywordSpellings(char first) {
    static const std::vector<KeywordSpelling> spellings = allSpellings();
    const KeywordSpelling key{std::string_view(&first, 1), 0, false};
    // The search must use the comparison that sorted the list.
    const auto [from, to] = std::equal_range(spellings.begin(), spellings.end(), key, startsBefore);
    return {from, to};
}

// `function` selects the code space: 0x49 is DERR only after the prefix.
bool onlyInBasic11(std::uint8_t code, bool function) {
    if (function) return code == 0x49 || code == 0x7E;  // DERR, COPYCHR$
    return code >= 0xDD && code <= 0xE1;                // FILL, GRAPHICS, MASK, FRAME, CURSOR
}

bool spelledIn(const KeywordSpelling& spelling, BasicVersion version) {
    // `= <` is tested by its pattern because it shares code 0xF3 with `<=` and `< =`, which 1.0
    // does accept.
    return version == BasicVersion::Basic11 ||
           (!onlyInBasic11(spelling.code, spelling.function) && spelling.pattern != "= <");
}

bool readsANamedFile(std::uint8_t token) {
    switch (token) {
        case 0xA8:  // LOAD
        // RUN is also in takesLineNumbers, since either a name or a line number can follow it.
        case 0xCA:  // RUN
        case 0x85:  // CHAIN
        case 0xAB:  // MERGE
        case 0xB6:  // OPENIN
            return true;
        default:
            return false;
    }
}

bool takesLineNumbers(std::uint8_t token) {
    switch (token) {
        case TOKEN_GOTO:
        case TOKEN_GOSUB:
        case TOKEN_THEN:
        case TOKEN_ELSE:
        case TOKEN_RESTORE:
        case TOKEN_RUN:
        case TOKEN_LIST:
        case TOKEN_DELETE:
        case TOKEN_EDIT:
        case TOKEN_RENUM:
        case TOKEN_AUTO:
        case TOKEN_RESUME:
        // ERL is no jump, but in `ERL=100` the 100 is a line number too.
        case TOKEN_ERL:
            return true;
        default:
            return false;
    }
}

// Looks at the last character only: LOG10 gives true, CHR$ and `>=` false. The test for an empty
// name must come first, as back() needs a character.
bool endsAlphanumeric(std::string_view name) {
    if (name.empty()) return false;
    const char last = name.back();
    return (last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z') ||
           (last >= '0' && last <= '9');
}
