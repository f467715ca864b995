#include "tape/cdt_container.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "console/text_format.hpp"

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::string_view SIGNATURE = "ZXTape!\x1A";
constexpr std::size_t PREAMBLE_SIZE = 10;  // the signature and the version
constexpr std::uint8_t MAJOR_VERSION = 1;
constexpr std::uint8_t MINOR_VERSION = 20;

// The Spectrum's timings of block 0x10.
constexpr std::uint32_t STANDARD_PILOT = 2168;
constexpr std::uint32_t STANDARD_SYNC_1 = 667;
constexpr std::uint32_t STANDARD_SYNC_2 = 735;
constexpr std::uint32_t STANDARD_ZERO = 855;
constexpr std::uint32_t STANDARD_ONE = 1710;
constexpr std::uint64_t HEADER_PILOT_PULSES = 8063;
constexpr std::uint64_t DATA_PILOT_PULSES = 3223;

// A block's body: `fixed` bytes, then `unit` times the number of `lengthSize` bytes
// at `lengthAt` (no such number when `lengthSize` is 0).
struct BlockLayout {
    std::uint8_t id;
    std::size_t fixed;
    std::size_t lengthAt;
    std::size_t lengthSize;
    std::size_t unit;
};

// clang-format off
constexpr std::array<BlockLayout, 25> LAYOUTS = {{
    {0x10, 4, 2, 2, 1},  {0x11, 0x12, 0x0F, 3, 1}, {0x12, 4, 0, 0, 0},  {0x13, 1, 0, 1, 2},
    {0x14, 0x0A, 7, 3, 1}, {0x15, 8, 5, 3, 1}, {0x18, 4, 0, 4, 1},  {0x19, 4, 0, 4, 1},
    {0x20, 2, 0, 0, 0},  {0x21, 1, 0, 1, 1},  {0x22, 0, 0, 0, 0},  {0x23, 2, 0, 0, 0},
    {0x24, 2, 0, 0, 0},  {0x25, 0, 0, 0, 0},  {0x26, 2, 0, 2, 2},  {0x27, 0, 0, 0, 0},
    {0x28, 2, 0, 2, 1},  {0x2A, 4, 0, 4, 1},  {0x2B, 4, 0, 4, 1},  {0x30, 1, 0, 1, 1},
    {0x31, 2, 1, 1, 1},  {0x32, 2, 0, 2, 1},  {0x33, 1, 0, 1, 3},  {0x35, 14, 10, 4, 1},
    {0x5A, 9, 0, 0, 0},
}};
// clang-format on
constexpr BlockLayout EXTENSION_RULE = {0, 4, 0, 4, 1};

std::string number(std::size_t value) { return std::to_string(value); }

std::string hexByte(std::uint8_t value) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    return std::string("0x") + DIGITS[value >> 4] + DIGITS[value & 0x0F];
}

std::uint64_t littleEndian(Bytes bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i > 0; --i) value = value << 8 | bytes[at + i - 1];
    return value;
}

const BlockLayout& layoutOf(std::uint8_t id) {
    const auto found = std::find_if(LAYOUTS.begin(), LAYOUTS.end(),
                                    [id](const BlockLayout& layout) { return layout.id == id; });
    return found == LAYOUTS.end() ? EXTENSION_RULE : *found;
}

// The size of the body that starts `body`, as its layout and its length field say;
// it may be more than `body` holds.
std::uint64_t bodySize(const BlockLayout& layout, Bytes body) {
    const std::size_t lengthEnd = layout.lengthAt + layout.lengthSize;
    if (layout.lengthSize == 0) return layout.fixed;
    if (body.size() < lengthEnd) return lengthEnd;
    return layout.fixed + layout.unit * littleEndian(body, layout.lengthAt, layout.lengthSize);
}

bool checkPreamble(Bytes tape, std::string& reason) {
    const std::string_view found(reinterpret_cast<const char*>(tape.data()),
                                 std::min(tape.size(), SIGNATURE.size()));
    if (tape.size() < PREAMBLE_SIZE || found != SIGNATURE) {
        const std::string shown = printableText(found.substr(0, 7));
        reason = tape.size() < PREAMBLE_SIZE
                     ? "fichier de " + number(tape.size()) + " octets, pas une cassette .cdt/" +
                           number(tape.size()) + "-byte file, no .cdt tape"
                     : "signature \"" + shown + "\" au lieu de \"ZXTape!\"/signature \"" + shown +
                           "\" instead of \"ZXTape!\"";
        return false;
    }
    if (tape[8] != MAJOR_VERSION) {
        const std::string version = number(tape[8]) + "." + number(tape[9]);
        reason = "version " + version + " du format TZX non prise en charge/TZX version " +
                 version + " not supported";
        return false;
    }
    return true;
}

std::string cutShort(std::uint8_t id, std::size_t index, std::size_t offset, std::uint64_t needed,
                     std::size_t there) {
    const std::string block = hexByte(id) + " (" + number(index) + ", ";
    return "bloc " + block + "octet " + number(offset) + ") coupé : " + number(needed) +
           " octets annoncés, " + number(there) + " présents/block " + block + "byte " +
           number(offset) + ") cut short: " + number(needed) + " bytes announced, " +
           number(there) + " there";
}

unsigned lastBits(std::uint8_t used) { return used == 0 || used > 8 ? 8 : used; }

std::uint32_t word(Bytes body, std::size_t at) {
    return static_cast<std::uint32_t>(littleEndian(body, at, 2));
}

