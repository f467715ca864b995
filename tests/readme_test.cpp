// The README held to the program as it stands: its examples run as a reader runs
// them, its session at the menu screen for screen, its Makefile run with make
// against the program under test, found on the PATH as an installed gorbel would
// be: the CPC file, the disc, the tape and its sound.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "basic_fixtures.hpp"
#include "console/text_format.hpp"
#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "firmware_loader.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"
#include "pty_session.hpp"
#include "tape/cpc_tape.hpp"
#include "tape_fixtures.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

std::string textOf(const BasicBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs `command` in `dir` through the shell, for 30 seconds at most; its output goes
// to `dir`/output.txt.
int runIn(const TempDir& dir, const std::string& command) {
    const std::string line =
        "cd '" + dir.path().string() + "' && timeout 30 " + command + " > output.txt 2>&1";
    return std::system(line.c_str());
}

// An example of the README: a line "$ COMMAND" of an indented block, the lines
// that follow it up to the next "$ " or the block's end (what it prints), and the
// blocks of text that come after it up to the next example (the screens of a
// session at the menu).
struct Example {
    std::size_t line = 0;  // in the README, from 1
    std::string section;   // the "## " heading it is under
    std::string command;
    std::string output;
    bool outputGoesOn = false;  // its last line shown is "...": the output starts so
    std::vector<std::string> screens;
};

bool startsWith(const std::string& text, std::string_view start) {
    return text.compare(0, start.size(), start) == 0;
}

// The examples of `readme`, in order. An indented block is a run of lines that
// start with four spaces or more, blank lines inside it included; fenced blocks
// hold none.
std::vector<Example> examplesOf(const std::string& readme) {
    std::vector<std::string> lines;
    std::istringstream stream(readme);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    std::vector<Example> examples;
    std::string section;
    bool fenced = false;
    for (std::size_t index = 0; index < lines.size();) {
        const std::string& line = lines[index];
        if (startsWith(line, "```")) fenced = !fenced;
        if (fenced || !startsWith(line, "    ")) {
            if (!fenced && startsWith(line, "## ")) section = line.substr(3);
            ++index;
            continue;
        }
        std::size_t end = index;
        while (end < lines.size() && (startsWith(lines[end], "    ") || lines[end].empty())) ++end;
        while (end > index && lines[end - 1].empty()) --end;
        // Within a list item the block is indented further: its least indented line
        // says how far.
        std::size_t indent = line.size();
        for (std::size_t at = index; at < end; ++at) {
            if (!lines[at].empty()) indent = std::min(indent, lines[at].find_first_not_of(' '));
        }
        const auto dedented = [&lines, indent](std::size_t at) {
            return lines[at].size() < indent ? std::string() : lines[at].substr(indent);
        };
        // The block's text up to its first "$ " line, if any, shows no example: a
        // screen, or a file's text (blank lines before the "$ " left out).
        std::size_t first = index;
        while (first < end && !startsWith(dedented(first), "$ ")) ++first;
        std::size_t textEnd = first;
        while (textEnd > index && lines[textEnd - 1].empty()) --textEnd;
        std::string block;
        for (std::size_t at = index; at < textEnd; ++at) block += dedented(at) + "\n";
        if (!block.empty() && !examples.empty() && examples.back().section == section) {
            examples.back().screens.push_back(block);
        }
        for (std::size_t at = first; at < end; ++at) {
            const std::string text = dedented(at);
            if (startsWith(text, "$ ")) {
                examples.push_back({at + 1, section, text.substr(2), "", false, {}});
            } else if (text == "...") {
                examples.back().outputGoesOn = true;
            } else {
                examples.back().output += text + "\n";
            }
        }
        index = end;
    }
    return examples;
}

// A folder as a reader's clone is after the build: the samples and build/gorbel.
void prepareClone(const TempDir& dir) {
    const fs::path source = GORBEL_SOURCE_DIR;
    fs::create_directory(dir / "samples");
    for (const auto& entry : fs::directory_iterator(source / "samples")) {
        fs::copy_file(entry.path(), dir / "samples" / entry.path().filename());
    }
    fs::create_directory(dir / "build");
    fs::create_symlink(gorbelBinary(), dir / "build/gorbel");
}

// What a terminal of 80 columns shows of `output`: CR LF as one line end, each tab
// to the next multiple of 8 columns, the clearing of the window as a line end.
std::string shownText(const std::string& output) {
    std::string shown;
    std::size_t column = 0;
    for (std::size_t index = 0; index < output.size(); ++index) {
        if (output.compare(index, CLEAR.size(), CLEAR) == 0) {
            shown += '\n';
            column = 0;
            index += CLEAR.size() - 1;
        } else if (output[index] == '\t') {
            do shown += ' ';
            while (++column % 8 != 0);
        } else if (output[index] == '\n') {
            shown += '\n';
            column = 0;
        } else if (output[index] != '\r') {
            shown += output[index];
            // A UTF-8 byte that continues a character takes no column.
            if ((static_cast<unsigned char>(output[index]) & 0xC0) != 0x80) ++column;
        }
    }
    return shown;
}

// The patterns of .gitignore for the top of a clone ("/NAME" or "/NAME/"), as the
// names they match there.
std::vector<std::string> ignoredAtTop() {
    std::vector<std::string> patterns;
    std::istringstream lines(readFile(fs::path(GORBEL_SOURCE_DIR) / ".gitignore"));
    for (std::string line; std::getline(lines, line);) {
        if (!startsWith(line, "/")) continue;
        if (line.back() == '/') line.pop_back();
        patterns.push_back(line.substr(1));
    }
    return patterns;
}

// Every file that a section's examples left at the top of `dir`, beyond the clone's
// own, is one that git ignores: a reader who follows README in the clone finds
// `git status` as it was.
void expectIgnored(const TempDir& dir, const std::string& section) {
    const std::vector<std::string> patterns = ignoredAtTop();
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "samples" || name == "example.sh" || name == "output.txt") continue;
        const bool ignored =
            std::any_of(patterns.begin(), patterns.end(), [&name](const std::string& pattern) {
                return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
            });
        EXPECT_TRUE(ignored) << "section \"" << section << "\" leaves " << name
                             << ", which .gitignore does not name";
    }
}

