/*
 * Turns a listing into the bytes of a CPC BASIC program, wraps such a program in an AMSDOS file,
 * and finds the program inside a file. In tokeniseText each text line goes through tokeniseLine
 * and then storeLine, which keeps a map from line number to body along with a running byte count.
 * The map is written out only once the whole text is accepted, so a refusal leaves the caller's
 * program and warnings untouched. In the other direction, programOfFile returns a view into the
 * file it is given, so that buffer must outlive the result.
 */
#include "basic/basic_program.hpp"

#include <algorithm>
#include <map>

#include "basic/basic_tokeniser.hpp"
#include "header/amsdos_header.hpp"

namespace {

// A tokenised body without its length, number or terminator, and the text line it came from, which
// a later Replaced warning names.
struct StoredLine {
    std::vector<std::uint8_t> body;
    std::size_t textLine = 0;
};

// True for an empty line too.
bool onlyBlanks(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void pushWord(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

std::vector<std::uint8_t> programBytes(const std::map<std::uint32_t, StoredLine>& lines) {
    std::vector<std::uint8_t> program;
    for (const auto& [number, line] : lines) {
        pushWord(program, line.body.size() + 5);
        pushWord(program, number);
        program.insert(program.end(), line.body.begin(), line.body.end());
        program.push_back(0);
    }
    pushWord(program, 0);
    return program;
}

void addWarning(BasicWarnings& warnings, BasicMessage warning) {
    if (warnings.kept.size() < BASIC_WARNINGS_KEPT) {
        warnings.kept.push_back(warning);
    } else {
        ++warnings.more;
    }
}

// The bytes a stored line takes in the program: its length, number and terminator.
std::size_t storedSize(const std::vector<std::uint8_t>& body) { return body.size() + 5; }

// Puts `line` of text line `textLine` into `lines` as the CPC does with a typed line,
// `size` keeping the bytes of the program.
void storeLine(TokenisedLine& line, std::size_t textLine, std::uint32_t& highest,
               std::map<std::uint32_t, StoredLine>& lines, std::size_t& size,
               BasicWarnings& warnings) {
    const std::uint32_t number = line.number;
    const auto earlier = lines.find(line.number);
    if (line.body.empty()) {
        addWarning(warnings, {textLine, 0, number, BasicMessageKind::Deleted, {}, 0, 0});
        if (earlier != lines.end()) {
            // The size is taken off first, since erasing invalidates the iterator.
            size -= storedSize(earlier->second.body);
            lines.erase(earlier);
        }
        return;
    }
    if (earlier != lines.end()) {
        const auto first = static_cast<std::uint32_t>(earlier->second.textLine);
        addWarning(warnings, {textLine, 0, number, BasicMessageKind::Replaced, {}, first, 0});
        size -= storedSize(earlier->second.body);
    } else if (number < highest) {
        addWarning(warnings, {textLine, 0, number, BasicMessageKind::Sorted, {}, highest, 0});
    }
    highest = std::max(highest, line.number);
    size += storedSize(line.body);
    // Moves the body out, so its size has to be added before this.
    lines[line.number] = {std::move(line.body), textLine};
}

}  // namespace

bool tokeniseText(std::span<const std::uint8_t> text, std::vector<std::uint8_t>& program,
                  BasicWarnings& warnings, BasicMessage& refusal, BasicVersion version) {
    std::string_view rest = asText(text);
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    // A text saved by a CPC (SAVE"X",A) ends at its first 0x1A, the padding after it.
    rest = rest.substr(0, rest.find('\x1A'));
    std::map<std::uint32_t, StoredLine> lines;
    // Collected apart from the caller's warnings, which a refusal must not change.
    BasicWarnings found;
    std::uint32_t highest = 0;
    std::size_t size = 2;  // the end mark
    for (std::size_t textLine = 1; !rest.empty(); ++textLine) {
        // Without a further LF, find gives npos and the minimum makes the rest of the text the
        // last line.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Skipped lines still advance textLine, so messages match the source text.
        if (onlyBlanks(line)) continue;
        TokenisedLine tokenised;
        BasicNote note;
        if (!tokeniseLine(line, tokenised, note, version)) {
            refusal = {textLine, note.column, tokenised.number, BasicMessageKind::Note, note, 0, 0};
            return false;
        }
        for (const BasicNote& warning : tokenised.warnings) {
            addWarning(found, {textLine, warning.column, tokenised.number, BasicMessageKind::Note,
                               warning, 0, 0});
        }
        const std::uint32_t number = tokenised.number;
        storeLine(tokenised, textLine, highest, lines, size, found);
        // Tested after each line with replaced and deleted bodies already taken off; exactly
        // BASIC_MAX_PROGRAM bytes still pass.
        if (size > BASIC_MAX_PROGRAM) {
            refusal = {textLine, 0, number, BasicMessageKind::TooLarge, {}, 0, size};
            return false;
        }
    }
    program = programBytes(lines);
    // Goes through addWarning again so the cap covers what the caller already held: 60 kept before
    // and 70 found here leave 100 kept and 30 more.
    for (const BasicMessage& warning : found.kept) addWarning(warnings, warning);
    warnings.more += found.more;
    return true;
}

std::vector<std::uint8_t> savedBasicFile(std::span<const std::uint8_t> program,
                                         std::string_view cpcName) {
    AmsdosHeader header{};
    buildHeader(header, 0, BASIC_FILE_TYPE, BASIC_LOAD_ADDRESS, 0, cpcName,
                static_cast<std::uint32_t>(program.size()));
    std::vector<std::uint8_t> file(HEADER_SIZE + program.size());
    std::copy(header.begin(), header.end(), file.begin());
    std::copy(program.begin(), program.end(), file.begin() + HEADER_SIZE);
    return file;
}

// Writes the fault only when it returns false.
bool listableType(std::uint32_t fileType, ProgramFault& fault) {
    if (fileType == BASIC_FILE_TYPE) return true;
    fault = {fileType == PROTECTED_BASIC_FILE_TYPE ? ProgramFaultKind::Protected
                                                   : ProgramFaultKind::OtherType,
             fileType};
    return false;
}

bool programOfFile(std::span<const std::uint8_t> file, std::span<const std::uint8_t>& program,
                   ProgramFault& fault) {
    const std::optional<AmsdosHeader> header = leadingHeader(file);
    if (!header) {
        // A program starts with a line's length, below 300: its second byte is 0 or 1.
        // A listing starts with a line number, its digits.
        if (file.size() >= 2 && file[0] >= '0' && file[0] <= '9' && file[1] >= ' ') {
            fault = {ProgramFaultKind::Text, 0};
            return false;
        }
        program = file;
        return true;
    }
    if (!listableType(decodeHeader(*header).fileType, fault)) return false;
    const std::uint32_t length = headerFileLength(*header);
    const std::span<const std::uint8_t> past = bytesPastHeader(file);
    // Must come before first(length), which is undefined beyond the end of the span. Bytes past
    // the header's length are left out of the program.
    if (past.size() < length) {
        fault = {ProgramFaultKind::Shorter, 0};
        return false;
    }
    program = past.first(length);
    return true;
}
