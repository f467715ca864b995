#include "basic/basic_lister.hpp"

#include <map>
#include <string_view>
#include <utility>

#include "basic/basic_program.hpp"
#include "basic/basic_real.hpp"
#include "basic/basic_tokens.hpp"
#include "console/text_format.hpp"

namespace {

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isNameByte(std::uint8_t c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '.'; }

// The characters that LIST spaces from a word before them (`RUN $`, `PRINT .`).
bool isSpacedFromWord(std::uint8_t c) { return c == '$' || c == '%' || c == '!' || c == '.'; }

// Low byte first: the bytes 34 12 give &1234. The caller makes sure that two bytes are there.
std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | (std::uint32_t{bytes[at + 1]} << 8);
}

// `prefix`, then `value` in base 2 (`bits` 1) or 16 (`bits` 4), without leading zeros.
std::string radixText(std::string prefix, std::uint32_t value, unsigned bits) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::string digits;
    // Digits come out lowest first and are reversed on appending: 6 in base 2 collects "011" and
    // is shown as &X110. The test stands at the end so that 0 still gives one digit.
    do {
        digits += DIGITS[value & ((1u << bits) - 1)];
        value >>= bits;
    } while (value != 0);
    prefix.append(digits.rbegin(), digits.rend());
    return prefix;
}

class LineLister {
  public:
    LineLister(std::span<const std::uint8_t> program, std::size_t start, std::size_t end,
               std::uint32_t number, const std::map<std::uint32_t, std::uint32_t>& lineAt,
               BasicVersion version, std::vector<NamedFile>* named)
        : program_(program),
          at_(start),
          end_(end),
          number_(number),
          lineAt_(lineAt),
          version_(version),
          named_(named) {}

    bool run(std::string& text, ListFault& fault);
    // The word that made run() fail in BASIC 1.0, if that was the reason.
    std::string_view missingWord() const { return missing_; }

  private:
    bool item();
    bool need(std::size_t bytes);
    bool fail(std::size_t at, ListFaultKind kind, std::uint8_t byte = 0, std::uint32_t value = 0);
    bool notAToken(std::uint8_t byte);
    bool notInVersion(std::string_view name);
    // What the item before was, for the space LIST puts before the next.
    enum class Last : std::uint8_t { Other, Word, Name, Number, LineNumber };
    void spaced(const std::string& shown, Last kind);
    bool keyword(std::string_view name, bool remark);
    bool variable(std::uint8_t type);
    bool number(std::uint8_t kind);
    bool extension();
    enum class Literal { String, Remark, Items };
    bool literal(Literal kind);
    bool name(std::size_t at, std::size_t& end);
    bool namedFile(std::uint8_t word);

    std::span<const std::uint8_t> program_;
    std::size_t at_;
    std::size_t end_;
    std::uint32_t number_;
    const std::map<std::uint32_t, std::uint32_t>& lineAt_;
    BasicVersion version_;
    std::string out_;
    ListFault fault_;
    std::string_view missing_;
    Last last_ = Last::Other;        // Word: a word ending in a letter or a digit; Name: a
                                     // variable without a type suffix
    std::vector<NamedFile>* named_;  // where the files named go, when they are looked for
    std::uint8_t fileWord_ = 0;      // the word before, with spaces only since, that reads
                                     // the file named next (readsANamedFile), or 0
};

bool LineLister::run(std::string& text, ListFault& fault) {
    out_ = formatText("%u ", number_);
    while (at_ < end_) {
        if (!item()) {
            fault = fault_;
            return false;
        }
    }
    text += out_;
    text += '\n';
    return true;
}

bool LineLister::fail(std::size_t at, ListFaultKind kind, std::uint8_t byte, std::uint32_t value) {
    fault_ = {kind, number_, at, byte, value, missing_};
    return false;
}

bool LineLister::notAToken(std::uint8_t byte) { return fail(at_, ListFaultKind::NotAToken, byte); }

bool LineLister::need(std::size_t bytes) {
    if (at_ + bytes <= end_) return true;
    return fail(at_, ListFaultKind::CutShort);
}

