// What every platform's console shares: the flush of standard output, the echo
// of keys and the line buffer from which words are read.
#include "console/console.hpp"

#include <cstdio>

#include "console/key_decoder.hpp"

namespace {

// The current line of standard input, its line end included, and how much of it
// readWord has consumed.
std::string pendingLine;
std::size_t pendingPosition = 0;

bool isBlank(char character) { return character == ' ' || (character >= 9 && character <= 13); }

// Replaces the pending line by the next line of standard input; false at end of input.
bool readLine() {
    pendingLine.clear();
    pendingPosition = 0;
    // End of input on a terminal (Ctrl-D) is not final: let a later read wait again.
    std::clearerr(stdin);
    int character = 0;
    while ((character = std::getchar()) != EOF) {
        pendingLine.push_back(static_cast<char>(character));
        if (character == '\n') break;
    }
    return !pendingLine.empty();
}

}  // namespace

void discardPendingInput() {
    pendingLine.clear();
    pendingPosition = 0;
}

std::string readWord() {
    for (;;) {
        while (pendingPosition < pendingLine.size() && isBlank(pendingLine[pendingPosition])) {
            ++pendingPosition;
        }
        if (pendingPosition < pendingLine.size()) break;
        if (!readLine()) return {};
    }
    const std::size_t start = pendingPosition;
    while (pendingPosition < pendingLine.size() && !isBlank(pendingLine[pendingPosition])) {
        ++pendingPosition;
    }
    return pendingLine.substr(start, pendingPosition - start);
}

int readKeyEcho() {
    const bool secondCode = nextKeyIsSecondCode();
    const int key = readKey();
    // The first code of a two-code key has no character, nor has a control key.
    if (!secondCode && !nextKeyIsSecondCode() && key >= 32 && key != 127) {
        writeText(utf8Encode(codePageToUnicode(key)));
        flushOutput();
    }
    return key;
}

void flushOutput() { std::fflush(stdout); }
