/*
 * Turns a header into the text shown to the user. Both public listings share one layout and differ
 * only in the length they pass to it: the 16-bit logical length, or the file length that prefers
 * the 24-bit field. A file of 65536 bytes therefore shows as 0 in the first and 65536 in the
 * second.
 */
#include "header/header_text.hpp"

#include "console/text_format.hpp"

namespace {

constexpr std::size_t NAME_FIRST = 1;
constexpr std::size_t NAME_LENGTH = 12;  // name, extension and byte 12

// Header bytes 1 to 12, each NUL shown as a space, in their safe form for a terminal.
std::string nameText(const AmsdosHeader& header) {
    std::string text;
    for (std::size_t offset = NAME_FIRST; offset < NAME_FIRST + NAME_LENGTH; ++offset) {
        // A NUL kept here could end the name early where it is printed through %s.
        text.push_back(header[offset] == 0 ? ' ' : static_cast<char>(header[offset]));
    }
    return printableText(text);
}

std::string fieldLines(const AmsdosHeader& header, std::uint32_t length) {
    const AmsdosHeaderFields fields = decodeHeader(header);
    // Summed afresh and shown beside the stored value, so a mismatch is visible.
    const auto sum = static_cast<unsigned>(headerChecksum(header));
    // Copied to a string because %s needs a terminator, which a string_view does not promise.
    const std::string label(fileTypeLabel(fields.fileType));
    std::string text;
    text += formatText("User  %u \n", fields.user);
    text += formatText("Nom : %s \n", nameText(header).c_str());
    text += formatText("Type : %s\n", label.c_str());
    text += formatText("Taille : &%x (%u) octets\n", length, length);
    text += formatText("Adresse d'execution : &%x\n", fields.execAddress);
    text += formatText("Adresse d'implantation :&%x\n", fields.loadAddress);
    text += formatText("CheckSum :&%x Somme :&%x\n", fields.checksum, sum);
    return text;
}

}  // namespace

// Compares the whole value, not its bit fields, so ASCII_FILE_TYPE (0x16) gives the question
// marks.
std::string_view fileTypeLabel(std::uint32_t fileType) {
    switch (fileType) {
        case 0:
            return "Basic";
        case 1:
            return "Basic Protégé/Protected Basic";
        case 2:
            return "Binaire/Binary";
        case 3:
            return "Binaire Protégé/Protected Binary";
        default:
            return "????";
    }
}

std::string checksumLine(int sum) {
    return formatText("Somme des octets/CheckSum Header : %x\n", static_cast<unsigned>(sum));
}

std::string headerFieldLines(const AmsdosHeader& header) {
    return fieldLines(header, decodeHeader(header).logicalLength);
}

std::string scriptedFieldLines(const AmsdosHeader& header) {
    return fieldLines(header, headerFileLength(header));
}