bool LineLister::notInVersion(std::string_view name) {
    missing_ = name;
    return fail(at_, ListFaultKind::NotInBasic10);
}

// A keyword, a variable or a number after a word ending in a letter or a digit, a
// variable without a suffix or a number has a space before it, unless the body has one.
void LineLister::spaced(const std::string& shown, Last kind) {
    if (last_ != Last::Other) out_ += ' ';
    out_ += shown;
    last_ = kind;
}

bool LineLister::item() {
    const std::uint8_t byte = program_[at_];
    const std::uint8_t fileWord = std::exchange(fileWord_, 0);
    if (byte == ' ') fileWord_ = fileWord;
    if (byte == '"' && fileWord != 0 && named_ != nullptr) return namedFile(fileWord);
    if (readsANamedFile(byte)) fileWord_ = byte;
    if (byte == 0x01) {
        const bool beforeElse = at_ + 1 < end_ && program_[at_ + 1] == TOKEN_ELSE;
        const bool hidden =
            beforeElse || (at_ + 1 < end_ && program_[at_ + 1] == TOKEN_QUOTE_REMARK);
        if (!hidden) out_ += ':';
        // ELSE after a number is spaced from it (`a=1 ELSE 20`).
        if (!beforeElse || (last_ != Last::Number && last_ != Last::LineNumber))
            last_ = Last::Other;
        ++at_;
        return true;
    }
    if (byte == 0x02 || byte == 0x03 || byte == 0x04 || (byte >= 0x0B && byte <= 0x0D)) {
        return variable(byte);
    }
    if (byte >= 0x0E && byte <= 0x1F) return number(byte);
    if (byte == '"') return literal(Literal::String);
    if (byte == '|') return extension();
    if (byte < 0x20 || byte == 0x7F) {
        return notAToken(byte);
    }
    if (byte < 0x80) {
        // `RUN $`, `PRINT .`, `8 !`: a word or a number is spaced from a character that
        // would read as part of it.
        if ((last_ == Last::Word || last_ == Last::Number) && isSpacedFromWord(byte)) {
            out_ += ' ';
        }
        out_ += static_cast<char>(byte);
        last_ = Last::Other;
        ++at_;
        return true;
    }
    if (byte == FUNCTION_PREFIX) {
        if (!need(2)) return false;
        const std::string_view name = functionName(program_[at_ + 1]);
        if (name.empty()) {
            return fail(at_, ListFaultKind::NotAFunction, program_[at_ + 1]);
        }
        if (version_ == BasicVersion::Basic10 && onlyInBasic11(program_[at_ + 1], true)) {
            return notInVersion(name);
        }
        at_ += 2;
        return keyword(name, false);
    }
    const std::string_view name = statementName(byte);
    if (name.empty()) {
        return notAToken(byte);
    }
    if (version_ == BasicVersion::Basic10 && onlyInBasic11(byte, false)) return notInVersion(name);
    ++at_;
    if (byte == TOKEN_FN) {
        spaced(std::string(name), Last::Other);  // FNx and FNSQ are shown as one word
        return true;
    }
    if (!keyword(name, byte == TOKEN_REM || byte == TOKEN_QUOTE_REMARK)) return false;
    const bool items =
        byte == TOKEN_DATA || byte == TOKEN_DEFINT || byte == TOKEN_DEFSTR || byte == TOKEN_DEFREAL;
    return !items || literal(Literal::Items);
}

bool LineLister::keyword(std::string_view name, bool remark) {
    if (isLetter(static_cast<std::uint8_t>(name[0]))) {
        spaced(std::string(name), endsAlphanumeric(name) ? Last::Word : Last::Other);
    } else {
        out_ += name;
        last_ = Last::Other;
    }
    return remark ? literal(Literal::Remark) : true;
}

// The name at `at`: name bytes, the last with bit 7 set.
bool LineLister::name(std::size_t at, std::size_t& end) {
    for (end = at; end < end_; ++end) {
        const std::uint8_t byte = program_[end];
        if (!isNameByte(byte & 0x7F)) {
            return fail(end, ListFaultKind::NotANameByte, byte);
        }
        if ((byte & 0x80) != 0) {
            ++end;
            return true;
        }
    }
    return fail(at, ListFaultKind::NameCutShort);
}