// The README's session at the menu: choice 1, user 0, type 2, 4000 twice, O, then
// choice 2, a key and choice 3. Returns what the terminal showed.
std::string runSession(const TempDir& dir, const std::vector<std::string>& arguments) {
    PtySession session(dir.path(), arguments);
    EXPECT_TRUE(insertHeader(session, {"0", "2", "4000", "4000"}, "O"));
    EXPECT_NE(showInfo(session, INFO_CLOSING), "<no screen>");
    EXPECT_TRUE(session.pressKey(" "));
    EXPECT_TRUE(reachMenu(session));
    EXPECT_TRUE(quitFromMenu(session));
    return shownText(session.output());
}

// The words of `command`, which names no file with a space or a quote.
std::vector<std::string> wordsOf(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream stream(command);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

}  // namespace

TEST(Readme, MakefileExampleWorksAsWritten) {
    const fs::path source = GORBEL_SOURCE_DIR;
    const std::string readme = readFile(source / "README.md");
    const std::string opening = "```make\n";
    const std::size_t start = readme.find(opening);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = readme.find("```\n", start + opening.size());
    ASSERT_NE(end, std::string::npos);
    TempDir dir;
    writeFile(dir / "cpc.mk", readme.substr(start + opening.size(), end - start - opening.size()));
    fs::create_directory(dir / "samples");
    fs::copy_file(source / "samples/HELLO.BIN", dir / "samples/HELLO.BIN");
    fs::copy_file(source / "samples/loader.bas", dir / "samples/loader.bas");
    // Run as written, with gorbel installed: found on the PATH.
    fs::create_directory(dir / "bin");
    fs::create_symlink(gorbelBinary(), dir / "bin/gorbel");
    const std::string make = "env PATH=\"$PWD/bin:$PATH\" make -s -f cpc.mk";

    ASSERT_EQ(runIn(dir, make), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "output.txt"), "Somme des octets/CheckSum Header : 301\n");
    const std::string sample = readFile(dir / "samples/HELLO.BIN");
    AmsdosHeader header{};
    buildHeader(header, 0, 2, 0x4000, 0x4000, "HELLO.BIN",
                static_cast<std::uint32_t>(sample.size()));
    EXPECT_EQ(readFile(dir / "out/HELLO.BIN"), headerBytes(header) + sample);
    // The disc holds the CPC file as it is, under its own name.
    const std::string get =
        formatText("'%s' --disc=out/hello.dsk --get HELLO.BIN back", gorbelBinary().c_str());
    ASSERT_EQ(runIn(dir, get), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "back"), readFile(dir / "out/HELLO.BIN"));
    // Its loader is the file that SAVE"LOADER" writes, and lists back as it was typed.
    const std::string loader = readFile(dir / "samples/loader.bas");
    AmsdosHeader loaderHeader{};
    buildHeader(loaderHeader, 0, 0, 0x170, 0, "LOADER  .BAS",
                static_cast<std::uint32_t>(LOADER_PROGRAM.size()));
    const std::string getLoader =
        formatText("'%s' --disc=out/hello.dsk --get LOADER.BAS loader", gorbelBinary().c_str());
    ASSERT_EQ(runIn(dir, getLoader), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "loader"), headerBytes(loaderHeader) + textOf(LOADER_PROGRAM));

    // The tape holds the sample once, its header's fields in the block header, and
    // its sound holds the same file, decoded the firmware's way.
    const std::string tape = formatText("'%s' --tape=out/hello.cdt", gorbelBinary().c_str());
    ASSERT_EQ(runIn(dir, tape + " --cat=tsv"), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "output.txt"),
              "name\tblocks\tload\texec\tlength\tbaud\tcrc\ttype\n"
              "LOADER.BAS\t1\t0170\t0000\t120\t2000\tok\t0\n"
              "HELLO.BIN\t1\t4000\t4000\t25\t2000\tok\t2\n# files\t2\tseconds\t18\n");
    ASSERT_EQ(runIn(dir, tape + " --get --strip HELLO.BIN bare"), 0)
        << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "bare"), sample);
    const std::vector<TapeEntry> sound = firmwareFiles(wavPulses(readBytes(dir / "out/hello.wav")));
    ASSERT_EQ(sound.size(), 2u);
    EXPECT_EQ(sound[0].name, "LOADER.BAS");
    EXPECT_EQ(tapeFileFaultReason(sound[0].fault), "");
    EXPECT_EQ(sound[0].fileType, 0);
    EXPECT_EQ(sound[0].loadAddress, 0x170);
    EXPECT_EQ(sound[0].bytes, LOADER_PROGRAM);
    EXPECT_EQ(sound[1].name, "HELLO.BIN");
    EXPECT_EQ(tapeFileFaultReason(sound[1].fault), "");
    EXPECT_EQ(std::string(sound[1].bytes.begin(), sound[1].bytes.end()), sample);

    // Up to date, the file is not made again: no second header, no refusal.
    const auto made = fs::last_write_time(dir / "out/HELLO.BIN");
    const std::string tapeMade = readFile(dir / "out/hello.cdt");
    ASSERT_EQ(runIn(dir, make), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(fs::last_write_time(dir / "out/HELLO.BIN"), made);
    EXPECT_EQ(readFile(dir / "out/hello.cdt"), tapeMade);
    // Made again (older than the file), the tape still holds the sample once.
    fs::last_write_time(dir / "out/hello.cdt", made - std::chrono::seconds(5));
    ASSERT_EQ(runIn(dir, make), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "out/hello.cdt"), tapeMade);

    ASSERT_EQ(runIn(dir, make + " info"), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "output.txt"), headerFieldLines(header));
    ASSERT_EQ(runIn(dir, make + " cat"), 0) << readFile(dir / "output.txt");
    EXPECT_NE(readFile(dir / "output.txt").find("   0  HELLO.BIN"), std::string::npos)
        << readFile(dir / "output.txt");
    ASSERT_EQ(runIn(dir, make + " list"), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "output.txt"), loader);
}

