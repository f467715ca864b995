// What console.cpp and each platform's console source share; the rest of the
// program uses console.hpp alone.
#pragma once

#include <cstdio>

#include "console/input_line.hpp"

// Puts the next line of standard input in `line` (emptied first); false at end of
// input. Implemented by each platform: at a terminal the line may be typed through
// the same queue as the keys.
bool readInputLine(InputLine& line);

// Puts the next line of `stream` in `line` (emptied first), byte for byte up to
// its line end; false at the end of the stream. A later call reads again: on a
// terminal, end of input (Ctrl-D) is not final.
bool readStreamLine(std::FILE* stream, InputLine& line);