bool LineLister::variable(std::uint8_t type) {
    if (!need(4)) return false;
    std::size_t end = 0;
    if (!name(at_ + 3, end)) return false;
    std::string shown;
    for (std::size_t index = at_ + 3; index < end; ++index) {
        shown += static_cast<char>(program_[index] & 0x7F);
    }
    shown += type == 0x02 ? "%" : type == 0x03 ? "$" : type == 0x04 ? "!" : "";
    at_ = end;
    // No space follows a type suffix (`a$b`, `IF a%THEN 10`).
    spaced(shown, type == 0x02 || type == 0x03 || type == 0x04 ? Last::Other : Last::Name);
    return true;
}

bool LineLister::number(std::uint8_t kind) {
    if (kind <= 0x18) {
        ++at_;
        spaced(kind == 0x18 ? "10" : std::string(1, static_cast<char>('0' + kind - 0x0E)),
               Last::Number);
        return true;
    }
    const std::size_t size = kind == 0x19 ? 2 : kind == 0x1F ? 6 : 3;
    if (!need(size)) return false;
    const std::size_t at = at_ + 1;
    std::string shown;
    if (kind == 0x19) {
        shown = std::to_string(program_[at]);
    } else if (kind == 0x1F) {
        shown = realToText(
            {program_[at], program_[at + 1], program_[at + 2], program_[at + 3], program_[at + 4]});
    } else {
        const std::uint32_t value = wordAt(program_, at);
        if (kind == 0x1A) {
            shown = std::to_string(value >= 0x8000 ? static_cast<int>(value) - 0x10000
                                                   : static_cast<int>(value));
        } else if (kind == 0x1B) {
            shown = radixText("&X", value, 1);
        } else if (kind == 0x1C) {
            shown = radixText("&", value, 4);
        } else if (kind == 0x1E) {
            at_ += size;
            spaced(std::to_string(value), Last::LineNumber);
            return true;
        } else {
            // A line's address, which only a running program holds: the address of
            // the byte before the line pointed at.
            const auto line = lineAt_.find(value + 1);
            if (line == lineAt_.end()) {
                return fail(at_, ListFaultKind::NoLineAtAddress, 0, value);
            }
            shown = std::to_string(line->second);
        }
    }
    at_ += size;
    spaced(shown, Last::Number);
    return true;
}

// `|`, a byte that the CPC keeps for the command's address, then the name, the last
// byte with bit 7 set; `7C 80` is a `|` without a name.
bool LineLister::extension() {
    if (!need(2)) return false;
    out_ += '|';
    std::size_t end = at_ + 2;
    std::string shown;
    if ((program_[at_ + 1] & 0x80) == 0) {
        if (!need(3) || !name(at_ + 2, end)) return false;
        for (std::size_t index = at_ + 2; index < end; ++index) {
            shown += static_cast<char>(program_[index] & 0x7F);
        }
    }
    out_ += shown;
    at_ = end;
    // Spaced from what follows as a word is (`|A1 !`).
    last_ = endsAlphanumeric(shown) ? Last::Word : Last::Other;
    return true;
}

// Bytes as they are: a string up to its closing quote, the rest of the line after
// REM and ', the items of DATA and DEFINT up to the next separator.
bool LineLister::literal(Literal kind) {
    if (kind == Literal::String) {
        out_ += '"';
        ++at_;
    } else if (last_ == Last::Word && at_ < end_ && isSpacedFromWord(program_[at_]) &&
               (kind == Literal::Items || version_ == BasicVersion::Basic10)) {
        out_ += ' ';  // `DATA .5`; 1.1 writes `REM!`, 1.0 `REM !`
    }
    bool quoted = false;
    for (; at_ < end_; ++at_) {
        const std::uint8_t byte = program_[at_];
        if (kind == Literal::Items && byte == 0x01) break;
        if (byte == '"') quoted = !quoted;
        // In a remark, the LIST of BASIC 1.0 does not show the byte after a `|` outside
        // quotes.
        if (kind == Literal::Remark && version_ == BasicVersion::Basic10 && !quoted &&
            byte == '|' && at_ + 1 < end_) {
            out_ += '|';
            ++at_;
            continue;
        }
        if (byte == '\n' || byte == 0) {
            return fail(at_, ListFaultKind::EndsTextLine, byte);
        }
        out_ += static_cast<char>(byte);
        if (kind == Literal::String && byte == '"') {
            ++at_;
            break;
        }
    }
    last_ = Last::Other;
    return true;
}

