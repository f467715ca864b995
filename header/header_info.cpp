/*
 * Reads a header back from an open file and shows its fields, or the checksum message when
 * verifyHeader refuses it.
 */
#include "header/header_info.hpp"

#include "console/console.hpp"
#include "header/header_text.hpp"

void readHeaderBack(std::FILE* cpcReader, AmsdosHeader& header) {
    std::fseek(cpcReader, 0, SEEK_SET);
    std::clearerr(cpcReader);
    (void)std::fread(header.data(), 1, header.size(), cpcReader);
}

std::string headerInfoText(const AmsdosHeader& header) {
    if (!verifyHeader(header)) {
        return std::string(BAD_CHECKSUM_MESSAGE) + "\n";
    }
    return headerFieldLines(header) + "\n\nAppuyez sur une touche\n";
}

bool showHeaderInfo(const AmsdosHeader& header) {
    clearScreen();
    writeText(headerInfoText(header));
    flushOutput();
    readKey();
    // Repeats the test made by headerInfoText on the same unchanged header, so the result matches
    // the text shown.
    return verifyHeader(header);
}
