// What every platform's console shares: the flush of standard output, the echo
// of keys and the line from which words are read.
#include "console/console.hpp"

#include <cstdio>

#include "console/console_platform.hpp"
#include "console/key_decoder.hpp"

namespace {

// What is left of the current line of standard input. Made at its first use, not
// before main: its queue takes memory, which must be refused only once the
// program's own handler of that is in place.
InputLine& pendingLine() {
    static InputLine line;
    return line;
}

}  // namespace

bool readStreamLine(std::FILE* stream, InputLine& line) {
    line.clear();
    std::clearerr(stream);
    bool readAny = false;
    for (int character = std::getc(stream); character != EOF; character = std::getc(stream)) {
        readAny = true;
        line.add(static_cast<char>(character));
        if (character == '\n') break;
    }
    line.endLine();
    return readAny;
}

void discardPendingInput() { pendingLine().clear(); }

std::string readWord() {
    InputLine& line = pendingLine();
    while (!line.hasWord()) {
        if (!readInputLine(line)) return {};
    }
    return line.takeWord();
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