// The awk line of the README reads the listing for scripts as the README says.
TEST(Readme, AwkLineOfTheListingForScriptsWorksAsWritten) {
    const std::string readme = readFile(fs::path(GORBEL_SOURCE_DIR) / "README.md");
    const std::string opening = "    gorbel --disc=game.dsk --cat=tsv | awk ";
    const std::size_t start = readme.find(opening);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = readme.find('\n', start);
    const std::string line = readme.substr(start + 4, end - start - 4);
    TempDir dir;
    writeFile(dir / "GAME.BIN", cpcFileOf("GAME.BIN", "data", 0x1200));
    writeFile(dir / "NOTES.TXT", "a text");
    // Built by formatText: GCC 12's Release build warns falsely (-Wrestrict) on a
    // literal added in front of a temporary string.
    const std::string put =
        formatText("'%s' --disc=game.dsk --put GAME.BIN NOTES.TXT", gorbelBinary().c_str());
    ASSERT_EQ(runIn(dir, put), 0) << readFile(dir / "output.txt");
    const std::string listed = formatText("'%s'%s", gorbelBinary().c_str(), line.substr(6).c_str());
    ASSERT_EQ(runIn(dir, listed), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "output.txt"), "GAME.BIN 1200\n");
}

// Every example of the README, run in order as written by a reader who starts each
// section in a fresh clone: its status 0, its output (standard output and error as
// a terminal shows them together) the lines shown under it. A session at the menu
// runs in a pseudo-terminal, and each screen the README shows of it is shown.
TEST(Readme, ExamplesRunAsWritten) {
    const std::string readme = readFile(fs::path(GORBEL_SOURCE_DIR) / "README.md");
    const std::vector<Example> examples = examplesOf(readme);
    ASSERT_GE(examples.size(), 10u) << "the README's examples are lines \"$ COMMAND\"";
    std::unique_ptr<TempDir> dir;
    std::string section;
    bool sessionRun = false;
    for (const Example& example : examples) {
        SCOPED_TRACE("README.md:" + std::to_string(example.line) + ": $ " + example.command);
        if (!dir || example.section != section) {
            if (dir) expectIgnored(*dir, section);
            dir = std::make_unique<TempDir>();
            prepareClone(*dir);
            section = example.section;
        }
        const std::vector<std::string> words = wordsOf(example.command);
        if (words.size() > 1 && words[0] == "./build/gorbel" && !startsWith(words[1], "-")) {
            const std::string shown =
                runSession(*dir, std::vector<std::string>(words.begin() + 1, words.end()));
            ASSERT_FALSE(example.screens.empty()) << "a session without its screens";
            for (const std::string& screen : example.screens) {
                EXPECT_NE(shown.find(screen), std::string::npos) << "not shown:\n"
                                                                 << screen << "\nshown:\n"
                                                                 << shown;
            }
            sessionRun = true;
            continue;
        }
        writeFile(*dir / "example.sh", example.command + "\n");
        const std::string run = "env -i PATH=\"$PWD/build:$PATH\" HOME=\"$PWD\" sh example.sh";
        EXPECT_EQ(runIn(*dir, run), 0) << readFile(*dir / "output.txt");
        const std::string output = readFile(*dir / "output.txt");
        if (example.outputGoesOn) {
            EXPECT_EQ(output.substr(0, example.output.size()), example.output) << output;
        } else {
            EXPECT_EQ(output, example.output);
        }
    }
    if (dir) expectIgnored(*dir, section);
    EXPECT_TRUE(sessionRun) << "no session at the menu among the examples";
}

