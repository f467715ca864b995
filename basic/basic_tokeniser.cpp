#include "basic/basic_tokeniser.hpp"

#include <algorithm>

#include "basic/basic_real.hpp"
#include "basic/basic_tokens.hpp"

namespace {

constexpr std::uint8_t SEPARATOR = 0x01;
constexpr std::uint8_t LAST_NAME_BIT = 0x80;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isNameCharacter(char c) { return isLetter(c) || isDigit(c) || c == '.'; }
// A byte of 0x80 or more fails here whether char is signed (it is negative) or unsigned (it is
// above 0x7E).
bool isPrintable(char c) { return c >= 0x20 && c < 0x7F; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::uint8_t byteOf(char c) { return static_cast<std::uint8_t>(c); }

// The column of text[index], counting characters (a UTF-8 sequence is one) from 1.
std::size_t columnOf(std::string_view text, std::size_t index) {
    const std::size_t end = std::min(index, text.size());
    const auto continuations = std::count_if(text.begin(), text.begin() + static_cast<long>(end),
                                             [](char c) { return (byteOf(c) & 0xC0) == 0x80; });
    // In `é:` the colon is at index 2; one of the two bytes before it is a continuation, so its
    // column is 2 - 1 + 1 = 2.
    return end - static_cast<std::size_t>(continuations) + 1;
}

// The end of `pattern` matched at `at` of `text`, or 0. In a pattern a space is any
// run of spaces, or none; letters match either case.
std::size_t matchPattern(std::string_view text, std::size_t at, std::string_view pattern) {
    for (const char wanted : pattern) {
        if (wanted == ' ') {
            while (at < text.size() && text[at] == ' ') ++at;
        } else if (at < text.size() && upper(text[at]) == wanted) {
            ++at;
        } else {
            // 0 cannot be the end of a match: a pattern has at least one character that is no
            // space, which moves the end past `at`.
            return 0;
        }
    }
    return at;
}

void pushWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Letters, digits and dots, the last with bit 7 set.
void pushName(std::vector<std::uint8_t>& out, std::string_view name) {
    for (const char c : name) out.push_back(byteOf(c));
    // The name must not be empty, or the bit would land in a byte written earlier. extension()
    // checks for this, and variable() starts on a letter.
    out.back() |= LAST_NAME_BIT;
}

bool isOperator(std::uint8_t token) { return token >= 0xEE && token <= 0xF9; }

// A `.`, or blanks, then a digit: where a number starts at a point.
bool digitAfterPoint(std::string_view text, std::size_t at) {
    for (++at; at < text.size() && (text[at] == ' ' || text[at] == '\t'); ++at) {
    }
    return at < text.size() && isDigit(text[at]);
}

// What the item before makes of digits: a number, a line number (after GOTO and the
// other words of takesLineNumbers, up to a `:`, a `#`, a name or a word), or plain
// characters (after a name).
enum class After : std::uint8_t { Other, LineNumberWord, Name };

class Tokeniser {
  public:
    Tokeniser(std::string_view text, TokenisedLine& line, BasicVersion version)
        : text_(text), line_(line), version_(version) {}

    bool run(std::size_t at, BasicNote& refusal);

  private:
    bool step(BasicNote& refusal);
    const KeywordSpelling* keywordAt(std::size_t& end) const;
    void keyword(const KeywordSpelling& spelling, std::size_t end);
    bool lineNumber(bool rightAfterWord, BasicNote& refusal);
    void number();
    void hexadecimal();
    void extension();
    void variable();
    void string();
    void remark();
    void data();
    void warnOnce(bool& given, std::size_t index, BasicNoteKind kind);
    void keepText(std::size_t from, std::size_t to);
    void keepOverflow(std::size_t start);

    std::string_view text_;
    TokenisedLine& line_;
    BasicVersion version_;
    std::vector<std::uint8_t>& out_ = line_.body;
    std::size_t at_ = 0;
    After after_ = After::Other;
    std::uint8_t lineWord_ = 0;    // the word that line numbers follow
    bool rightAfterWord_ = false;  // nothing but blanks since that word
    bool keptWarned_ = false;
    bool dataWarned_ = false;
    bool barWarned_ = false;
};

bool Tokeniser::run(std::size_t at, BasicNote& refusal) {
    at_ = at;
    while (at_ < text_.size()) {
        if (!step(refusal)) return false;
    }
    if (out_.size() > BASIC_MAX_BODY) {
        refusal = {1, BasicNoteKind::BodyTooLong, 0, out_.size(), {}};
        return false;
    }
    return true;
}

bool Tokeniser::step(BasicNote& refusal) {
    const char c = text_[at_];
    if (c == ' ' || c == '\t') {
        out_.push_back(' ');
        ++at_;
        return true;
    }
    const bool rightAfterWord = rightAfterWord_;
    rightAfterWord_ = false;
    if (!isPrintable(c)) {
        refusal = {columnOf(text_, at_), BasicNoteKind::NotPrintable, byteOf(c), 0, {}};
        return false;
    }
    const bool numeric = isDigit(c) || (c == '.' && digitAfterPoint(text_, at_));
    if (after_ == After::Name && (isDigit(c) || c == '.')) {
        // After a name, digits and dots are no number.
        out_.push_back(byteOf(c));
        ++at_;
    } else if (after_ == After::LineNumberWord && numeric) {
        return lineNumber(rightAfterWord, refusal);
    } else if (c == '"') {
        string();
    } else if (c == ':') {
        out_.push_back(SEPARATOR);
        after_ = After::Other;
        ++at_;
    } else if (numeric) {
        number();
    } else if (c == '&') {
        hexadecimal();
    } else if (c == '|') {
        extension();
    } else if (std::size_t end = 0; const KeywordSpelling* spelling = keywordAt(end)) {
        keyword(*spelling, end);
    } else if (isLetter(c)) {
        variable();
    } else {
        // Line numbers go on across every symbol but `#`.
        out_.push_back(byteOf(c));
        if (after_ == After::Name || c == '#') after_ = After::Other;
        ++at_;
    }
    return true;
}

// The longest word spelt at at_, with the end of its text, or none. A word that ends
// in a letter or a digit counts only where no letter, digit or dot follows
// (`PRINTA`), and the test is made on the longest spelling alone: where it fails,
// what is typed is a name even if a shorter word would pass (`ON SQR(a)` is the
// name ON). FN is not tested, since the name of its function follows it (`FNsq`).
const KeywordSpelling* Tokeniser::keywordAt(std::size_t& end) const {
    const KeywordSpelling* best = nullptr;
    const char first = upper(text_[at_]);
    for (const KeywordSpelling& spelling : keywordSpellings(first)) {
        if (!spelledIn(spelling, version_)) continue;
        const std::size_t matched = matchPattern(text_, at_, spelling.pattern);
        if (matched == 0 || (best != nullptr && matched <= end)) continue;
        best = &spelling;
        end = matched;
    }
    if (best == nullptr) return nullptr;
    const bool fn = !best->function && best->code == TOKEN_FN;
    if (!fn && endsAlphanumeric(best->pattern) && end < text_.size() &&
        isNameCharacter(text_[end])) {
        return nullptr;
    }
    return best;
}

void Tokeniser::keyword(const KeywordSpelling& spelling, std::size_t end) {
    at_ = end;
    if (spelling.function) {
        out_.push_back(FUNCTION_PREFIX);
        out_.push_back(spelling.code);
        after_ = After::Other;
        return;
    }
    const std::uint8_t token = spelling.code;
    if (token == TOKEN_ELSE || token == TOKEN_QUOTE_REMARK) out_.push_back(SEPARATOR);
    out_.push_back(token);
    if (takesLineNumbers(token)) {
        after_ = After::LineNumberWord;
        lineWord_ = token;
        rightAfterWord_ = true;
    } else if (after_ != After::LineNumberWord || !isOperator(token)) {
        after_ = After::Other;
    }
    if (token == TOKEN_REM || token == TOKEN_QUOTE_REMARK) {
        remark();
    } else if (token == TOKEN_DATA || token == TOKEN_DEFINT || token == TOKEN_DEFSTR ||
               token == TOKEN_DEFREAL) {
        data();
    }
}

// Digits only, ended by anything else, a blank too: a line number when they make 1
// to 65535, else kept as characters. A point in the number right after the word
// makes the CPC refuse the line (`GOTO 1.5`, `RUN .5`); further on, the point is a
// character (`RUN=(1.5)`).
bool Tokeniser::lineNumber(bool rightAfterWord, BasicNote& refusal) {
    const std::size_t start = at_;
    std::uint32_t value = 0;
    for (; at_ < text_.size() && isDigit(text_[at_]); ++at_) {
        value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(text_[at_] - '0'),
                                        65536);
    }
    if (at_ < text_.size() && text_[at_] == '.' && rightAfterWord) {
        refusal = {columnOf(text_, start), BasicNoteKind::PointAfterWord, 0, 0,
                   statementName(lineWord_)};
        return false;
    }
    if (at_ == start) {
        out_.push_back('.');  // the point before digits
        ++at_;
    } else if (value >= 1 && value <= 65535) {
        out_.push_back(0x1E);
        pushWord(out_, value);
    } else {
        keepText(start, at_);
    }
    return true;
}

void Tokeniser::number() {
    const DecimalNumber number = scanDecimal(text_, at_);
    const std::size_t start = at_;
    at_ = number.end;
    after_ = After::Other;
    if (isSmallInteger(number)) {
        const auto value = static_cast<std::uint32_t>(number.kept);
        if (value < 10) {
            out_.push_back(static_cast<std::uint8_t>(0x0E + value));
        } else if (value < 256) {
            out_.push_back(0x19);
            out_.push_back(static_cast<std::uint8_t>(value));
        } else {
            out_.push_back(0x1A);
            pushWord(out_, value);
        }
        return;
    }
    CpcReal real{};
    if (!decimalToReal(number, real)) {
        keepOverflow(start);
        return;
    }
    out_.push_back(0x1F);
    out_.insert(out_.end(), real.begin(), real.end());
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

unsigned digitValue(char c) {
    const char u = upper(c);
    return isDigit(u)               ? static_cast<unsigned>(u - '0')
           : (u >= 'A' && u <= 'F') ? static_cast<unsigned>(u - 'A' + 10)
                                    : 16u;
}

// `&`, `&H` or `&X` and digits, blanks skipped before the digits (`& ff`), not
// among them. Without a digit, the `&` and its letter are characters (`&x`).
void Tokeniser::hexadecimal() {
    const std::size_t start = at_;
    std::size_t digit = skipBlanks(text_, at_ + 1);
    unsigned base = 16;
    std::size_t letter = 0;
    if (digit < text_.size() && (upper(text_[digit]) == 'H' || upper(text_[digit]) == 'X')) {
        base = upper(text_[digit]) == 'X' ? 2 : 16;
        letter = digit;
        digit = skipBlanks(text_, digit + 1);
    }
    // A symbol: line numbers go on after it, as after any other.
    if (after_ == After::Name) after_ = After::Other;
    if (digit >= text_.size() || digitValue(text_[digit]) >= base) {
        if (letter == 0) {
            out_.push_back('&');
            ++at_;
        } else {
            keepText(at_, letter + 1);
            at_ = letter + 1;
        }
        return;
    }
    std::uint32_t value = 0;
    std::size_t end = digit;
    for (; end < text_.size() && digitValue(text_[end]) < base; ++end) {
        value = std::min<std::uint32_t>(value * base + digitValue(text_[end]), 0x10000);
    }
    at_ = end;
    if (value > 0xFFFF) {
        keepOverflow(start);
        return;
    }
    out_.push_back(base == 2 ? 0x1B : 0x1C);
    pushWord(out_, value);
}

// `|` and the name of a command, stored in upper case as the CPC looks it up; a `|`
// without a name is kept as the CPC keeps it, `7C 80`, which fails when it runs.
void Tokeniser::extension() {
    std::size_t end = at_ + 1;
    while (end < text_.size() && isNameCharacter(text_[end])) ++end;
    out_.push_back('|');
    if (end == at_ + 1) {
        out_.push_back(LAST_NAME_BIT);
        warnOnce(barWarned_, at_, BasicNoteKind::BarWithoutName);
    } else {
        out_.push_back(0x00);
        for (std::size_t index = at_ + 1; index < end; ++index) {
            out_.push_back(byteOf(upper(text_[index])));
        }
        out_.back() |= LAST_NAME_BIT;
    }
    at_ = end;
    after_ = After::Other;
}

void Tokeniser::variable() {
    std::size_t end = at_;
    while (end < text_.size() && isNameCharacter(text_[end])) ++end;
    std::uint8_t type = 0x0D;
    std::size_t after = end;
    if (end < text_.size()) {
        const char suffix = text_[end];
        type = suffix == '%' ? 0x02 : suffix == '$' ? 0x03 : suffix == '!' ? 0x04 : 0x0D;
        if (type != 0x0D) ++after;
    }
    out_.push_back(type);
    pushWord(out_, 0);
    pushName(out_, text_.substr(at_, end - at_));
    at_ = after;
    after_ = After::Name;
}

void Tokeniser::warnOnce(bool& given, std::size_t index, BasicNoteKind kind) {
    if (given) return;
    given = true;
    line_.warnings.push_back({columnOf(text_, index), kind, 0, 0, {}});
}

void Tokeniser::string() {
    out_.push_back('"');
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
        if (!isPrintable(text_[at_])) warnOnce(keptWarned_, at_, BasicNoteKind::KeptAsIs);
        out_.push_back(byteOf(text_[at_++]));
    }
    if (at_ < text_.size()) {
        out_.push_back('"');
        ++at_;
    }
    if (after_ == After::Name) after_ = After::Other;
}

void Tokeniser::remark() {
    for (; at_ < text_.size(); ++at_) {
        if (!isPrintable(text_[at_])) warnOnce(keptWarned_, at_, BasicNoteKind::KeptAsIs);
        out_.push_back(byteOf(text_[at_]));
    }
}

// Up to the next `:` outside quotes: a byte of 0x80 or more dropped, a control
// character made a space, as the CPC copies the items of DATA and DEFINT.
void Tokeniser::data() {
    bool quoted = false;
    for (; at_ < text_.size() && (quoted || text_[at_] != ':'); ++at_) {
        const char c = text_[at_];
        if (c == '"') quoted = !quoted;
        if (byteOf(c) >= 0x80) {
            warnOnce(dataWarned_, at_, BasicNoteKind::DroppedFromData);
        } else if (!isPrintable(c)) {
            if (c != '\t') {
                warnOnce(dataWarned_, at_, BasicNoteKind::SpaceInData);
            }
            out_.push_back(' ');
        } else {
            out_.push_back(byteOf(c));
        }
    }
}

void Tokeniser::keepText(std::size_t from, std::size_t to) {
    // A tab between the digits is a space there too.
    for (std::size_t index = from; index < to; ++index) {
        out_.push_back(text_[index] == '\t' ? ' ' : byteOf(text_[index]));
    }
}

// A number from `start` that overflows: the CPC says Overflow and keeps its text.
void Tokeniser::keepOverflow(std::size_t start) {
    line_.warnings.push_back({columnOf(text_, start), BasicNoteKind::Overflow, 0, 0, {}});
    keepText(start, at_);
}

}  // namespace

