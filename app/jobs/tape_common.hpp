// What the tape jobs share: the tape of a call read and checked once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/jobs/failure.hpp"

// Reads the tape `name` whole into `tape`, refused (status 5) when it is no .cdt: the
// one check of its container in a call, which the tape module trusts after it. A
// missing tape is no failure when `mayBeMissing`: `tape` stays empty.
Check readTape(const std::string& name, bool mayBeMissing, std::vector<std::uint8_t>& tape);
