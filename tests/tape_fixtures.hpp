// What the tape tests share, written from the facts of the format and apart from
// tape/: a CRC, records and .cdt blocks of their own making, a reading of the 0x11
// blocks a tape holds, a reading of an 8-bit WAV into pulses, and the runs of the
// examiners (tzxlist, tape2wav).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tape/tape_pulses.hpp"
#include "temp_dir.hpp"

using TapeBytes = std::vector<std::uint8_t>;

// CRC-16 CCITT from 0xFFFF over `bytes`, inverted, as the firmware stores it.
std::uint16_t referenceCrc(const TapeBytes& bytes);

// A record after its sync bit: `sync`, then `content` in 256-byte segments (the last
// padded with zeros, at least one), each with its CRC high byte first, then 4 × 0xFF.
TapeBytes referenceRecord(std::uint8_t sync, const TapeBytes& content);

// The 64 bytes of a block header record.
struct ReferenceHeader {
    std::string name;
    std::uint8_t block = 1;
    bool last = true;
    std::uint8_t type = 2;
    std::uint16_t length = 0;
    std::uint16_t load = 0;
    bool first = true;
    std::uint16_t logical = 0;
    std::uint16_t exec = 0;
};
TapeBytes referenceHeader(const ReferenceHeader& header);

// A .cdt built block by block.
class CdtBuilder {
  public:
    CdtBuilder();
    CdtBuilder& standard(std::uint16_t pauseMs, const TapeBytes& data);  // 0x10
    CdtBuilder& turbo(std::uint16_t zero, std::uint16_t one, std::uint16_t pilotPulses,
                      std::uint16_t pauseMs, const TapeBytes& data);  // 0x11
    CdtBuilder& tone(std::uint16_t length, std::uint16_t count);      // 0x12
    CdtBuilder& pulses(const std::vector<std::uint16_t>& lengths);    // 0x13
    CdtBuilder& pureData(std::uint16_t zero, std::uint16_t one, std::uint16_t pauseMs,
                         const TapeBytes& data);  // 0x14
    CdtBuilder& pause(std::uint16_t ms);          // 0x20
    CdtBuilder& text(std::string_view text);      // 0x30
    CdtBuilder& archive(std::string_view title);  // 0x32
    CdtBuilder& raw(const TapeBytes& block);      // any bytes, ID first
    const TapeBytes& bytes() const { return bytes_; }

  private:
    void word(std::uint32_t value, std::size_t size);
    TapeBytes bytes_;
};

// A tape of `size` bytes (at least 15): its signature, then one block of an ID
// unknown to the format, skipped by its 4-byte length, which holds no signal.
TapeBytes tapeOfSize(std::size_t size);

// A block 0x11 of a tape, its fields as stored.
struct TurboBlock {
    std::uint16_t pilot = 0, sync1 = 0, sync2 = 0, zero = 0, one = 0, pilotPulses = 0;
    std::uint8_t lastBits = 0;
    std::uint16_t pauseMs = 0;
    TapeBytes data;
};

// The 0x11 blocks of a tape that the writer made new, read by the test: it starts
// with a block 0x20 of 3000 ms, the silence before the first leader. Fails the test
// on any other start or block.
std::vector<TurboBlock> turboBlocks(const TapeBytes& tape);

// The pulses of an 8-bit mono PCM WAV: each run of samples on one side of the middle
// level (0x80, with a margin of 0x20) one pulse, samples within the margin silence,
// lengths in T-states of the 3.5 MHz clock.
std::vector<TapePulse> wavPulses(const TapeBytes& wav);

// tzxlist's listing, a block a line: its type, then the lines that describe it
// (pilot pulses, sync pulses, data bits, data length, pause), joined by "|".
std::vector<std::string> tzxlistBlocks(const std::string& listing);

// The line of tzxlistBlocks for a block 0x11 as the writer makes it for a CPC
// record: 4096 pilot pulses of a one-bit, sync and data pulses of `zero` and `one`
// T-states, `dataLength` bytes, then `pauseMs`.
std::string tzxlistLine(int zero, int one, std::size_t dataLength, int pauseMs);

// The lines of tzxlistBlocks for a tape that the writer made new with files of
// these sizes and speeds (1000 or 2000 baud), in order: the silence of 3000 ms that
// starts it, then a header record and a data record a block.
struct WrittenFile {
    std::size_t size = 0;
    unsigned baud = 2000;
};
std::vector<std::string> writtenListing(const std::vector<WrittenFile>& files);

// True when `tool` can be run.
bool haveTool(const std::string& tool);

// Runs `command` through the shell in `dir` for 60 seconds at most: its status, its
// output (standard output and error) in `output`.
int runCommand(const TempDir& dir, const std::string& command, std::string& output);

TapeBytes readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const TapeBytes& bytes);

// `size` bytes of varied values, different for each seed.
TapeBytes tapePattern(std::size_t size, std::uint8_t seed);
