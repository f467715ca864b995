// CP/M name patterns: which stored names each matches, and which texts are none.
#include "disc/amsdos_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/fault_text.hpp"

namespace {

// The 11 bytes of a stored name, written as in a directory entry ("GAME    BIN").
AmsdosName stored(const std::string& bytes) {
    AmsdosName name{};
    EXPECT_EQ(bytes.size(), name.size()) << bytes;
    std::copy(bytes.begin(), bytes.end(), name.begin());
    return name;
}

struct MatchCase {
    std::string pattern;
    std::string name;  // 8 + 3 bytes as stored
    bool matches;
};

}  // namespace

TEST(AmsdosName, PatternsMatchTheNameAndTheExtensionApart) {
    const std::vector<MatchCase> cases = {
        {"*", "GAME    BIN", true},
        {"*", "README     ", true},  // `*` alone is `*.*`, not CP/M's blank extension
        {"*.*", "README     ", true},
        {"*.BIN", "GAME    BIN", true},
        {"*.BIN", "GAME    BAS", false},
        {"*.", "README     ", true},
        {"*.", "GAME    BIN", false},
        {"GAME*", "GAMES      ", true},
        {"GAME*", "GAME    BIN", false},  // no dot: an empty extension
        {"G*.B*", "GAME    BIN", true},
        {"GAME?.BIN", "GAME    BIN", true},  // `?` matches the padding too, as in CP/M
        {"GAME?.BIN", "GAMES   BIN", true},
        {"GAME?.BIN", "GAMEST  BIN", false},
        {"?.?", "A       B  ", true},
        {"?.?", "AB      B  ", false},
        {"????????.???", "ABCDEFGHIJK", true},
        // A lower-case pattern reaches names stored either way; an upper-case one
        // reaches upper case only, as a name does.
        {"low*.*", "low     bin", true},
        {"low*.*", "LOWER   BIN", true},
        {"LOW*.*", "low     bin", false},
        {"*.bin", "low     bin", true},
        {"L?W.BIN", "lOW     BIN", false},
        // Escapes are bytes, never wildcards, and are not upper-cased.
        {"MY\\x20*.BIN", "MY GAME BIN", true},
        {"MY*.BIN", "MY GAME BIN", true},
        {"A\\x3F.*", "A?      BIN", true},
        {"A\\x3F.*", "AB      BIN", false},
        {"\\x61*.*", "A       BIN", false},
        {"BA\\\\*.*", "BA\\CK   BIN", true},
    };
    for (const MatchCase& c : cases) {
        NamePattern pattern;
        NameFault fault;
        ASSERT_TRUE(readNamePattern(c.pattern, pattern, fault))
            << c.pattern << ": " << nameFaultReason(fault);
        EXPECT_EQ(matchesPattern(pattern, stored(c.name)), c.matches)
            << c.pattern << " against \"" << c.name << "\"";
    }
}

TEST(AmsdosName, TextsThatAreNoPatternAreRefusedWithTheReason) {
    struct RefusedCase {
        std::string text;
        std::string reason;
    };
    const std::vector<RefusedCase> cases = {
        {".*", "nom vide/empty name"},
        {"G*ME.BIN", "nothing after * in the name or the extension"},
        {"*.B*N", "nothing after * in the name or the extension"},
        {"ABCDEFGHI*", "name longer than 8 characters"},
        {"*.BINS", "extension longer than 3 characters"},
        {"A.B.*", "more than one dot"},
        {"A\\q*", "\\ without \\\\ or \\xNN"},
        {"A\\x4*", "\\ without \\\\ or \\xNN"},
    };
    for (const RefusedCase& c : cases) {
        NamePattern pattern;
        const NamePattern before = pattern;
        NameFault fault;
        EXPECT_FALSE(readNamePattern(c.text, pattern, fault)) << c.text;
        const std::string reason = nameFaultReason(fault);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
        EXPECT_EQ(pattern.asWritten.bytes, before.asWritten.bytes) << c.text;
    }
}

TEST(AmsdosName, OnlyAnUnescapedQuestionMarkOrStarIsAWildcard) {
    EXPECT_TRUE(holdsWildcard("*"));
    EXPECT_TRUE(holdsWildcard("GAME.?AS"));
    EXPECT_TRUE(holdsWildcard("\\x20*"));
    EXPECT_FALSE(holdsWildcard("GAME.BIN"));
    EXPECT_FALSE(holdsWildcard("A\\x3F.BIN"));
    EXPECT_FALSE(holdsWildcard("BA\\\\CK.BIN"));
}

// A name is shown with its padding dropped and its odd bytes escaped, up to every byte
// escaped; the text it is shown by, and that text only, is the one it is shown as.
TEST(AmsdosName, IsShownAsTheTextItIsShownBy) {
    const struct {
        std::string name;  // 8 + 3 bytes as stored
        std::string shown;
    } cases[] = {
        {"GAME    BIN", "GAME.BIN"},
        {"README     ", "README"},
        {"        BAS", ".BAS"},
        {"           ", ""},
        {"A.B\\    C D", "A\\x2EB\\\\.C\\x20D"},
        {std::string(11, '\0'), "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00.\\x00\\x00\\x00"},
        {std::string(11, '\xE5'), "\\xE5\\xE5\\xE5\\xE5\\xE5\\xE5\\xE5\\xE5.\\xE5\\xE5\\xE5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const AmsdosName name = stored(c.name);
        EXPECT_EQ(amsdosNameText(name), c.shown);
        EXPECT_TRUE(isShownAs(name, c.shown));
        EXPECT_FALSE(isShownAs(name, c.shown + "X"));
        if (!c.shown.empty()) {
            EXPECT_FALSE(isShownAs(name, c.shown.substr(1)));
        }
    }
}
