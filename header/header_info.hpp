// Menu choice 2: the header read back from the CPC file and shown.
#pragma once

#include <cstdio>
#include <string>

#include "header/amsdos_header.hpp"

// Reads the first 128 bytes of the file behind `cpcReader`, from its start, into
// `header`. Bytes the file does not hold leave those of `header` as they were.
void readHeaderBack(std::FILE* cpcReader, AmsdosHeader& header);

// The information screen's text for `header`: its seven field lines and the
// closing line when the checksum holds, the checksum message otherwise.
std::string headerInfoText(const AmsdosHeader& header);

// Clears the screen, shows headerInfoText and waits for a key. Returns true when the
// fields were shown, false when the checksum did not hold.
bool showHeaderInfo(const AmsdosHeader& header);
