// The program's banner: what it is, its name and its version, written at the head
// of the usage text (printUsage) and of the scripted help (--help), and alone by
// --version.
#pragma once

#include <string>
#include <string_view>

// The banner's two lines: the program's title with `aside` after it (empty, or
// ", sans question/no question asked"), then the credit line "Gorbel VERSION".
std::string programBanner(std::string_view aside);

// The line that --version writes: "gorbel VERSION".
std::string versionLine();
