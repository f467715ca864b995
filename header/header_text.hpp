// The texts that tell a header's contents: its checksum line, its field lines and
// the message of a header whose checksum does not hold. Pure: shared by the menu's
// dialogs and by scripted use, it touches no terminal and no file.
#pragma once

#include <string>
#include <string_view>

#include "header/amsdos_header.hpp"

// What the information screen and scripted use say when the checksum does not hold
// (a line, without its line end).
inline constexpr std::string_view BAD_CHECKSUM_MESSAGE =
    "Pas de header Amsdos ou header corrompu : checksum incorrect.";

// Returns the label shown for a file type code: four labels for 0 to 3, "????"
// otherwise.
std::string_view fileTypeLabel(std::uint32_t fileType);

// Returns the line that shows a header's checksum `sum`, in lower-case hexadecimal.
std::string checksumLine(int sum);

// Returns the seven field lines (user, name, type, length, execution and load
// addresses, checksums) as the information screen shows them, the length being the
// 16-bit logical length. The name's bytes are in their safe form for a terminal
// (printableText): none can drive it.
std::string headerFieldLines(const AmsdosHeader& header);

// Returns the same lines as scripted --info shows them, the length being the file's
// (headerFileLength): a file of 65536 bytes shows "Taille : &10000 (65536) octets",
// where the information screen shows its 16-bit length, 0.
std::string scriptedFieldLines(const AmsdosHeader& header);
