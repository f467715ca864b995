// The words of one line of input, as readWord hands them out. Memory stays
// bounded whatever the line: a line of any length, or one that never ends, is
// read through with a few KB.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

// The most bytes a word keeps. A longer word keeps its last MAX_WORD_SIZE bytes,
// its first kept byte shown as '?' when a byte it dropped is no hexadecimal
// digit: read as a hexadecimal number (its only use) it gives the same value.
inline constexpr std::size_t MAX_WORD_SIZE = 4096;

// The most bytes that the words of a line after its first keep together; the
// words beyond are read and dropped.
inline constexpr std::size_t MAX_LINE_SIZE = 4096;

class InputLine {
  public:
    // Drops what is left of the line, to take a new one. A line is added whole,
    // then its words are taken.
    void clear();
    // Takes the line's next byte. Blanks (space and 9 to 13) end words; a NUL
    // ends the text of its word, and the bytes up to the next blank are dropped.
    void add(char byte);
    // Ends the line where it stands (its end, or the end of input).
    void endLine();
    // True when a word of the line is left to take.
    bool hasWord() const { return !words_.empty(); }
    // The line's next word, taken from it; empty when none is left.
    std::string takeWord();

  private:
    void endWord();
    void dropFrontOfWord();

    std::deque<std::string> words_;
    std::size_t laterWordsSize_ = 0;  // the words kept after the first
    std::string word_;
    bool inWord_ = false;
    bool cutAtNul_ = false;
    bool droppedNonDigit_ = false;
};
