// Any bytes as BASIC text and as a tokenised program: tokenising and listing never
// read outside the buffer; the lister lists every program the tokeniser makes, and
// every line it writes of it is taken back by the tokeniser unless it is too long for the
// CPC (255 characters typed, 299 bytes tokenised) or its body starts with a digit
// (which typing joins to the line number); and a text made of words, names,
// strings and integers, each separated from the next, tokenises back from its
// listing to the same bytes. (A listing keeps 9 digits of a real, so reals are
// left out of that text: they do not always come back, on the CPC either.) And a
// line of characters that can be typed on the CPC, tokenised by either BASIC, lists
// back in that BASIC without a refusal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "basic/basic_lister.hpp"
#include "basic/basic_program.hpp"
#include "basic/basic_tokeniser.hpp"
#include "basic/basic_tokens.hpp"
#include "fuzz_check.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each line of `listing` is taken back by the tokeniser, unless it is too long.
void checkListingTokenises(const std::string& listing) {
    std::string_view rest = listing;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        requireProperty(end != std::string_view::npos, "every listed line ends in a line feed");
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        // A body that starts with a digit or a blank would be read as more of the line
        // number when typed again, as on the CPC.
        const std::size_t body = line.find(' ') + 1;
        if (body < line.size() &&
            (line[body] == ' ' || line[body] == '\t' || (line[body] >= '0' && line[body] <= '9'))) {
            continue;
        }
        TokenisedLine tokenised;
        BasicNote refusal;
        if (tokeniseLine(line, tokenised, refusal)) continue;
        // Both refusals are the CPC's Line too long.
        requireProperty(line.size() > BASIC_MAX_TEXT_LINE ||
                            refusal.kind == BasicNoteKind::BodyTooLong ||
                            refusal.kind == BasicNoteKind::PointAfterWord,
                        "the tokeniser takes every listed line that is not too long");
    }
}

// A word, a name, a string or an integer, picked by `pick` and `detail`.
std::string item(std::uint8_t pick, std::uint8_t detail) {
    switch (pick % 5) {
        case 0: {
            const std::string_view name = statementName(static_cast<std::uint8_t>(0x80 | detail));
            return name.empty() ? "CLS" : std::string(name);
        }
        case 1: {
            const std::string_view name = functionName(detail & 0x7F);
            return name.empty() ? "ABS" : std::string(name);
        }
        case 2: {
            std::string name(1, static_cast<char>((detail & 1 ? 'a' : 'A') + detail % 26));
            if (detail & 0x40) name += static_cast<char>('0' + detail % 10);
            constexpr std::string_view SUFFIXES = "  %$!";
            if (const char suffix = SUFFIXES[(detail >> 3) % 5]; suffix != ' ') name += suffix;
            return name;
        }
        case 3:
            return "\"" + std::string(detail % 8, static_cast<char>('#' + detail % 60)) + "\"";
        default: {
            const unsigned value = detail * 397u + pick;
            return (pick & 0x20) != 0 ? "&" + std::to_string(value % 10000) : std::to_string(value);
        }
    }
}

// Lines of items from the input, each item followed by one separator (not a blank
// after a number).
std::string itemText(std::span<const std::uint8_t> data) {
    // No operator: two side by side can list as a text that reads back otherwise
    // (`=<==<=` typed is <= = <= =, listed `<==<==`, read back <= <= = =), on the CPC too.
    constexpr std::string_view SEPARATORS = " :,;()";
    std::string text;
    std::size_t at = 0;
    for (unsigned number = 10; at + 2 < data.size() && number < 2000; number += 10) {
        text += std::to_string(number) + " ";
        const std::size_t items = 1 + data[at++] % 12;
        for (std::size_t i = 0; i < items && at + 2 < data.size(); ++i, at += 3) {
            const std::string next = item(data[at], data[at + 1]);
            char separator = SEPARATORS[data[at + 2] % SEPARATORS.size()];
            // Blanks between digits join two integers into one, a real past 9 digits.
            if (separator == ' ' && next.back() >= '0' && next.back() <= '9') separator = ',';
            text += next;
            text += separator;
        }
        text += '\n';
    }
    return text;
}

bool allLinesFit(const std::string& listing) {
    std::size_t start = 0;
    for (std::size_t end = listing.find('\n'); end != std::string::npos;
         start = end + 1, end = listing.find('\n', start)) {
        if (end - start > BASIC_MAX_TEXT_LINE) return false;
    }
    return true;
}

void checkItemRoundTrip(std::span<const std::uint8_t> data) {
    const std::string text = itemText(data);
    Bytes program;
    BasicWarnings warnings;
    BasicMessage refusal;
    if (!tokeniseText(Bytes(text.begin(), text.end()), program, warnings, refusal)) return;
    std::string listing;
    ListFault fault;
    requireProperty(listProgram(program, listing, fault), "a text of items lists");
    if (!allLinesFit(listing)) return;
    Bytes again;
    if (!tokeniseText(Bytes(listing.begin(), listing.end()), again, warnings, refusal)) return;
    requireProperty(again == program, "a text of items tokenises back from its listing");
}

// A line of printable ASCII, as typed on the CPC, made of the input: what either
// BASIC stores for it is a program that BASIC lists.
void checkTypedLineLists(std::span<const std::uint8_t> data) {
    std::string line = "10 ";
    for (const std::uint8_t byte : data.first(std::min<std::size_t>(data.size(), 252))) {
        line += static_cast<char>(0x20 + byte % 0x5F);
    }
    for (const BasicVersion version : {BasicVersion::Basic11, BasicVersion::Basic10}) {
        Bytes program;
        BasicWarnings warnings;
        BasicMessage refusal;
        if (!tokeniseText(Bytes(line.begin(), line.end()), program, warnings, refusal, version)) {
            continue;
        }
        std::string listing;
        ListFault fault;
        requireProperty(listProgram(program, listing, fault, version),
                        "a typed line that is stored lists back in its BASIC");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Buffers of their own exact size, so that AddressSanitizer catches any read past them.
    const Bytes bytes(data, data + size);

    Bytes program;
    BasicWarnings warnings;
    BasicMessage refusal;
    if (tokeniseText(bytes, program, warnings, refusal)) {
        std::string listing;
        ListFault fault;
        requireProperty(listProgram(program, listing, fault), "every tokenised program lists");
        // A byte dropped from a DATA can leave it glued to what followed (`DATA\x80` `10`
        // lists as DATA10, a name when typed again), on the CPC too.
        const bool dropped =
            std::any_of(warnings.kept.begin(), warnings.kept.end(), [](const BasicMessage& w) {
                return w.kind == BasicMessageKind::Note &&
                       (w.note.kind == BasicNoteKind::DroppedFromData ||
                        w.note.kind == BasicNoteKind::SpaceInData);
            });
        if (!dropped) checkListingTokenises(listing);
    } else {
        requireProperty(
            refusal.kind != BasicMessageKind::Note || refusal.note.kind != BasicNoteKind::None,
            "a refused text says why");
    }

    // Bytes that no tokeniser made can list as text that no tokeniser reads back the
    // same way (a letter byte before REM lists as `HREM`, a name, on the CPC too): of
    // them, only a listing or a reason is asked.
    std::string listing;
    ListFault fault;
    if (listProgram(bytes, listing, fault)) {
        requireProperty(listing.empty() || listing.back() == '\n', "a listing ends its lines");
    } else {
        requireProperty(fault.kind != ListFaultKind::None,
                        "a program that cannot be listed says why");
    }

    checkItemRoundTrip(bytes);
    checkTypedLineLists(bytes);
    return 0;
}
