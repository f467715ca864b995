// What the BASIC tests share: bytes written as hexadecimal text ("BF 20 0F"), one
// line tokenised or listed, and a whole text made a program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using BasicBytes = std::vector<std::uint8_t>;

// "BF 20 0F" as bytes; any character but a hexadecimal digit separates.
BasicBytes hexBytes(std::string_view hex);

// `bytes` as "BF 20 0F", for messages.
std::string hexText(const BasicBytes& bytes);

// The body of a typed line, or "refused: REASON" as the only byte text when it is
// refused: compared as hexText so that a failure shows both.
std::string tokenisedBody(std::string_view line);

// `body` as line `number` of a program, listed: "10 PRINT" without the line end, or
// "refused: REASON".
std::string listedBody(const BasicBytes& body, std::uint32_t number = 10);

// The program that `text` makes, or empty with the refusal in `refusal`.
BasicBytes programOf(std::string_view text, std::string* refusal = nullptr,
                     std::vector<std::string>* warnings = nullptr);

// A program of the given lines (number, body), then 00 00.
BasicBytes programFromLines(const std::vector<std::pair<std::uint32_t, BasicBytes>>& lines);

// samples/loader.bas, as the CPC holds it.
extern const BasicBytes LOADER_PROGRAM;
