// What the tape jobs share: the tape of a call read and checked once, and the exit
// status of each outcome of the tape module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/jobs/failure.hpp"
#include "tape/cpc_tape.hpp"

// Reads the tape `name` whole into `tape`, refused (status 5) when it is no .cdt: the
// one check of its container in a call, which the tape module trusts after it. A
// missing tape is no failure when `mayBeMissing`: `tape` stays empty.
Check readTape(const std::string& name, bool mayBeMissing, std::vector<std::uint8_t>& tape);

// The exit status of `outcome`: 0, 6 for a name not on the tape, 4 for a tape past
// its size, 5 for no tape or a damaged one.
ExitStatus statusOf(TapeOutcome outcome);
