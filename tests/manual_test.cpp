// The manual page, gorbel(1): the options that it describes are those of --help,
// its exit statuses are those of --help, and groff renders it without a warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cpc_bytes.hpp"
#include "option_list.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path MANUAL = GORBEL_MANUAL;

// The manual's source from its line `.SH title` up to the next section.
std::string manualSection(const std::string& manual, const std::string& title) {
    const std::string heading = "\n.SH " + title + "\n";
    const std::size_t start = manual.find(heading);
    if (start == std::string::npos) return {};
    const std::size_t end = manual.find("\n.SH ", start + heading.size());
    return manual.substr(start + heading.size(), end - start - heading.size());
}

// The tags of the tagged paragraphs of `text` (the line after each `.TP`).
std::vector<std::string> tags(const std::string& text) {
    std::vector<std::string> found;
    const std::regex tag(R"(\n\.TP\n([^\n]*))");
    const std::string lines = "\n" + text;
    for (std::sregex_iterator match(lines.begin(), lines.end(), tag), end; match != end; ++match) {
        found.push_back((*match)[1]);
    }
    return found;
}

// Runs `command` through the shell and returns what it wrote to standard error
// and to standard output, together.
std::string outputOf(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        pclose(pipe);
    }
    return output;
}

}  // namespace

TEST(Manual, DescribesTheOptionsOfHelp) {
    const std::string options = manualSection(readFile(MANUAL), "OPTIONS");
    ASSERT_FALSE(options.empty()) << MANUAL << " has no OPTIONS";
    // Each option is a tagged paragraph whose tag starts with its name: `.BI \-\-load= ADR`.
    const std::regex name(R"(^\.B[IR]? \\-\\-((\\-|[a-z])*))");
    std::set<std::string> described;
    for (const std::string& tag : tags(options)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(tag, match, name)) << "a tag that is no option: " << tag;
        described.insert("--" + std::regex_replace(match[1].str(), std::regex(R"(\\-)"), "-"));
    }
    expectSameOptions(helpOptions(), described, "the manual's OPTIONS");
}

TEST(Manual, GivesTheExitStatusesOfHelp) {
    TempDir dir;
    const ScriptedRun help = runScripted(dir.path(), {"--help"});
    ASSERT_EQ(help.status, 0);
    const std::string codes = help.out.substr(help.out.find("Codes de sortie"));
    std::set<std::string> printed;
    const std::regex status(R"(\n  ([0-9]+)  )");
    for (std::sregex_iterator match(codes.begin(), codes.end(), status), end; match != end;
         ++match) {
        printed.insert((*match)[1]);
    }
    std::set<std::string> described;
    for (const std::string& tag : tags(manualSection(readFile(MANUAL), "EXIT STATUS"))) {
        described.insert(tag.substr(tag.find(' ') + 1));
    }
    EXPECT_EQ(described, printed);
    EXPECT_EQ(printed.size(), 8u) << codes;
}

TEST(Manual, HasItsSectionsAndTheProjectsVersion) {
    const std::string manual = readFile(MANUAL);
    EXPECT_NE(manual.find("\n.TH GORBEL 1 "), std::string::npos);
    EXPECT_NE(manual.find("\"gorbel " GORBEL_VERSION_TEXT "\""), std::string::npos);
    for (const char* title : {"NAME", "SYNOPSIS", "DESCRIPTION", "THE MENU", "OPTIONS",
                              "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"}) {
        EXPECT_FALSE(manualSection(manual, title).empty()) << "no section " << title;
    }
    // Nothing is left for CMake to fill in.
    EXPECT_FALSE(std::regex_search(manual, std::regex("@[A-Z_]+@")));
}

TEST(Manual, RendersWithoutAWarning) {
    if (!fs::exists("/usr/bin/groff")) GTEST_SKIP() << "groff is not installed (groff-base)";
    EXPECT_EQ(outputOf("LC_ALL=C.UTF-8 groff -man -ww -z '" + MANUAL.string() + "'"), "");
    // As man shows it, at a terminal's width and at a narrow one.
    if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed (man-db)";
    for (const char* width : {"80", "40"}) {
        const std::string shown =
            outputOf(std::string("LC_ALL=C.UTF-8 MANWIDTH=") + width + " man --warnings -l '" +
                     MANUAL.string() + "' 2>&1 >/dev/null");
        EXPECT_EQ(shown, "") << "at width " << width;
    }
}

// The Makefile of EXAMPLES, copied from the page as man shows it (where a tab is
// spaces), runs: the sample made a CPC file, put on a disc and on a tape.
TEST(Manual, MakefileRunsAsCopiedFromTheShownPage) {
    if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed (man-db)";
    if (!fs::exists("/usr/bin/make")) GTEST_SKIP() << "make is not installed";
    const std::string shown =
        outputOf("LC_ALL=C.UTF-8 MANWIDTH=80 man -l '" + MANUAL.string() + "' 2>/dev/null");
    // The lines shown below the paragraph that starts "A Makefile", up to a blank one;
    // man may justify its first line with more than one space between the words.
    std::smatch paragraph;
    ASSERT_TRUE(std::regex_search(shown, paragraph, std::regex("\n {7}A +Makefile"))) << shown;
    std::istringstream lines(shown.substr(static_cast<std::size_t>(paragraph.position(0)) + 1));
    std::string makefile;
    bool inExample = false;
    for (std::string line; std::getline(lines, line);) {
        const bool example = line.compare(0, 8, std::string(8, ' ')) == 0;
        if (inExample && !example) break;
        inExample = example;
        if (example) makefile += line + "\n";
    }
    ASSERT_NE(makefile.find("hello.dsk"), std::string::npos) << shown;
    TempDir dir;
    writeFile(dir / "Makefile", makefile);
    fs::create_directory(dir / "samples");
    fs::copy_file(fs::path(GORBEL_SOURCE_DIR) / "samples/HELLO.BIN", dir / "samples/HELLO.BIN");
    fs::create_directory(dir / "bin");
    fs::create_symlink(gorbelBinary(), dir / "bin/gorbel");
    const std::string make =
        "cd '" + dir.path().string() + "' && PATH=\"$PWD/bin:$PATH\" timeout 30 make -s; echo $?";
    EXPECT_EQ(outputOf(make), "Somme des octets/CheckSum Header : 301\n0\n") << makefile;
    const std::string cpcFile = readFile(dir / "HELLO.BIN");
    EXPECT_EQ(cpcFile.size(), 128u + 25u);
    const std::string gorbel = "cd '" + dir.path().string() + "' && bin/gorbel ";
    EXPECT_EQ(
        outputOf(gorbel + "--disc=hello.dsk --get HELLO.BIN got && cmp got HELLO.BIN && echo same"),
        "same\n");
    EXPECT_NE(outputOf(gorbel + "--tape=hello.cdt --cat=tsv").find("\t4000\t4000\t25\t"),
              std::string::npos);
}
