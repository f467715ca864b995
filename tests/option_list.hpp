// The options that gorbel --help names, for the tests that hold the manual and the
// completion to them.
#pragma once

#include <set>
#include <string>
#include <string_view>

// Every option that the text of gorbel --help names ("--load", "--", ...), or an
// empty set when the program cannot print it.
std::set<std::string> helpOptions();

// Checks that `documented` holds every option of `help`, and none beyond them;
// `where` names the document in the failures.
void expectSameOptions(const std::set<std::string>& help, const std::set<std::string>& documented,
                       std::string_view where);
