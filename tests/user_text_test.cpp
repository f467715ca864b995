// The code below app/ tells what went wrong as a value, never in words: its files
// hold no text for the user, whose words are app/'s alone. A string literal of
// words (two words or more, or a byte past ASCII) in their code is such a text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readSource(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    return whole.str();
}

// The source `text` without its comments, its string literals kept.
std::string codeOf(const std::string& text) {
    std::string code;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, 2, "//") == 0) {
            at = text.find('\n', at);
            if (at == std::string::npos) break;
        } else if (text.compare(at, 2, "/*") == 0) {
            at = text.find("*/", at);
            if (at == std::string::npos) break;
            at += 2;
        } else if (text[at] == '"' || text[at] == '\'') {
            const char quote = text[at];
            const std::size_t start = at++;
            while (at < text.size() && text[at] != quote) at += text[at] == '\\' ? 2u : 1u;
            code += text.substr(start, ++at - start);
        } else {
            code += text[at++];
        }
    }
    return code;
}

// The string literals of `code` that read as words for a person.
std::vector<std::string> userTexts(const std::string& code) {
    static const std::regex literal("\"((?:[^\"\\\\\\n]|\\\\.)*)\"");
    static const std::regex words("[a-z]{2,} +[A-Za-z]+|[A-Za-z]+ +[a-z]{2,}|[\\x80-\\xFF]");
    std::vector<std::string> found;
    for (auto match = std::sregex_iterator(code.begin(), code.end(), literal);
         match != std::sregex_iterator(); ++match) {
        const std::string text = (*match)[1];
        // #include "..." names a file.
        const std::size_t lineStart = code.rfind('\n', static_cast<std::size_t>(match->position()));
        const std::string before =
            code.substr(lineStart + 1, static_cast<std::size_t>(match->position()) - lineStart - 1);
        if (before.find("#include") != std::string::npos) continue;
        if (std::regex_search(text, words)) found.push_back(text);
    }
    return found;
}

}  // namespace

TEST(UserText, TheCodeBelowAppHoldsNone) {
    const fs::path source = GORBEL_SOURCE_DIR;
    // The folders, and the files, that tell their faults as values.
    const std::vector<fs::path> places = {
        "system", "disc", "tape", "basic", "header/amsdos_header.hpp", "header/amsdos_header.cpp"};
    std::size_t files = 0;
    for (const fs::path& place : places) {
        std::vector<fs::path> found;
        if (fs::is_directory(source / place)) {
            for (const auto& entry : fs::directory_iterator(source / place)) {
                found.push_back(entry.path());
            }
        } else {
            found.push_back(source / place);
        }
        for (const fs::path& file : found) {
            if (file.extension() != ".cpp" && file.extension() != ".hpp") continue;
            ++files;
            const std::string name = file.lexically_relative(source).generic_string();
            const std::vector<std::string> texts = userTexts(codeOf(readSource(file)));
            for (const std::string& text : texts) ADD_FAILURE() << name << ": \"" << text << "\"";
        }
    }
    EXPECT_GT(files, 40u);
}

// The check finds the texts it is for, and passes over what is none.
TEST(UserText, TheCheckTellsWordsFromNames) {
    const std::string code =
        "#include \"system/replace_file.hpp\"\n"
        "// \"a comment of words\"\n"
        "const char* a = \"écriture impossible/cannot write\";\n"
        "const char* b = \"not a file\";\n"
        "const char* c = \".gorbel-%06x.tmp\";\n"
        "const char* d = \"/proc/self/fd\";\n"
        "const char e = '\"';\n"
        "const char* f = \"say \\\"no more\\\"\";\n"
        "const char* g = \"ON ERROR GOTO 0\";\n";
    EXPECT_EQ(userTexts(codeOf(code)),
              (std::vector<std::string>{"écriture impossible/cannot write", "not a file",
                                        "say \\\"no more\\\""}));
}
