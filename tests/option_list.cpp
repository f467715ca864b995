/*
 * Pulls option names out of the program's help text with regular expressions and compares them
 * with a documented set in both directions, so that each missing name gets its own failure.
 */
#include "option_list.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "pty_session.hpp"
#include "temp_dir.hpp"

std::set<std::string> helpOptions() {
    TempDir dir;
    const ScriptedRun run = runScripted(dir.path(), {"--help"});
    std::set<std::string> options;
    if (run.status != 0) return options;
    // The match stops at "=", so "--cat=tsv" yields "--cat". A letter must follow the dashes, so
    // the bare "--" needs its own search below.
    const std::regex option(R"(--[a-z][a-z-]*)");
    for (std::sregex_iterator match(run.out.begin(), run.out.end(), option), end; match != end;
         ++match) {
        options.insert(match->str());
    }
    // The end of the options stands alone at the start of its line.
    if (std::regex_search(run.out, std::regex(R"re((^|\n) +-- )re"))) options.insert("--");
    return options;
}

void expectSameOptions(const std::set<std::string>& help, const std::set<std::string>& documented,
                       std::string_view where) {
    // An empty set would make every documented option fail below; this reports the single cause
    // instead.
    ASSERT_FALSE(help.empty()) << "gorbel --help printed no option";
    for (const std::string& option : help) {
        EXPECT_TRUE(documented.contains(option))
            << option << " is printed by --help, not in " << where;
    }
    for (const std::string& option : documented) {
        EXPECT_TRUE(help.contains(option))
            << option << " is in " << where << ", not printed by --help";
    }
}
