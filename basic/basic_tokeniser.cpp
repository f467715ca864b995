/*
 * Turns one typed line of BASIC into its line number and body bytes. tokeniseLine checks the
 * length, looks for a zero byte and reads the number, then hands the rest to a Tokeniser, whose
 * run calls step until the text ends. step looks at the character at at_ and picks a reader, which
 * appends to the line's body and moves at_ past what it read. The readers share lineNumbers_,
 * which decides how the next number is coded. A refusal stops the work; a warning is stored in the
 * line and the work goes on.
 */
#include "basic/basic_tokeniser.hpp"

#include <algorithm>

#include "basic/basic_real.hpp"
#include "basic/basic_tokens.hpp"
#include "console/text_format.hpp"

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

std::string hexByte(std::uint8_t byte) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    return {'&', DIGITS[byte >> 4], DIGITS[byte & 15]};
}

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

class Tokeniser {
  public:
    Tokeniser(std::string_view text, TokenisedLine& line) : text_(text), line_(line) {}

    bool run(std::size_t at, BasicNote& refusal);

  private:
    bool step(BasicNote& refusal);
    const KeywordSpelling* keywordAt(std::size_t& end) const;
    void keyword(const KeywordSpelling& spelling, std::size_t end);
    void number();
    void hexadecimal();
    bool extension(BasicNote& refusal);
    void variable();
    void string();
    void remark();
    void data();
    void warnOnce(bool& given, std::size_t index, const char* text);
    void keepText(std::size_t from, std::size_t to);
    void keepOverflow(std::size_t start);

    std::string_view text_;
    TokenisedLine& line_;
    // Bound through line_, so line_ must stay declared above it: members are initialised in the
    // order of their declaration.
    std::vector<std::uint8_t>& out_ = line_.body;
    std::size_t at_ = 0;
    bool lineNumbers_ = false;  // a number here is a line number
    bool keptWarned_ = false;
    bool dataWarned_ = false;
};

