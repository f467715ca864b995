/*
 * Builds the bytes of tapes and records by hand, and turns tapes, WAV samples and tzxlist output
 * back into values that tests can compare. A record goes from referenceHeader or plain content
 * through referenceRecord, which adds a referenceCrc to each segment, and can then be passed to a
 * CdtBuilder method as block data. CdtBuilder appends to one byte vector, so call order is block
 * order on the tape. On the listing side, writtenListing composes tzxlistLine strings that must
 * match the output of tzxlistBlocks character for character. The readers report mismatches through
 * EXPECT_EQ, which records a failure but lets the code go on.
 */
#include "tape_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "console/text_format.hpp"

// A file that can't be opened gives an empty vector, the same as an empty file.
TapeBytes readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return TapeBytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& file, const TapeBytes& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

TapeBytes tapePattern(std::size_t size, std::uint8_t seed) {
    TapeBytes bytes(size);
    // The seed changes only the low byte of the start state, so the first bytes of neighbouring
    // seeds can be equal before the sequences part.
    std::uint32_t state = 0x9E3779B9u ^ seed;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The high byte is taken because the low bits of such a generator repeat quickly: the
        // lowest byte has a period of 256 at most.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::uint16_t referenceCrc(const TapeBytes& bytes) {
    // Bit by bit, as a shift register fed with the message.
    unsigned crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned in = (byte >> bit) & 1u;
            const unsigned top = (crc >> 15) & 1u;
            crc = (crc << 1) & 0xFFFF;
            // The message bit is compared with the bit shifted out, so no 16 zero bits need to
            // follow the message. Empty input leaves 0xFFFF, which the final inversion turns into
            // 0.
            if (top != in) crc ^= 0x1021;
        }
    }
    return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

