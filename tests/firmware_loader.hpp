// A CPC that loads a tape with RUN", as its firmware does with the cassette motor:
// written from the facts of the format and apart from tape/. The firmware starts the
// motor after the key press and again after each block (a header record and its data
// record), and listens only once the tape is up to speed, FIRMWARE_WAIT later: a
// record whose leader has gone by then is lost. The tape runs on through the wait,
// as a deck does once the motor is on and as audio from a PC always does.
#pragma once

#include <cstdint>
#include <vector>

#include "tape/cpc_tape.hpp"
#include "tape/tape_pulses.hpp"

// The wait, in T-states: 2.56 s, as measured on the firmware's own code.
inline constexpr std::uint64_t FIRMWARE_WAIT = 256 * TAPE_CLOCK_HZ / 100;

// The records that the firmware hears in `signal`, played from its start at the key
// press: after each wait, the first header record (a leader of at least 256 pulses,
// the sync bit, the sync byte 0x2C, one segment and its CRC), then the data record
// right after it, of as many segments as the header announces.
std::vector<TapeRecord> firmwareRecords(const std::vector<TapePulse>& signal);

// The files those records hold, as gatherFiles gathers them.
std::vector<TapeEntry> firmwareFiles(const std::vector<TapePulse>& signal);