bool Tokeniser::run(std::size_t at, BasicNote& refusal) {
    at_ = at;
    // A step that accepts its text must move at_ on, or this loop does not end.
    while (at_ < text_.size()) {
        if (!step(refusal)) return false;
    }
    // The body can outgrow the text, so this limit needs its own test: `a,` is 2 characters but 5
    // bytes (type, two zeros, name, comma).
    if (out_.size() > BASIC_MAX_BODY) {
        const auto size = static_cast<unsigned>(out_.size());
        const auto most = static_cast<unsigned>(BASIC_MAX_BODY);
        refusal = {1, formatText("ligne trop longue une fois codée (%u octets, %u au plus)/Line "
                                 "too long once tokenised (%u bytes, at most %u)",
                                 size, most, size, most)};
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
    // Strings, remarks and DATA are read to their end by their own methods, so their bytes do not
    // reach this test.
    if (!isPrintable(c)) {
        refusal = {columnOf(text_, at_),
                   formatText("octet %s hors de l'ASCII imprimable, hors d'une chaîne, d'un REM "
                              "ou d'un DATA/byte outside printable ASCII, outside a string, a "
                              "REM or a DATA",
                              hexByte(byteOf(c)).c_str())};
        return false;
    }
    if (c == '"') {
        string();
    } else if (c == ':') {
        out_.push_back(SEPARATOR);
        lineNumbers_ = false;
        ++at_;
    } else if (isDigit(c) || (c == '.' && at_ + 1 < text_.size() && isDigit(text_[at_ + 1]))) {
        number();
    } else if (c == '&') {
        hexadecimal();
    } else if (c == '|') {
        return extension(refusal);
    } else if (std::size_t end = 0; const KeywordSpelling* spelling = keywordAt(end)) {
        // Keywords are tried before names, since PRINT would also pass as a variable; `PRINTA`
        // matches none and goes on to variable().
        keyword(*spelling, end);
    } else if (isLetter(c)) {
        variable();
    } else {
        out_.push_back(byteOf(c));
        // A comma keeps the state, so both numbers of `GOTO 10,20` are line numbers; another
        // character, such as a bracket, ends it.
        if (c != ',') lineNumbers_ = false;
        ++at_;
    }
    return true;
}

// The longest word spelt at at_, with the end of its text; a word that ends in a
// letter or a digit counts only where no letter, digit or dot follows (`PRINTA`),
// but for FN, which the name of its function follows (`FNsq`).
const KeywordSpelling* Tokeniser::keywordAt(std::size_t& end) const {
    const KeywordSpelling* best = nullptr;
    const char first = upper(text_[at_]);
    for (const KeywordSpelling& spelling : keywordSpellings(first)) {
        const std::size_t matched = matchPattern(text_, at_, spelling.pattern);
        if (matched == 0 || (best != nullptr && matched <= end)) continue;
        const bool fn = !spelling.function && spelling.code == TOKEN_FN;
        // A long spelling that fails here leaves a shorter one standing: in `ON ERROR GOTO 05` a
        // digit follows the 0, so ON alone is found, and ERROR, GOTO and the number are read by
        // later steps.
        if (!fn && endsAlphanumeric(spelling.pattern) && matched < text_.size() &&
            isNameCharacter(text_[matched])) {
            continue;
        }
        best = &spelling;
        end = matched;
    }
    return best;
}

void Tokeniser::keyword(const KeywordSpelling& spelling, std::size_t end) {
    // Moved first, because remark() and data() copy from at_.
    at_ = end;
    if (spelling.function) {
        out_.push_back(FUNCTION_PREFIX);
        out_.push_back(spelling.code);
        lineNumbers_ = false;
        return;
    }
    const std::uint8_t token = spelling.code;
    // These two get a separator although no colon was typed: `'` gives 01 C0.
    if (token == TOKEN_ELSE || token == TOKEN_QUOTE_REMARK) out_.push_back(SEPARATOR);
    out_.push_back(token);
    // An operator carries the state on but does not start it: in `ERL=100` ERL sets it, = keeps it
    // and 100 becomes a line number, while in `a=100` it is a plain number.
    lineNumbers_ = takesLineNumbers(token) || (lineNumbers_ && isOperator(token));
    if (token == TOKEN_REM || token == TOKEN_QUOTE_REMARK) {
        remark();
    } else if (token == TOKEN_DATA || token == TOKEN_DEFINT || token == TOKEN_DEFSTR ||
               token == TOKEN_DEFREAL) {
        data();
    }
}

void Tokeniser::number() {
    const DecimalNumber number = scanDecimal(text_, at_);
    const std::size_t start = at_;
    // Set before the branches below, as keepText and keepOverflow copy up to at_.
    at_ = number.end;
    // 100 gives 1E 64 00, low byte first. lineNumbers_ stays set on this path, for a further
    // number after a comma or a minus.
    if (lineNumbers_ && !number.point && !number.exponent) {
        if (number.significant <= 5 && number.kept <= 65535) {
            out_.push_back(0x1E);
            pushWord(out_, static_cast<std::uint32_t>(number.kept));
        } else {
            keepText(start, at_);  // no line number: its digits as characters
        }
        return;
    }
    lineNumbers_ = false;
    if (isSmallInteger(number)) {
        const auto value = static_cast<std::uint32_t>(number.kept);
        // The shortest form that fits is used: 7 is the one byte 0x15 (0x0E + 7), 200 is 19 C8 and
        // 1000 is 1A E8 03.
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

void Tokeniser::hexadecimal() {
    const std::size_t start = at_;
    std::size_t digit = at_ + 1;
    unsigned base = 16;
    if (digit < text_.size() && upper(text_[digit]) == 'H') {
        ++digit;
    } else if (digit < text_.size() && upper(text_[digit]) == 'X') {
        base = 2;
        ++digit;
    }
    std::uint32_t value = 0;
    std::size_t end = digit;
    for (; end < text_.size(); ++end) {
        const char c = upper(text_[end]);
        const unsigned d = isDigit(c)               ? static_cast<unsigned>(c - '0')
                           : (c >= 'A' && c <= 'F') ? static_cast<unsigned>(c - 'A' + 10)
                                                    : 16u;
        // The 16 given for a character that is no digit ends the number in either base; `&X102`
        // stops before the 2.
        if (d >= base) break;
        // Held at 0x10000, one past the largest word, so that a long run of digits cannot wrap
        // round to a small value: `&12345` ends as 0x10000 and is kept as text.
        value = std::min<std::uint32_t>(value * base + d, 0x10000);
    }
    lineNumbers_ = false;
    if (end == digit) {
        // No digit: the & alone, and what follows it read as it comes.
        out_.push_back('&');
        // Just the & is passed: in `&HG` the next step reads HG as a variable.
        ++at_;
        return;
    }
    at_ = end;
    if (value > 0xFFFF) {
        keepOverflow(start);
        return;
    }
    // The marker keeps the base that was typed: `&X101` gives 1B 05 00 and `&FF` gives 1C FF 00.
    out_.push_back(base == 2 ? 0x1B : 0x1C);
    pushWord(out_, value);
}

bool Tokeniser::extension(BasicNote& refusal) {
    std::size_t end = at_ + 1;
    while (end < text_.size() && isNameCharacter(text_[end])) ++end;
    if (end == at_ + 1) {
        refusal = {columnOf(text_, at_), "| sans nom de commande/| without a command name"};
        return false;
    }
    // `|DIR` gives 7C 00 44 49 D2: the name keeps the case typed, and its R (0x52) carries bit 7.
    out_.push_back('|');
    out_.push_back(0x00);
    pushName(out_, text_.substr(at_ + 1, end - at_ - 1));
    at_ = end;
    lineNumbers_ = false;
    return true;
}

void Tokeniser::variable() {
    std::size_t end = at_;
    while (end < text_.size() && isNameCharacter(text_[end])) ++end;
    std::uint8_t type = 0x0D;
    std::size_t after = end;
    if (end < text_.size()) {
        const char suffix = text_[end];
        // The type byte stands for the suffix, which is not written with the name: `a$` gives 03
        // 00 00 E1, and a plain `a` gives 0D 00 00 E1.
        type = suffix == '%' ? 0x02 : suffix == '$' ? 0x03 : suffix == '!' ? 0x04 : 0x0D;
        if (type != 0x0D) ++after;
    }
    out_.push_back(type);
    pushWord(out_, 0);
    pushName(out_, text_.substr(at_, end - at_));
    at_ = after;
    lineNumbers_ = false;
}

// The flags live as long as the Tokeniser, one line. Strings and remarks share one flag, and the
// two changes made to DATA share the other.
void Tokeniser::warnOnce(bool& given, std::size_t index, const char* text) {
    if (given) return;
    given = true;
    line_.warnings.push_back({columnOf(text_, index), text});
}

constexpr const char* KEPT_WARNING =
    "caractère hors de l'ASCII imprimable gardé tel quel : le CPC l'affiche avec son propre "
    "caractère/character outside printable ASCII kept as it is: the CPC shows its own "
    "character for it";

void Tokeniser::string() {
    out_.push_back('"');
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
        if (!isPrintable(text_[at_])) warnOnce(keptWarned_, at_, KEPT_WARNING);
        out_.push_back(byteOf(text_[at_++]));
    }
    // A string left open ends with the text, and no closing quote is added for it.
    if (at_ < text_.size()) {
        out_.push_back('"');
        ++at_;
    }
    lineNumbers_ = false;
}

// Takes the rest of the line, so a colon after REM is text and not a separator.
void Tokeniser::remark() {
    for (; at_ < text_.size(); ++at_) {
        if (!isPrintable(text_[at_])) warnOnce(keptWarned_, at_, KEPT_WARNING);
        out_.push_back(byteOf(text_[at_]));
    }
}

// Up to the next `:` outside quotes: a byte of 0x80 or more dropped, a control
// character made a space, as the CPC copies the items of DATA and DEFINT.
void Tokeniser::data() {
    bool quoted = false;
    // Quotes matter here just for finding the colon that ends the items. That colon is left for
    // step, which writes the separator.
    for (; at_ < text_.size() && (quoted || text_[at_] != ':'); ++at_) {
        const char c = text_[at_];
        if (c == '"') quoted = !quoted;
        // Tested before isPrintable, which such a byte also fails: it would become a space instead
        // of being dropped.
        if (byteOf(c) >= 0x80) {
            warnOnce(dataWarned_, at_,
                     "caractère hors de l'ASCII enlevé d'un DATA, comme le fait le CPC/character "
                     "outside ASCII dropped from a DATA, as the CPC does");
        } else if (!isPrintable(c)) {
            if (c != '\t') {
                warnOnce(dataWarned_, at_,
                         "caractère de contrôle changé en espace dans un DATA, comme le fait le "
                         "CPC/control character made a space in a DATA, as the CPC does");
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
    // Not passed through warnOnce, so each such number gets its own warning. at_ must already be
    // past the number.
    line_.warnings.push_back(
        {columnOf(text_, start),
         "nombre trop grand (Overflow) : le CPC le garde comme du texte/number too large "
         "(Overflow): the CPC keeps it as text"});
    keepText(start, at_);
}

}  // namespace

bool tokeniseLine(std::string_view text, TokenisedLine& line, BasicNote& refusal) {
    // Cleared before the Tokeniser binds to the body. After a refusal the line may hold a number
    // and part of a body, so it is to be used only when the result is true.
    line = {};
    if (text.size() > BASIC_MAX_TEXT_LINE) {
        refusal = {columnOf(text, BASIC_MAX_TEXT_LINE),
                   "ligne de plus de 255 caractères/line longer than 255 characters"};
        return false;
    }
    // The CPC's line ends at a 0x00, in a string too: none can be typed in a line.
    if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
        refusal = {columnOf(text, zero), "octet &00 dans la ligne/byte &00 in the line"};
        return false;
    }
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at == text.size() || !isDigit(text[at])) {
        refusal = {columnOf(text, at),
                   "ligne sans numéro (Direct command found)/line without a number (Direct "
                   "command found)"};
        return false;
    }
    // Blanks between the digits of the number are dropped (`1 000` is 1000).
    std::size_t end = at;
    std::uint32_t value = 0;
    for (;;) {
        for (; end < text.size() && isDigit(text[end]); ++end) {
            // Held at 65536, so that a long run of digits cannot wrap round into the valid range.
            value = std::min<std::uint32_t>(
                value * 10 + static_cast<std::uint32_t>(text[end] - '0'), 65536);
        }
        std::size_t next = end;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
        if (next == end || next == text.size() || !isDigit(text[next])) break;
        end = next;
    }
    if (value == 0 || value > 65535) {
        refusal = {columnOf(text, at),
                   "numéro de ligne hors de 1 à 65535/line number outside 1 "
                   "to 65535"};
        return false;
    }
    line.number = value;
    // One space after the number is dropped and further ones go into the body: with two spaces
    // before PRINT it starts 20 BF.
    if (end < text.size() && text[end] == ' ') ++end;
    return Tokeniser(text, line).run(end, refusal);
}
