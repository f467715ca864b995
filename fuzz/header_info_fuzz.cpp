// Any 128 bytes read back as a header: decoding, verifying, the rule of the jobs, the information
// screen's text and the header's texts of scripted use, each against the bytes
// themselves; whatever the name bytes, no
// control byte of them reaches the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console/text_format.hpp"
#include "fuzz_check.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_info.hpp"
#include "header/header_text.hpp"

namespace {

std::uint32_t word(const AmsdosHeader& header, std::size_t offset) {
    return header[offset] + 256u * header[offset + 1];
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The seven field lines, from the bytes and nothing else; the name in its safe
// form for a terminal.
std::string expectedFieldLines(const AmsdosHeader& header, std::uint32_t sum,
                               std::uint32_t length) {
    std::string name;
    for (std::size_t offset = 1; offset <= 12; ++offset) {
        name.push_back(header[offset] == 0 ? ' ' : static_cast<char>(header[offset]));
    }
    return "User  " + std::to_string(header[0]) + " \n" + "Nom : " + printableText(name) + " \n" +
           "Type : " + std::string(fileTypeLabel(header[18])) + "\n" + "Taille : &" + hex(length) +
           " (" + std::to_string(length) + ") octets\n" + "Adresse d'execution : &" +
           hex(word(header, 26)) + "\n" + "Adresse d'implantation :&" + hex(word(header, 21)) +
           "\n" + "CheckSum :&" + hex(word(header, 67)) + " Somme :&" + hex(sum) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A block of its own, so that AddressSanitizer catches any byte read past it.
    auto header = std::make_unique<AmsdosHeader>();
    std::copy(data, data + std::min(size, HEADER_SIZE), header->begin());
    const AmsdosHeader before = *header;

    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset < 67; ++offset) sum += before[offset];
    requireProperty(static_cast<std::uint32_t>(headerChecksum(*header)) == sum,
                    "the checksum is the sum of bytes 0-66");

    const AmsdosHeaderFields fields = decodeHeader(*header);
    requireProperty(fields.user == before[0] && fields.fileType == before[18],
                    "user and type are bytes 0 and 18");
    requireProperty(
        fields.loadAddress == word(before, 21) && fields.logicalLength == word(before, 24) &&
            fields.execAddress == word(before, 26) && fields.checksum == word(before, 67),
        "the words are read low byte first, never negative");
    requireProperty(verifyHeader(*header) == (sum == fields.checksum),
                    "a header verifies when its stored checksum is the sum");

    // The one rule by which the jobs take a file for one with a header: the same
    // sum, asked of the bytes as they are, with none below 69 bytes.
    const std::optional<AmsdosHeader> leading = leadingHeader(std::span(data, size));
    requireProperty(leading.has_value() == (size >= HEADER_RULE_SIZE && sum == fields.checksum),
                    "the rule holds where the sum does, on 69 bytes or more");
    requireProperty(!leading || std::equal(leading->begin(), leading->end(), before.begin()),
                    "the header taken is the file's first 128 bytes, zeros past its end");
    requireProperty(!leading || isBlankHeader(*leading) ==
                                    std::all_of(data, data + HEADER_RULE_SIZE,
                                                [](std::uint8_t byte) { return byte == 0; }),
                    "a blank header is one whose bytes 0 to 68 are zero");

    const std::string text = headerInfoText(*header);
    if (sum == fields.checksum) {
        requireProperty(text == expectedFieldLines(before, sum, word(before, 24)) +
                                    "\n\nAppuyez sur une touche\n",
                        "the screen shows the stored fields");
    } else {
        requireProperty(text == "Pas de header Amsdos ou header corrompu : checksum incorrect.\n",
                        "a header whose checksum does not hold shows the message alone");
    }
    requireProperty(headerFieldLines(*header) == expectedFieldLines(before, sum, word(before, 24)),
                    "the field lines show the stored fields");
    const std::string lines = headerFieldLines(*header);
    requireProperty(std::count(lines.begin(), lines.end(), '\n') == 7 &&
                        std::none_of(lines.begin(), lines.end(),
                                     [](char byte) {
                                         const auto value = static_cast<std::uint8_t>(byte);
                                         return (value < 0x20 && value != '\n') || value == 0x7F;
                                     }),
                    "the field lines hold seven line ends and no other C0 control or DEL");
    // Scripted --info shows the file's length: the 24-bit real length, or the
    // logical length when that is 0.
    const std::uint32_t realLength = word(before, 64) + 65536u * before[66];
    const std::uint32_t fileLength = realLength != 0 ? realLength : word(before, 24);
    requireProperty(scriptedFieldLines(*header) == expectedFieldLines(before, sum, fileLength),
                    "scripted --info shows the stored fields with the file's length");
    requireProperty(checksumLine(static_cast<int>(sum)) ==
                        "Somme des octets/CheckSum Header : " + hex(sum) + "\n",
                    "the checksum line shows the sum in lower-case hexadecimal");
    requireProperty(text.starts_with(BAD_CHECKSUM_MESSAGE) != (sum == fields.checksum),
                    "the bad-checksum message is shown exactly when the checksum does not hold");
    requireProperty(*header == before, "reading a header changes none of its bytes");
    return 0;
}
