/*
 * Splits a line, fed byte by byte, into a queue of words that takeWord hands out in order. Bytes
 * gather in one unfinished word until a blank or endLine closes it; without endLine the last word
 * would never reach the queue.
 */
#include "console/input_line.hpp"

#include <algorithm>

#include "console/hex_parse.hpp"

namespace {

bool isBlank(char character) { return character == ' ' || (character >= 9 && character <= 13); }

}  // namespace

void InputLine::clear() {
    words_.clear();
    laterWordsSize_ = 0;
    word_.clear();
    inWord_ = false;
    cutAtNul_ = false;
    droppedNonDigit_ = false;
}

void InputLine::add(char byte) {
    if (isBlank(byte)) {
        endWord();
        return;
    }
    // Set before the NUL test, so a word starting with NUL is still queued, as empty text.
    inWord_ = true;
    if (cutAtNul_) return;
    if (byte == '\0') {
        cutAtNul_ = true;
        return;
    }
    word_.push_back(byte);
    // Trimming only at twice the limit bounds memory without shifting the text on each byte.
    if (word_.size() >= 2 * MAX_WORD_SIZE) dropFrontOfWord();
}

void InputLine::endLine() { endWord(); }

std::string InputLine::takeWord() {
    if (words_.empty()) return {};
    std::string word = std::move(words_.front());
    words_.pop_front();
    return word;
}

// Keeps the word's last MAX_WORD_SIZE bytes, noting whether a dropped one was a digit.
void InputLine::dropFrontOfWord() {
    const std::size_t dropped = word_.size() - MAX_WORD_SIZE;
    droppedNonDigit_ =
        droppedNonDigit_ ||
        !std::all_of(word_.begin(), word_.begin() + static_cast<std::ptrdiff_t>(dropped),
                     isHexDigit);
    word_.erase(0, dropped);
}

void InputLine::endWord() {
    if (!inWord_) return;
    if (word_.size() > MAX_WORD_SIZE) dropFrontOfWord();
    // The '?' makes parseHex return 0, as the dropped non-digit would have.
    if (droppedNonDigit_) word_.front() = '?';
    // The first word is always kept: it is the answer.
    if (words_.empty()) {
        words_.push_back(std::move(word_));
    } else if (laterWordsSize_ + word_.size() <= MAX_LINE_SIZE) {
        laterWordsSize_ += word_.size();
        words_.push_back(std::move(word_));
    }
    word_.clear();
    inWord_ = false;
    cutAtNul_ = false;
    droppedNonDigit_ = false;
}