// The string at `at_`, as literal() lists it, kept as the name of a file that
// `word` reads.
bool LineLister::namedFile(std::uint8_t word) {
    const std::size_t start = at_ + 1;
    if (!literal(Literal::String)) return false;
    const bool closed = at_ > start && program_[at_ - 1] == '"';
    const auto first = program_.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = program_.begin() + static_cast<std::ptrdiff_t>(closed ? at_ - 1 : at_);
    named_->push_back({number_, std::string(statementName(word)), std::string(first, last)});
    return true;
}

// The lines of `program`, by offset, with their numbers; false at a line whose
// length runs past the program or that has no end mark.
bool findLines(std::span<const std::uint8_t> program, std::map<std::uint32_t, std::uint32_t>& lines,
               ListFault& fault) {
    std::size_t at = 0;
    for (;;) {
        if (at + 2 > program.size()) {
            fault = {ListFaultKind::NoEndMark, 0, at, 0, 0, {}};
            return false;
        }
        const std::uint32_t length = wordAt(program, at);
        if (length == 0) return true;
        if (length < 5 || at + length > program.size() || program[at + length - 1] != 0) {
            fault = {ListFaultKind::LengthPastLine, 0, at, 0, length, {}};
            return false;
        }
        const std::uint32_t number = wordAt(program, at + 2);
        if (number == 0) {
            fault = {ListFaultKind::LineZero, 0, at, 0, 0, {}};
            return false;
        }
        lines[static_cast<std::uint32_t>(BASIC_LOAD_ADDRESS + at)] = number;
        at += length;
    }
}

// The listing of `program` in `text`, and the files it names in `named` when not null.
bool listLines(std::span<const std::uint8_t> program, std::string& text, ListFault& fault,
               BasicVersion version, std::vector<NamedFile>* named) {
    std::map<std::uint32_t, std::uint32_t> lines;
    if (!findLines(program, lines, fault)) return false;
    std::string listing;
    for (const auto& [address, number] : lines) {
        const std::size_t start = address - BASIC_LOAD_ADDRESS;
        const std::size_t end = start + wordAt(program, start) - 1;
        LineLister line(program, start + 4, end, number, lines, version, named);
        if (!line.run(listing, fault)) return false;
    }
    text = std::move(listing);
    return true;
}

}  // namespace

bool listProgram(std::span<const std::uint8_t> program, std::string& text, ListFault& fault,
                 BasicVersion version) {
    return listLines(program, text, fault, version, nullptr);
}

bool namedFiles(std::span<const std::uint8_t> program, std::vector<NamedFile>& files,
                ListFault& fault) {
    std::vector<NamedFile> named;
    std::string text;
    if (!listLines(program, text, fault, BasicVersion::Basic11, &named)) return false;
    files = std::move(named);
    return true;
}

bool findBasic11Word(std::span<const std::uint8_t> program, std::uint32_t& line,
                     std::string& word) {
    std::map<std::uint32_t, std::uint32_t> lines;
    ListFault fault;
    if (!findLines(program, lines, fault)) return false;
    std::string text;
    for (const auto& [address, number] : lines) {
        const std::size_t start = address - BASIC_LOAD_ADDRESS;
        const std::size_t end = start + wordAt(program, start) - 1;
        LineLister lister(program, start + 4, end, number, lines, BasicVersion::Basic10, nullptr);
        if (lister.run(text, fault)) continue;
        if (lister.missingWord().empty()) return false;
        line = number;
        word = lister.missingWord();
        return true;
    }
    return false;
}