TapeBytes referenceRecord(std::uint8_t sync, const TapeBytes& content) {
    TapeBytes record{sync};
    // Rounds up: 256 bytes give 1 segment and 257 give 2. Empty content would give 0, hence the
    // separate case.
    const std::size_t segments = content.empty() ? 1 : (content.size() + 255) / 256;
    for (std::size_t s = 0; s < segments; ++s) {
        TapeBytes segment(256, 0);
        for (std::size_t i = 0; i < 256 && s * 256 + i < content.size(); ++i) {
            segment[i] = content[s * 256 + i];
        }
        // The CRC covers the padding too, so a short last segment is checked over its full 256
        // bytes.
        const std::uint16_t crc = referenceCrc(segment);
        record.insert(record.end(), segment.begin(), segment.end());
        record.push_back(static_cast<std::uint8_t>(crc >> 8));
        record.push_back(static_cast<std::uint8_t>(crc));
    }
    record.insert(record.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    return record;
}

TapeBytes referenceHeader(const ReferenceHeader& header) {
    TapeBytes bytes(64, 0);
    // A longer name is cut at 16 bytes and a shorter one keeps its zero padding.
    for (std::size_t i = 0; i < header.name.size() && i < 16; ++i) {
        bytes[i] = static_cast<std::uint8_t>(header.name[i]);
    }
    // Header words go low byte first, unlike the CRC that referenceRecord appends high byte first.
    auto put = [&bytes](std::size_t at, unsigned value) {
        bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    bytes[16] = header.block;
    bytes[17] = header.last ? 0xFF : 0;
    bytes[18] = header.type;
    put(19, header.length);
    put(21, header.load);
    bytes[23] = header.first ? 0xFF : 0;
    put(24, header.logical);
    put(26, header.exec);
    return bytes;
}

// These 10 bytes are why the first block starts at offset 10, which tapeOfSize and turboBlocks
// both count on.
CdtBuilder::CdtBuilder() : bytes_{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20} {}

// Appends the low `size` bytes of `value`, lowest first, and drops the rest: 3000 in 2 bytes
// becomes 0xB8, 0x0B. `size` can be 4 at most, as a larger shift would exceed the width of the
// value.
void CdtBuilder::word(std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The length field has 2 bytes, so `data` must hold no more than 65535 bytes for the two to agree.
CdtBuilder& CdtBuilder::standard(std::uint16_t pauseMs, const TapeBytes& data) {
    bytes_.push_back(0x10);
    word(pauseMs, 2);
    word(static_cast<std::uint32_t>(data.size()), 2);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

CdtBuilder& CdtBuilder::turbo(std::uint16_t zero, std::uint16_t one, std::uint16_t pilotPulses,
                              std::uint16_t pauseMs, const TapeBytes& data) {
    bytes_.push_back(0x11);
    // The stored order is pilot, first sync, second sync, zero, one, pilot count. The pilot takes
    // the length of a one-bit pulse and both syncs that of a zero-bit pulse.
    for (const std::uint16_t value : {one, zero, zero, zero, one, pilotPulses}) word(value, 2);
    // All 8 bits of the last data byte are used.
    bytes_.push_back(8);
    word(pauseMs, 2);
    word(static_cast<std::uint32_t>(data.size()), 3);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

CdtBuilder& CdtBuilder::tone(std::uint16_t length, std::uint16_t count) {
    bytes_.push_back(0x12);
    word(length, 2);
    word(count, 2);
    return *this;
}

CdtBuilder& CdtBuilder::pulses(const std::vector<std::uint16_t>& lengths) {
    bytes_.push_back(0x13);
    // The count is a single byte, so at most 255 lengths fit in a block.
    bytes_.push_back(static_cast<std::uint8_t>(lengths.size()));
    for (const std::uint16_t length : lengths) word(length, 2);
    return *this;
}

CdtBuilder& CdtBuilder::pureData(std::uint16_t zero, std::uint16_t one, std::uint16_t pauseMs,
                                 const TapeBytes& data) {
    bytes_.push_back(0x14);
    word(zero, 2);
    word(one, 2);
    bytes_.push_back(8);
    word(pauseMs, 2);
    word(static_cast<std::uint32_t>(data.size()), 3);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

CdtBuilder& CdtBuilder::pause(std::uint16_t ms) {
    bytes_.push_back(0x20);
    word(ms, 2);
    return *this;
}

CdtBuilder& CdtBuilder::text(std::string_view text) {
    bytes_.push_back(0x30);
    bytes_.push_back(static_cast<std::uint8_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

CdtBuilder& CdtBuilder::archive(std::string_view title) {
    // One text: 0x00 the full title.
    bytes_.push_back(0x32);
    // The block length counts what follows it: the number of texts, then the text's type and
    // length bytes, then the title. A title of 5 characters gives 8.
    word(static_cast<std::uint32_t>(1 + 2 + title.size()), 2);
    bytes_.push_back(1);
    bytes_.push_back(0x00);
    bytes_.push_back(static_cast<std::uint8_t>(title.size()));
    bytes_.insert(bytes_.end(), title.begin(), title.end());
    return *this;
}

CdtBuilder& CdtBuilder::raw(const TapeBytes& block) {
    bytes_.insert(bytes_.end(), block.begin(), block.end());
    return *this;
}

TapeBytes tapeOfSize(std::size_t size) {
    // Takes off the 10-byte signature, then the ID and its 4-byte length. A size of 20 leaves 5
    // bytes of filler; below 15 the unsigned subtraction would wrap.
    const std::size_t held = size - 10 - 5;
    TapeBytes block(5 + held, 0x55);
    block[0] = 0x60;
    for (std::size_t byte = 0; byte < 4; ++byte) {
        block[1 + byte] = static_cast<std::uint8_t>(held >> (8 * byte));
    }
    // The bytes must be copied here: bytes() returns a reference into the temporary builder, which
    // is gone after this statement.
    TapeBytes tape = CdtBuilder().raw(block).bytes();
    EXPECT_EQ(tape.size(), size);
    return tape;
}

std::vector<TurboBlock> turboBlocks(const TapeBytes& tape) {
    std::vector<TurboBlock> blocks;
    auto word = [&tape](std::size_t at) {
        return static_cast<std::uint16_t>(tape.at(at) | tape.at(at + 1) << 8);
    };
    // The silence the firmware waits through after the key press, as block 0x20.
    EXPECT_EQ(
        TapeBytes(tape.begin() + 10, tape.begin() + std::min<std::ptrdiff_t>(13, std::ssize(tape))),
        (TapeBytes{0x20, 0xB8, 0x0B}))
        << "a tape starts with 3000 ms of silence";
    for (std::size_t at = 13; at < tape.size();) {
        EXPECT_EQ(tape[at], 0x11) << "block at byte " << at;
        // The failed expectation doesn't stop the function, and the length of another block type
        // lies elsewhere, so the walk can't continue past it.
        if (tape[at] != 0x11) break;
        TurboBlock block{word(at + 1),     word(at + 3),  word(at + 5),
                         word(at + 7),     word(at + 9),  word(at + 11),
                         tape.at(at + 13), word(at + 14), {}};
        // The data length has 3 bytes: the low word at 16 and the high byte at 18. With the ID,
        // the fixed part takes 19 bytes, so the data starts there.
        const std::size_t length = word(at + 16) | std::size_t{tape.at(at + 18)} << 16;
        const auto data = tape.begin() + static_cast<std::ptrdiff_t>(at + 19);
        block.data.assign(data, data + static_cast<std::ptrdiff_t>(length));
        blocks.push_back(std::move(block));
        at += 19 + length;
    }
    return blocks;
}

namespace {

std::uint32_t littleEndian(const TapeBytes& bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i > 0; --i) value = value << 8 | bytes.at(at + i - 1);
    return value;
}

// Both limits count as silence: 0x60 and 0xA0 give 0, while 0x5F gives -1 and 0xA1 gives 1.
int levelOf(std::uint8_t sample) { return sample > 0xA0 ? 1 : sample < 0x60 ? -1 : 0; }

}  // namespace

std::vector<TapePulse> wavPulses(const TapeBytes& wav) {
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(littleEndian(wav, 22, 2), 1u) << "mono";
    EXPECT_EQ(littleEndian(wav, 34, 2), 8u) << "8 bits a sample";
    const std::uint64_t rate = littleEndian(wav, 24, 4);
    // Chunks start after the 12-byte RIFF header. Those before "data" are skipped by their size;
    // if there is no "data" chunk, the size read after the loop throws std::out_of_range.
    std::size_t at = 12;
    while (at + 8 <= wav.size() && std::string(&wav[at], &wav[at] + 4) != "data") {
        at += 8 + littleEndian(wav, at + 4, 4);
    }
    const std::size_t end =
        std::min<std::size_t>(wav.size(), at + 8 + littleEndian(wav, at + 4, 4));
    std::vector<TapePulse> pulses;
    for (std::size_t i = at + 8; i < end;) {
        std::size_t j = i;
        while (j < end && levelOf(wav[j]) == levelOf(wav[i])) ++j;
        // Each pulse from its first sample to the next's, in T-states.
        const std::uint64_t from = (i - at - 8) * std::uint64_t{TAPE_CLOCK_HZ} / rate;
        // Both ends are converted from the start of the data, so rounding never adds up. At 44100
        // Hz and 3.5 MHz, three one-sample pulses end at 79, 158 and 238, giving lengths of 79, 79
        // and 80.
        const std::uint64_t to = (j - at - 8) * std::uint64_t{TAPE_CLOCK_HZ} / rate;
        pulses.push_back({static_cast<std::uint32_t>(to - from), 1, levelOf(wav[i]) == 0});
        i = j;
    }
    return pulses;
}

std::vector<std::string> tzxlistBlocks(const std::string& listing) {
    static const std::regex TYPE("Block type (0x[0-9a-fA-F]+)");
    std::vector<std::string> blocks;
    std::size_t at = 0;
    while ((at = listing.find("--= Block #", at)) != std::string::npos) {
        // npos is the largest value, so min picks whichever end is found. With neither, the block
        // runs to the end of the listing and the next search finds nothing.
        const std::size_t end =
            std::min(listing.find("--= Block #", at + 1), listing.find("Total tape"));
        const std::string text = listing.substr(at, end - at);
        std::smatch type;
        std::string block = std::regex_search(text, type, TYPE) ? type[1].str() : "?";
        // This order sets the order in the result, so tzxlistLine must follow it. The capital in
        // "Length:" keeps it from matching "Data length:" or "Pause length:".
        for (const char* field : {"pilot pulses", "Sync pulses", "Data bits", "Data length",
                                  "Pause length", "Length:"}) {
            // Goes back to the newline before the match, because a value can precede the field's
            // words, as in "4096 pilot pulses".
            const std::size_t line = text.find(field) == std::string::npos
                                         ? std::string::npos
                                         : text.rfind('\n', text.find(field));
            if (line == std::string::npos) continue;
            const std::size_t start = text.find_first_not_of(' ', line + 1);
            block += '|';
            block += text.substr(start, text.find('\n', start) - start);
        }
        blocks.push_back(block);
        at = end;
    }
    return blocks;
}

std::string tzxlistLine(int zero, int one, std::size_t dataLength, int pauseMs) {
    return formatText(
        "0x11|4096 pilot pulses of %d tstates|Sync pulses of %d and %d tstates|Data bits are %d "
        "(reset) and %d (set) tstates|Data length: %zu bytes (8 bits in last byte used)|Pause "
        "length: %d ms",
        one, zero, zero, zero, one, dataLength, pauseMs);
}

std::vector<std::string> writtenListing(const std::vector<WrittenFile>& files) {
    std::vector<std::string> blocks = {"0x20|Length: 3000 ms"};
    for (const WrittenFile& file : files) {
        // Any speed other than 1000 gets the 2000 baud lengths.
        const int zero = file.baud == 1000 ? 1167 : 583;
        const int one = file.baud == 1000 ? 2333 : 1167;
        // `first` gives an empty file one round, so it still has a header and a data record. A
        // file of 5000 bytes takes three rounds: 2048, 2048 and 904.
        for (std::size_t left = file.size, first = 1; first || left > 0; first = 0) {
            const std::size_t size = std::min<std::size_t>(left, 2048);
            // The header record is one padded segment: sync byte, 256 bytes with their 2-byte CRC,
            // and 4 closing bytes, 263 in all.
            blocks.push_back(tzxlistLine(zero, one, 1 + 258 + 4, 20));
            // 904 bytes need 4 segments, so the data length is 1 + 258 * 4 + 4 = 1037. An empty
            // file still has one segment.
            blocks.push_back(tzxlistLine(
                zero, one, 1 + 258 * std::max<std::size_t>(1, (size + 255) / 256) + 4, 3000));
            left -= size;
        }
    }
    return blocks;
}

// The name goes to the shell unquoted, so it should be a plain command name.
bool haveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int runCommand(const TempDir& dir, const std::string& command, std::string& output) {
    // The time limit applies to the first simple command in `command`, and the redirection to the
    // last, so a pipeline or list would be only partly covered.
    const std::string line =
        "cd '" + dir.path().string() + "' && timeout 60 " + command + " > tool-output.txt 2>&1";
    // This is the raw result of std::system: 0 means success, but on POSIX other values are wait
    // statuses, not plain exit codes.
    const int status = std::system(line.c_str());
    output = readFile(dir / "tool-output.txt");
    // Removed after reading, so that `dir` keeps only what the command itself left there.
    std::filesystem::remove(dir / "tool-output.txt");
    return status;
}
