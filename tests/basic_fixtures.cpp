/*
 * Turns the short notations of the tests into program bytes and back, so that expected and actual
 * values are compared as readable text. Hexadecimal text becomes bodies through hexBytes,
 * programFromLines wraps the bodies as numbered lines, and the tokeniser or the lister is then run
 * on the result. A refusal comes back as a value, either a text starting with "refused: " or an
 * empty program, and the calling test does the asserting.
 */
#include "basic_fixtures.hpp"

#include <cstdio>

#include "app/fault_text.hpp"
#include "basic/basic_lister.hpp"
#include "basic/basic_program.hpp"
#include "basic/basic_tokeniser.hpp"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

BasicBytes hexBytes(std::string_view hex) {
    BasicBytes bytes;
    // The first digit of a pair waits here; -1 means that none is waiting.
    int high = -1;
    for (const char c : hex) {
        const int value = hexValue(c);
        // A separator leaves a waiting digit in place, so "B F" also gives BF. A last digit
        // without a partner is dropped.
        if (value < 0) continue;
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    return bytes;
}

std::string hexText(const BasicBytes& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // Room for two digits and the closing null.
        char two[4];
        std::snprintf(two, sizeof two, "%02X", byte);
        if (!text.empty()) text += ' ';
        text += two;
    }
    return text;
}

std::string tokenisedBody(std::string_view line) {
    TokenisedLine tokenised;
    BasicNote refusal;
    if (!tokeniseLine(line, tokenised, refusal)) return "refused: " + basicNoteText(refusal);
    return hexText(tokenised.body);
}

std::string listedBody(const BasicBytes& body, std::uint32_t number) {
    std::string text;
    ListFault fault;
    if (!listProgram(programFromLines({{number, body}}), text, fault)) {
        return "refused: " + listFaultReason(fault);
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

BasicBytes programOf(std::string_view text, std::string* refusal,
                     std::vector<std::string>* warnings) {
    BasicBytes program;
    BasicWarnings found;
    BasicMessage reason;
    const BasicBytes bytes(text.begin(), text.end());
    if (!tokeniseText(bytes, program, found, reason)) {
        if (refusal != nullptr) *refusal = describeMessage(reason);
        // Empty can only mean refused: a text without lines still gives the end mark 00 00.
        return {};
    }
    if (warnings != nullptr) {
        for (const BasicMessage& warning : found.kept) {
            warnings->push_back(describeMessage(warning));
        }
        // Warnings that were counted but not kept become one last entry, such as "+149".
        if (found.more != 0) warnings->push_back("+" + std::to_string(found.more));
    }
    return program;
}

BasicBytes programFromLines(const std::vector<std::pair<std::uint32_t, BasicBytes>>& lines) {
    BasicBytes program;
    for (const auto& [number, body] : lines) {
        const std::size_t length = body.size() + 5;
        program.push_back(static_cast<std::uint8_t>(length & 0xFF));
        program.push_back(static_cast<std::uint8_t>(length >> 8));
        program.push_back(static_cast<std::uint8_t>(number & 0xFF));
        program.push_back(static_cast<std::uint8_t>(number >> 8));
        program.insert(program.end(), body.begin(), body.end());
        program.push_back(0);
    }
    program.push_back(0);
    program.push_back(0);
    return program;
}

// samples/loader.bas, as the CPC holds it.
// clang-format off
const BasicBytes LOADER_PROGRAM = hexBytes(
    // 10 ' The loader of HELLO.BIN, on a disc or a tape
    "34 00 0A 00 01 C0 20 54 68 65 20 6C 6F 61 64 65 72 20 6F 66 20 48 45 4C 4C 4F 2E 42 49 4E"
    " 2C 20 6F 6E 20 61 20 64 69 73 63 20 6F 72 20 61 20 74 61 70 65 00"
    // 20 MODE 1:INK 0,1:INK 1,24:BORDER 1
    " 19 00 14 00 AD 20 0F 01 A2 20 0E 2C 0F 01 A2 20 0F 2C 19 18 01 82 20 0F 00"
    // 30 MEMORY &3FFF
    " 0A 00 1E 00 AA 20 1C FF 3F 00"
    // 40 LOAD"HELLO.BIN",&4000
    " 15 00 28 00 A8 22 48 45 4C 4C 4F 2E 42 49 4E 22 2C 1C 00 40 00"
    // 50 CALL &4000
    " 0A 00 32 00 83 20 1C 00 40 00"
    // the end mark
    " 00 00");
// clang-format on
