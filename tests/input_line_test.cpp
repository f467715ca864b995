// The words of an input line: blanks, NUL, and the bounds that keep a word's value.
#include "console/input_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/hex_parse.hpp"

namespace {

// Every word of `bytes` read as one line.
std::vector<std::string> wordsOf(const std::string& bytes) {
    // Bytes go in one at a time, and endLine must follow the last one: it closes a word that no
    // blank has ended, as in the case with no line end.
    InputLine line;
    for (const char byte : bytes) line.add(byte);
    line.endLine();
    std::vector<std::string> words;
    while (line.hasWord()) words.push_back(line.takeWord());
    return words;
}

using Words = std::vector<std::string>;

struct WordsCase {
    const char* what;
    // A std::string with an explicit length, since a plain literal would be cut at its first NUL.
    std::string bytes;
    Words words;
};

// Eight hexadecimal digits fill the 32 bits; the cases below expect 0 for a word with any
// non-digit.
std::int32_t valueOf(std::string word) { return parseHex(word); }

}  // namespace

TEST(InputLine, WordsBetweenBlanks) {
    // After a NUL the rest of the word is dropped up to the next blank, so "12\0x 34" gives 12 and
    // 34. The literal "\0" "4000" is split because \040 would be read as one octal escape, a
    // space.
    const std::vector<WordsCase> cases = {
        {"one word and its line end", "4000\n", {"4000"}},
        {"blanks of every kind", " \t12\v34\f\r56 \n", {"12", "34", "56"}},
        {"an empty line", "\n", {}},
        {"no line end", "FA0", {"FA0"}},
        {"a NUL ends the word's text",
         std::string("4000\0"
                     "99\n",
                     8),
         {"4000"}},
        {"the word after a NUL's word", std::string("12\0x 34\n", 8), {"12", "34"}},
        {"a NUL first: an empty word",
         std::string("\0"
                     "4000 5\n",
                     8),
         {"", "5"}},
        {"a blank after the NUL ends the word", std::string("1\0\t2", 4), {"1", "2"}},
    };
    for (const WordsCase& line : cases) {
        EXPECT_EQ(wordsOf(line.bytes), line.words) << line.what;
    }
}

TEST(InputLine, AWordOfAnyLengthKeepsItsHexadecimalValue) {
    // Longer than three times the bound, so the word overflows what is kept several times over.
    // The eight digits added last are the ones that decide the value.
    std::string digits;
    while (digits.size() < 3 * MAX_WORD_SIZE + 5) digits += "0123456789abcdef";
    digits += "12345678";
    struct Case {
        const char* what;
        std::string word;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {"digits only: the last eight count", digits, 0x12345678},
        {"a non-digit far ahead gives 0", "G" + digits, 0},
        {"a non-digit in the middle gives 0",
         digits.substr(0, MAX_WORD_SIZE) + "x" + digits.substr(MAX_WORD_SIZE), 0},
        {"a non-digit in the kept end gives 0", digits + "z", 0},
        {"just at the bound", std::string(MAX_WORD_SIZE - 1, '0') + "1", 1},
    };
    for (const Case& word : cases) {
        // The second word shows that an overlong first word neither swallows nor damages what
        // follows it.
        const Words words = wordsOf(word.word + " 77\n");
        // Fatal on failure, because both words are indexed below.
        ASSERT_EQ(words.size(), 2u) << word.what;
        // Which characters are kept is left open; only the bound and the resulting value are
        // checked.
        EXPECT_LE(words[0].size(), MAX_WORD_SIZE) << word.what;
        EXPECT_EQ(valueOf(words[0]), word.value) << word.what;
        EXPECT_EQ(words[1], "77") << word.what;
    }
}

TEST(InputLine, WordsAfterTheFirstAreKeptOnlyUpToTheLineBound) {
    std::string bytes = "FIRST";
    for (std::size_t index = 0; index < MAX_LINE_SIZE; ++index) bytes += " 1";
    const Words words = wordsOf(bytes + "\n");
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front(), "FIRST");
    EXPECT_LE(words.size(), 1 + MAX_LINE_SIZE);
    // A digit and its blank take two bytes, so MAX_LINE_SIZE bytes hold half as many words, and
    // FIRST adds one more.
    EXPECT_GT(words.size(), MAX_LINE_SIZE / 2);
}

TEST(InputLine, ClearDropsWhatIsLeft) {
    InputLine line;
    for (const char byte : std::string("12 34\n")) line.add(byte);
    line.endLine();
    EXPECT_EQ(line.takeWord(), "12");
    line.clear();
    EXPECT_FALSE(line.hasWord());
    // Taking from an empty line gives an empty string. A word that starts with a NUL is empty too,
    // so only hasWord tells the two apart.
    EXPECT_EQ(line.takeWord(), "");
}
