// The files that a BASIC loader put on a disc or a tape reads by name (LOAD"GAME",
// RUN"GAME", CHAIN, MERGE, OPENIN), looked for as the CPC would look for them on
// that image: each one it would not find is a warning, naming the text's line and
// the file. Nothing here prints.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disc/amsdos_disc.hpp"

// The warning lines for the files that `program`, tokenised from the text `text`,
// names and that AMSDOS would not find in user area `user` of `catalogue` (the disc
// with every file of the call on it): a name with a dot as it is, a name without
// one as NAME., NAME.BAS, then NAME.BIN, a drive or user before a colon left out;
// a name that AMSDOS cannot hold is told as such. An empty name names no file.
std::vector<std::string> discLoaderWarnings(const std::string& text,
                                            std::span<const std::uint8_t> program,
                                            const DiscCatalogue& catalogue, std::uint8_t user);

// The warning lines for the files that `program`, tokenised from the text `text`,
// names and that are none of `after`, the names of the files that follow it on the
// tape: the firmware reads on, never back. A name is found as the firmware finds it:
// with no extension added, its first 16 characters, a-z and A-Z alike, a leading `!`
// (no messages) left out; a file there with an extension that a disc would add to it
// (NAME.BAS, NAME.BIN) is told. An empty name (the next file) names none.
std::vector<std::string> tapeLoaderWarnings(const std::string& text,
                                            std::span<const std::uint8_t> program,
                                            std::span<const std::string> after);
