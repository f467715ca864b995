// Menu choice 2: the header read back from the CPC file and shown.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "header/amsdos_header.hpp"

// What the information screen says when the checksum does not hold.
inline constexpr std::string_view BAD_CHECKSUM_MESSAGE =
    "Pas de header Amsdos ou header corrompu : checksum incorrect.\n";

// Reads the first 128 bytes of the file behind `cpcReader`, from its start, into
// `header`. Bytes the file does not hold leave those of `header` as they were.
void readHeaderBack(std::FILE* cpcReader, AmsdosHeader& header);

// The information screen's text for `header`: its seven field lines and the
// closing line when the checksum holds, the checksum message otherwise.
std::string headerInfoText(const AmsdosHeader& header);

// The seven field lines alone (user, name, type, length, execution and load
// addresses, checksums), as the information screen shows them. The name's bytes
// are in their safe form for a terminal (printableText): none can drive it.
std::string headerFieldLines(const AmsdosHeader& header);

// The same lines as scripted --info shows them, the length being the file's
// (headerFileLength): a file of 65536 bytes shows "Taille : &10000 (65536) octets",
// where the information screen shows its 16-bit length, 0.
std::string scriptedFieldLines(const AmsdosHeader& header);

// Clears the screen, shows headerInfoText and waits for a key. Returns 1 when the
// fields were shown, 0 when the checksum did not hold.
int showHeaderInfo(const AmsdosHeader& header);
