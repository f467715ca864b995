// A line typed at a terminal in raw mode, edited as the terminal's own line mode
// would: the keys come from the same decoder, and so from the same queue, as the
// single keys of the menu, so that whatever was typed ahead comes out in order.
//
// Keys and what they do:
//   Enter (13) or Ctrl-J (10)        ends the line; echoes a line end
//   the erase key, DEL or Backspace  removes the last character and its echo
//   the word-erase key (Ctrl-W)      removes the blanks at the end, then a word
//   the line-erase key (Ctrl-U)      removes the whole line
//   the end-of-input key (Ctrl-D)    on an empty line: end of input; else nothing
//   a key without a character        nothing (Escape, arrows, function keys)
//   another control character        kept, echoed as ^ and a letter (^@ for NUL)
//   Tab                              kept, echoed as a space
//   any other character              kept as UTF-8, echoed as it is
// A line holds at most MAX_EDITED_LINE_SIZE bytes; characters beyond are dropped,
// as a terminal's line mode drops them: given a way to pass over bytes, the editor
// drops the printable ASCII characters of a full line a run at a time (a paste of
// megabytes), with the same line, echo and signals as one at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "console/key_decoder.hpp"

inline constexpr std::size_t MAX_EDITED_LINE_SIZE = 4095;

// The terminal's own editing characters; -1 for one that is switched off.
struct EditingKeys {
    int erase = 0x7F;
    int eraseWord = 0x17;
    int eraseLine = 0x15;
    int endOfInput = 0x04;
};

// Writes echo to the terminal at once.
using EchoWriter = std::function<void(std::string_view)>;

// Reads one line into `line`, its line end included when Enter ended it. Returns
// false at end of input: the end-of-input key on an empty line, or no more bytes
// before any character. A second code that `decoder` still keeps is dropped first:
// it belongs to a key without a character. `pass`, when given, passes over
// `readByte`'s bytes.
bool editLine(KeyDecoder& decoder, const ByteReader& readByte, const EditingKeys& keys,
              const EchoWriter& echo, std::string& line, const BytePasser& pass = {});