// What the README says of the header that the menu writes, and of the one a disc
// job writes from the sample: the bytes of their name fields.
TEST(Readme, HeaderNamesAreTheBytesItTells) {
    const std::string readme = readFile(fs::path(GORBEL_SOURCE_DIR) / "README.md");
    EXPECT_NE(readme.find("the bytes `HELLO\\0\\0\\0BIN`"), std::string::npos);
    EXPECT_NE(readme.find("padded with spaces\n(`HELLO   BIN`)"), std::string::npos);
    TempDir dir;
    prepareClone(dir);
    runSession(dir, {"samples/HELLO.BIN", "HELLO.BIN"});
    EXPECT_EQ(readFile(dir / "HELLO.BIN").substr(1, 11), std::string("HELLO\0\0\0BIN", 11));
    const std::string make = "./build/gorbel --disc=hello.dsk --load=4000 samples/HELLO.BIN";
    ASSERT_EQ(runIn(dir, make), 0) << readFile(dir / "output.txt");
    ASSERT_EQ(runIn(dir, "./build/gorbel --disc=hello.dsk --get HELLO.BIN got"), 0)
        << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "got").substr(1, 11), "HELLO   BIN");
}

// The loader's text that the README shows is the sample's.
TEST(Readme, ShowsTheSampleLoaderAsItIs) {
    const fs::path source = GORBEL_SOURCE_DIR;
    const std::string readme = readFile(source / "README.md");
    const std::string opening = "The loader kept in `samples/loader.bas`:\n\n";
    const std::size_t start = readme.find(opening);
    ASSERT_NE(start, std::string::npos);
    std::istringstream lines(readme.substr(start + opening.size()));
    std::string shown;
    for (std::string line; std::getline(lines, line) && startsWith(line, "    ");) {
        shown += line.substr(4) + "\n";
    }
    EXPECT_EQ(shown, readFile(source / "samples/loader.bas"));
}

// The anchor GitHub gives a heading: lower case, spaces as '-', punctuation left out.
std::string anchorOf(const std::string& heading) {
    std::string anchor;
    for (const char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

// The first screen ends with the contents, which name every section in order, each
// link to its heading.
TEST(Readme, FirstScreenEndsWithTheContentsOfEverySection) {
    const std::string readme = readFile(fs::path(GORBEL_SOURCE_DIR) / "README.md");
    std::vector<std::string> lines;
    std::istringstream stream(readme);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    std::vector<std::string> sections;
    std::size_t contents = lines.size();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (lines[index] == "## Contents") {
            contents = index;
        } else if (startsWith(lines[index], "## ")) {
            sections.push_back(lines[index].substr(3));
        }
    }
    ASSERT_LT(contents, 40u) << "the contents start past the first screen";
    std::vector<std::string> listed;
    const std::regex link(R"(^[0-9]+\. \[([^\]]+)\]\(#([^)]+)\))");
    for (std::size_t index = contents + 1; index < lines.size(); ++index) {
        if (startsWith(lines[index], "## ")) break;
        std::smatch match;
        if (std::regex_search(lines[index], match, link)) {
            listed.push_back(match[1]);
            EXPECT_EQ(match[2].str(), anchorOf(match[1])) << lines[index];
        }
    }
    EXPECT_EQ(listed, sections);
}
