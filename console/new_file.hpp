// Creating a file that did not exist, the one file operation that differs by
// platform (implemented beside each platform's console).
#pragma once

#include <cstdio>
#include <string>

// Creates the file `name` for writing raw bytes, only when nothing of that name
// exists (not even a link): no stream otherwise, with errno telling why.
std::FILE* createNewFile(const std::string& name);
