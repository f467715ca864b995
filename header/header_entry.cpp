#include "header/header_entry.hpp"

#include <string>

#include "console/console.hpp"
#include "console/hex_parse.hpp"
#include "console/text_format.hpp"
#include "header/header_text.hpp"

namespace {

// One question: what is pending is dropped, the prompt shown, one word read. A
// word that is no hexadecimal number, in any notation hexNumberDigits reads, is
// told in one line and the prompt's last line asked again; the empty word of an
// input that ended is 0, as it has no answer to wait for.
std::int32_t askHex(std::string_view prompt) {
    std::string_view question = prompt;
    while (true) {
        discardPendingInput();
        writeText(question);
        flushOutput();
        const std::string answer = readWord();
        if (answer.empty()) return 0;
        const std::string_view digits = hexNumberDigits(answer);
        if (!digits.empty()) return parseHex(digits);
        writeText(
            formatText("%s : pas un nombre hexadécimal/not a hexadecimal number (4000, &4000)\n",
                       printableText(answer).c_str()));
        question = prompt.substr(prompt.rfind('\n') + 1);
    }
}

}  // namespace

bool enterHeader(AmsdosHeader& header, std::string_view cpcName, std::int32_t dosSize) {
    clearScreen();
    writeText("Rentrez vos valeurs en HEXADECIMAL et sans inverser les octets.\n");
    writeText("Enter values into HEXADECIMAL and without swap byes of words.\n");
    writeText("Exemple : 4000 => FA0 ou 0FA0.\n\n");
    writeText(formatText("Taille/Size : %d octets/bytes\n", dosSize));
    const std::int32_t user = askHex("User (0 le plus courant/0 is most used, max FF): ");
    const std::int32_t fileType = askHex(
        "Type de fichier.\n"
        "\nBasic=0\nBasic Protégé/Protected Basic=1\nBinaire/Binary=2\n"
        "Binaire Protégé/Protected Binary=3\nAlors ? ");
    const std::int32_t loadAddress = askHex("\nAdresse d'implantation/load address : ");
    const std::int32_t execAddress = askHex("\nAdresse d'exécution/address of execution : ");
    // The header keeps the low bits of each answer, as wide as its field.
    const int sum = buildHeader(
        header, static_cast<std::uint8_t>(user), static_cast<std::uint8_t>(fileType),
        static_cast<std::uint16_t>(loadAddress), static_cast<std::uint16_t>(execAddress), cpcName,
        static_cast<std::uint32_t>(dosSize));
    writeText("\n");
    writeText(checksumLine(sum));
    writeText("\nVous confirmez(O/N)/confirm (Y/N)?");
    flushOutput();
    const int key = readKey();
    const char answer = key > 0 && key < 128 ? upperCaseAscii(static_cast<char>(key)) : '\0';
    return answer == 'O' || answer == 'Y';
}

bool readDosBytesAgain(std::FILE* dosFile, std::vector<std::uint8_t>& dataBuffer,
                       std::int32_t dosSize) {
    // `dataBuffer` must already hold at least this many bytes, as it is not resized here, and
    // `dosSize` must not be negative.
    const auto size = static_cast<std::size_t>(dosSize);
    std::clearerr(dosFile);
    std::fseek(dosFile, 0, SEEK_SET);
    return std::fread(dataBuffer.data(), 1, size, dosFile) == size;
}
