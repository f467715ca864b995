// The console: the only part of the program that touches the terminal.
//
// Output goes to standard output. Words are read from standard input through a
// line buffer of this layer's own; keys are read from the keyboard itself, one at
// a time and without Enter, even when standard input is redirected.
//
// Keys come as a PC keyboard gives them: a key with a character gives its code
// (Enter is 13, a lone Escape 27); a key without one (arrow, function key) gives
// first 0 or 224, and the next key read returns the key's own code at once.
//
// One source per platform implements initConsole, clearScreen, readKey,
// nextKeyIsSecondCode, writeText, writeErrorText, writeLastWords and the reading of a line
// (console_platform.hpp); console.cpp holds what every platform shares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Called first: makes sure that standard input, output and error are open (on
// the null device when the program was started with one closed, where a write
// fails as on the closed stream), so that no file the program opens can take
// their place, and that a write beyond the system's
// file-size limit fails like one on a full disc instead of ending the process.
void initConsole();

// Clears the console window and puts the cursor at its top left. At a terminal
// the clear goes out with the screen written after it, in one write at the next
// flushOutput; a Windows console is cleared at once, output already written
// flushed first. Failure is silent: the program goes on.
void clearScreen();

// Drops what readWord has taken from standard input and not yet consumed: the
// rest of the current line. Never waits for input; a pending second key code stays.
void discardPendingInput();

// Reads the next whitespace-delimited word from standard input, skipping blanks
// and empty lines; the rest of its line stays pending. A NUL ends the word's text.
// A word of any length is read through; one longer than MAX_WORD_SIZE is kept
// shortened with its value as a hexadecimal number (input_line.hpp). When
// standard input is the terminal, the line is typed and echoed through the same
// queue as the keys. At end of input it returns at once with an empty word.
std::string readWord();

// Waits for one key press, without echo, and returns its code (see above), or -1
// at once when there is no keyboard to read.
int readKey();

// As readKey, and echoes the key's character behind the cursor.
int readKeyEcho();

// True when the next key read returns, at once, the second code of a key that has
// no character.
bool nextKeyIsSecondCode();

// True when standard output is a terminal (a console on Windows), where text from
// outside must be shown as printableText shows it.
bool standardOutputIsTerminal();

// True when standard input is a terminal (a console on Windows), where a job
// that reads a file from it would wait for what is typed.
bool standardInputIsTerminal();

// Writes `text` (UTF-8) to standard output; it shows at the latest at the next
// flushOutput or before the next wait for a key or a line. A Windows console
// shows its characters whatever its code page; anywhere else the bytes go out as
// they are.
void writeText(std::string_view text);

// Writes `text` (UTF-8) to standard error at once, after what standard output
// holds, shown as writeText shows it.
void writeErrorText(std::string_view text);

// The most bytes that writeLastWords writes.
inline constexpr std::size_t LAST_WORDS_SIZE = 256;

// Writes `text` (UTF-8, at most LAST_WORDS_SIZE bytes) to standard error at once,
// after what standard output holds, shown as writeErrorText shows it but with no
// allocation: the last line of a program that can go on no more, its memory gone.
void writeLastWords(std::string_view text);

// Flushes standard output, so that a prompt is on the screen before a read waits.
void flushOutput();
