// The text of --help: the uses of scripted use, every option and the exit statuses.
#pragma once

#include <string>

// Returns the text of --help, after the program's banner.
std::string scriptHelpText();
