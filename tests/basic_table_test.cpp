// Lines typed into the CPC's own BASIC, each with the bytes the CPC stored for it
// and what its LIST showed for those bytes: 7,007 random lines typed on a 6128
// (BASIC 1.1) and more typed on a 464 (BASIC 1.0), kept as they were measured in
// tests/fixtures. Every row is a case for both directions: the text tokenises to the
// stored bytes, and the stored bytes list as the CPC listed them.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "basic/basic_lister.hpp"
#include "basic/basic_tokeniser.hpp"
#include "basic_fixtures.hpp"

namespace {

struct MeasuredLine {
    std::size_t row = 0;  // in the table, from 1 for the header
    std::string text;
    std::string stored;  // hexadecimal: length, number, body and terminator
    std::string listed;
};

// The rows of a table of text, stored bytes and listing, separated by tabs, after
// its header; empty when the file cannot be read.
std::vector<MeasuredLine> readTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<MeasuredLine> rows;
    std::string line;
    for (std::size_t row = 1; std::getline(in, line); ++row) {
        if (row == 1) continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        MeasuredLine measured;
        measured.row = row;
        std::getline(fields, measured.text, '\t');
        std::getline(fields, measured.stored, '\t');
        std::getline(fields, measured.listed);
        rows.push_back(measured);
    }
    return rows;
}

// The whole stored line that the tokeniser makes of `text`, or "refused: REASON".
std::string storedLine(const std::string& text, BasicVersion version) {
    TokenisedLine line;
    BasicNote refusal;
    if (!tokeniseLine(text, line, refusal, version)) return "refused: " + basicNoteText(refusal);
    const BasicBytes bytes = programFromLines({{line.number, line.body}});
    return hexText(BasicBytes(bytes.begin(), bytes.end() - 2));
}

// What the lister shows of one stored line, without its line end, or "refused: REASON".
std::string listedLine(const BasicBytes& stored, BasicVersion version) {
    BasicBytes program = stored;
    program.push_back(0);
    program.push_back(0);
    std::string text;
    ListFault fault;
    if (!listProgram(program, text, fault, version)) return "refused: " + listFaultReason(fault);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

struct Table {
    const char* file;
    BasicVersion version;
    std::size_t rows;
};

}  // namespace

TEST(BasicMeasuredLines, EveryRowTokenisesToTheCpcsBytesAndListsAsItsList) {
    const std::vector<Table> tables = {
        {"basic-lines.tsv", BasicVersion::Basic11, 7007},
        {"basic-lines-464.tsv", BasicVersion::Basic10, 2343},
    };
    for (const Table& table : tables) {
        const std::vector<MeasuredLine> rows =
            readTable(std::string(GORBEL_SOURCE_DIR "/tests/fixtures/") + table.file);
        ASSERT_EQ(rows.size(), table.rows) << table.file;
        std::size_t failing = 0;
        std::ostringstream first;
        for (const MeasuredLine& row : rows) {
            const BasicBytes stored = hexBytes(row.stored);
            const std::string tokenised = storedLine(row.text, table.version);
            const std::string listed = listedLine(stored, table.version);
            const bool tokenisedRight = tokenised == hexText(stored);
            const bool listedRight = listed == row.listed;
            if (tokenisedRight && listedRight) continue;
            if (++failing > 5) continue;
            first << "\nrow " << row.row << ": " << row.text
                  << "\n  CPC stored:    " << hexText(stored) << "\n  gorbel stored: " << tokenised;
            if (!listedRight) {
                first << "\n  CPC listed:    " << row.listed << "\n  gorbel listed: " << listed;
            }
        }
        EXPECT_EQ(failing, 0u) << table.file << ": " << failing << " of " << rows.size()
                               << " rows fail; the first:" << first.str();
    }
}