bool tokeniseLine(std::string_view text, TokenisedLine& line, BasicNote& refusal,
                  BasicVersion version) {
    line = {};
    if (text.size() > BASIC_MAX_TEXT_LINE) {
        refusal = {columnOf(text, BASIC_MAX_TEXT_LINE), BasicNoteKind::TextTooLong, 0, 0, {}};
        return false;
    }
    // The CPC's line ends at a 0x00, in a string too: none can be typed in a line.
    if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
        refusal = {columnOf(text, zero), BasicNoteKind::ZeroByte, 0, 0, {}};
        return false;
    }
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at == text.size() || !isDigit(text[at])) {
        refusal = {columnOf(text, at), BasicNoteKind::NoNumber, 0, 0, {}};
        return false;
    }
    // Digits only: a blank ends the number (`10 1` is line 10 holding 1).
    std::size_t end = at;
    std::uint32_t value = 0;
    for (; end < text.size() && isDigit(text[end]); ++end) {
        value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(text[end] - '0'),
                                        65536);
    }
    if (value == 0 || value > 65535) {
        refusal = {columnOf(text, at), BasicNoteKind::NumberOutside, 0, 0, {}};
        return false;
    }
    line.number = value;
    if (end < text.size() && text[end] == ' ') ++end;
    return Tokeniser(text, line, version).run(end, refusal);
}
