/*
 * Builds one line from the decoder's keys and echoes each change as it happens. editLine loops
 * over nextKey and turns keys into calls on EditedLine, which keeps the characters, their total
 * size in bytes and the echo in step. Characters are held one by one, so that an erase takes off a
 * whole UTF-8 character and as many columns as its echo took. They are joined into text only when
 * Enter or the end of the bytes closes the line.
 */
#include "console/line_editor.hpp"

#include <algorithm>
#include <vector>

namespace {

constexpr int ENTER = 13;
constexpr int LINE_FEED = 10;
constexpr int BACKSPACE = 8;
constexpr int DELETE = 0x7F;
constexpr int TAB = 9;

// One character of the line: its bytes and how many columns its echo takes.
struct TypedCharacter {
    std::string bytes;
    std::size_t width;
};

class EditedLine {
  public:
    explicit EditedLine(const EchoWriter& echo) : echo_(echo) {}

    bool empty() const { return characters_.empty(); }
    bool full() const { return size_ >= MAX_EDITED_LINE_SIZE; }

    void type(int key) {
        // A full line drops what comes, at once: a paste may bring far more.
        if (size_ >= MAX_EDITED_LINE_SIZE) return;
        TypedCharacter typed;
        std::string shown;
        if (key == TAB) {
            typed = {"\t", 1};
            shown = " ";
        } else if (key < 0x20) {
            typed = {std::string(1, static_cast<char>(key)), 2};
            shown = {'^', static_cast<char>(key + '@')};
        } else {
            typed = {utf8Encode(codePageToUnicode(key)), 1};
            shown = typed.bytes;
        }
        // A character is taken whole or not at all: with 4094 bytes held, a two-byte é is dropped
        // without echo, while an ASCII letter still fits.
        if (size_ + typed.bytes.size() > MAX_EDITED_LINE_SIZE) return;
        size_ += typed.bytes.size();
        characters_.push_back(std::move(typed));
        echo_(shown);
    }

    void eraseLast() {
        if (characters_.empty()) return;
        std::string erasing;
        // Each "\b \b" steps back, blanks the column and steps back again; a control character
        // shown as ^A has width 2 and gets it twice.
        for (std::size_t column = 0; column < characters_.back().width; ++column) {
            erasing += "\b \b";
        }
        size_ -= characters_.back().bytes.size();
        characters_.pop_back();
        echo_(erasing);
    }

    void eraseWord() {
        while (!characters_.empty() && isBlank(characters_.back())) eraseLast();
        while (!characters_.empty() && !isBlank(characters_.back())) eraseLast();
    }

    void eraseAll() {
        while (!characters_.empty()) eraseLast();
    }

    std::string text() const {
        std::string joined;
        for (const TypedCharacter& typed : characters_) joined += typed.bytes;
        return joined;
    }

  private:
    static bool isBlank(const TypedCharacter& typed) {
        return typed.bytes == " " || typed.bytes == "\t";
    }

    // A reference: the writer given to the constructor must outlive this object.
    const EchoWriter& echo_;
    std::vector<TypedCharacter> characters_;
    std::size_t size_ = 0;
};

// The keys that a full line drops without doing anything else: the printable
// ASCII characters, none of the user's editing keys among them.
ByteSet droppedWhenFull(const EditingKeys& keys) {
    ByteSet dropped{};
    std::fill(dropped.begin() + 0x20, dropped.begin() + 0x7F, true);
    // A printable editing key, say '#' set as erase, must still reach editLine's loop when the
    // line is full; -1, a key switched off, is no index.
    for (const int key : {keys.erase, keys.eraseWord, keys.eraseLine, keys.endOfInput}) {
        if (key >= 0 && key < 256) dropped[static_cast<std::size_t>(key)] = false;
    }
    return dropped;
}

}  // namespace

bool editLine(KeyDecoder& decoder, const ByteReader& readByte, const EditingKeys& keys,
              const EchoWriter& echo, std::string& line, const BytePasser& pass) {
    line.clear();
    if (decoder.hasPendingCode()) decoder.nextKey(readByte);
    EditedLine edited(echo);
    const ByteSet dropped = droppedWhenFull(keys);
    for (;;) {
        if (pass && edited.full()) decoder.dropKeys(dropped, pass);
        const int key = decoder.nextKey(readByte);
        // Past this test key is never negative, so an editing key of -1 matches nothing below.
        if (key < 0) {
            line = edited.text();
            return !edited.empty();
        }
        // A two-code key must be caught before the comparisons: its first code 224 would otherwise
        // be typed as Ó.
        if (decoder.hasPendingCode()) {
            decoder.nextKey(readByte);
        } else if (key == ENTER || key == LINE_FEED) {
            echo("\n");
            line = edited.text() + '\n';
            return true;
        } else if (key == keys.endOfInput) {
            if (edited.empty()) return false;
        } else if (key == keys.erase || key == DELETE || key == BACKSPACE) {
            edited.eraseLast();
        } else if (key == keys.eraseWord) {
            edited.eraseWord();
        } else if (key == keys.eraseLine) {
            edited.eraseAll();
        } else if (key != KEY_ESCAPE) {
            edited.type(key);
        }
    }
}