// Adds to `pulses` what comes before the data bits of a block of `id`, and gives the
// rest: the data bits and the pause after them.
BlockTail startBlock(std::vector<TapePulse>& pulses, std::uint8_t id, Bytes body) {
    switch (id) {
        case 0x10: {
            const Bytes data = body.subspan(4);
            const bool header = data.empty() || data[0] < 128;
            addPulses(pulses, STANDARD_PILOT, header ? HEADER_PILOT_PULSES : DATA_PILOT_PULSES);
            addPulses(pulses, STANDARD_SYNC_1, 1);
            addPulses(pulses, STANDARD_SYNC_2, 1);
            return {data, STANDARD_ZERO, STANDARD_ONE, 8,
                    std::uint64_t{word(body, 0)} * TSTATES_PER_MS};
        }
        case 0x11:
            addPulses(pulses, word(body, 0x00), word(body, 0x0A));
            addPulses(pulses, word(body, 0x02), 1);
            addPulses(pulses, word(body, 0x04), 1);
            return {body.subspan(0x12), word(body, 0x06), word(body, 0x08), lastBits(body[0x0C]),
                    std::uint64_t{word(body, 0x0D)} * TSTATES_PER_MS};
        case 0x12:
            addPulses(pulses, word(body, 0), word(body, 2));
            return {};
        case 0x13:
            for (std::size_t i = 0; i < body[0]; ++i) addPulses(pulses, word(body, 1 + 2 * i), 1);
            return {};
        case 0x14:
            return {body.subspan(0x0A), word(body, 0), word(body, 2), lastBits(body[4]),
                    std::uint64_t{word(body, 5)} * TSTATES_PER_MS};
        case 0x20:
            return {{}, 0, 0, 8, std::uint64_t{word(body, 0)} * TSTATES_PER_MS};
        default:
            return {};  // text, archive information and the rest carry no signal
    }
}

void putLittleEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

TapeTimings timingsOf(TapeSpeed speed) {
    return speed == TapeSpeed::Baud1000 ? TapeTimings{1167, 2333} : TapeTimings{583, 1167};
}

bool parseCdt(Bytes tape, std::vector<CdtBlock>& blocks, std::string& reason) {
    if (!checkPreamble(tape, reason)) return false;
    std::vector<CdtBlock> found;
    for (std::size_t at = PREAMBLE_SIZE; at < tape.size();) {
        const std::uint8_t id = tape[at];
        const Bytes body = tape.subspan(at + 1);
        const std::uint64_t size = bodySize(layoutOf(id), body);
        if (size > body.size()) {
            reason = cutShort(id, found.size() + 1, at, size + 1, tape.size() - at);
            return false;
        }
        found.push_back({id, at, static_cast<std::size_t>(size) + 1});
        at += static_cast<std::size_t>(size) + 1;
    }
    blocks = std::move(found);
    return true;
}

bool CdtSignal::next(TapePulse& run) {
    // A run is given once the one after it has begun: nothing can join it then.
    while (made_.size() - given_ < 2 && makeMore()) {
    }
    if (given_ == made_.size()) return false;
    run = made_[given_++];
    return true;
}

void CdtSignal::rewind() {
    made_.clear();
    given_ = 0;
    block_ = 0;
    tail_ = {};
}

bool CdtSignal::makeMore() {
    if (given_ > 0) {
        made_.erase(made_.begin(), made_.begin() + static_cast<std::ptrdiff_t>(given_));
        given_ = 0;
    }
    if (!tail_.data.empty()) {
        const unsigned bits = tail_.data.size() == 1 ? tail_.lastBits : 8;
        addDataBits(made_, tail_.data.first(1), tail_.zeroPulse, tail_.onePulse, bits);
        tail_.data = tail_.data.subspan(1);
        return true;
    }
    if (tail_.pause > 0) {
        addSilence(made_, tail_.pause);
        tail_.pause = 0;
        return true;
    }
    if (block_ == blocks_.size()) return false;
    const CdtBlock& block = blocks_[block_++];
    tail_ = startBlock(made_, block.id, tape_.subspan(block.offset + 1, block.size - 1));
    return true;
}

std::vector<TapePulse> cdtPulses(Bytes tape, const std::vector<CdtBlock>& blocks) {
    std::vector<TapePulse> pulses;
    CdtSignal signal(tape, blocks);
    for (TapePulse run; signal.next(run);) pulses.push_back(run);
    return pulses;
}

std::vector<std::uint8_t> newCdt() {
    std::vector<std::uint8_t> tape(SIGNATURE.begin(), SIGNATURE.end());
    tape.push_back(MAJOR_VERSION);
    tape.push_back(MINOR_VERSION);
    return tape;
}

void appendRecordBlock(std::vector<std::uint8_t>& tape, Bytes record, TapeSpeed speed,
                       std::uint16_t pauseMs) {
    const TapeTimings timings = timingsOf(speed);
    tape.push_back(0x11);
    putLittleEndian(tape, timings.onePulse, 2);   // pilot: the leader's one-bits
    putLittleEndian(tape, timings.zeroPulse, 2);  // both sync pulses: the sync bit
    putLittleEndian(tape, timings.zeroPulse, 2);
    putLittleEndian(tape, timings.zeroPulse, 2);
    putLittleEndian(tape, timings.onePulse, 2);
    putLittleEndian(tape, TAPE_PILOT_PULSES, 2);
    tape.push_back(8);
    putLittleEndian(tape, pauseMs, 2);
    putLittleEndian(tape, record.size(), 3);
    tape.insert(tape.end(), record.begin(), record.end());
}

void appendPauseBlock(std::vector<std::uint8_t>& tape, std::uint16_t pauseMs) {
    tape.push_back(0x20);
    putLittleEndian(tape, pauseMs, 2);
}
