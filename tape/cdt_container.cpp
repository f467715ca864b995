#include "tape/cdt_container.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "console/hex_parse.hpp"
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
    {0x31, 2, 1, 1, 1},  {0x32, 2, 0, 2, 1},  {0x33, 1, 0, 1, 3},  {0x35, 0x14, 0x10, 4, 1},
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

bool isListed(std::uint8_t id) {
    return std::any_of(LAYOUTS.begin(), LAYOUTS.end(),
                       [id](const BlockLayout& layout) { return layout.id == id; });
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
        // As a listing shows a name: a byte of a binary file, a PNG's 0x89, never raw.
        const std::string shown = escapedText(found.substr(0, 7));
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

// The size of the block that starts at `at`, ID byte included; it may be more than
// `tape` holds.
std::uint64_t blockSize(Bytes tape, std::size_t at) {
    return bodySize(layoutOf(tape[at]), tape.subspan(at + 1)) + 1;
}

Bytes bodyOf(Bytes tape, const CdtBlock& block) {
    return tape.subspan(block.offset + 1, block.size - 1);
}

// The data bits of a block that the pulse decoder reads as its bytes, when it starts
// after a silence and ends in one: `leaderPulse` when a record starts at its first
// byte, 0 when none can.
struct DirectBlock {
    Bytes data;
    std::uint32_t leaderPulse = 0;
    std::size_t size = 0;  // of the blocks it spans
    std::uint32_t zeroPulse = 0;
    std::uint32_t onePulse = 0;
    bool silenceAfter = false;  // a pause follows, or nothing
};

// Whether bits of pulses `zero` and `one` are read as they are sent after a leader of
// `leader` (as readBit tells them), and runs of the two lengths never make one run
// of a leader, so that a leader within the bits is a run of one-bits.
bool bitsReadAsSent(std::uint64_t leader, std::uint64_t zero, std::uint64_t one) {
    const std::uint64_t longest = leader * 3 / 2;
    return zero > 0 && one * 3 > zero * 4 && one <= longest && zero * 4 < leader * 3 &&
           one * 4 >= leader * 3;
}

// Whether a pilot of `count` pulses of `pilot` T-states, then the sync pulses, is a
// leader of `pilot` ended by a sync bit that reads as a zero.
bool leaderThenSyncBit(std::uint64_t pilot, std::uint64_t count, std::uint64_t sync1,
                       std::uint64_t sync2) {
    const std::uint64_t longest = pilot * 3 / 2;
    return pilot > 0 && count >= TAPE_MIN_LEADER_PULSES && sync1 > 0 && sync2 > 0 &&
           sync1 * 4 < pilot * 3 && sync2 <= longest && (sync1 + sync2) * 2 < pilot * 3;
}

// Whether pure data (block 0x14) of `body` holds whole bytes of bits that
// bitsReadAsSent reads after `leader`.
bool pureDataReadAsSent(Bytes body, std::uint64_t leader) {
    const std::uint64_t zero = word(body, 0);
    const std::uint64_t one = word(body, 2);
    if (lastBits(body[4]) != 8) return false;
    // With no leader, a record can start only within the bits: they need only keep
    // their two lengths apart.
    if (leader == 0) return zero > 0 && one * 3 > zero * 4;
    return bitsReadAsSent(leader, zero, one);
}

// The data bits of the block at `at` of `tape`, or of the pure tone, the two sync
// pulses and the pure data that start there, when they can be read straight from
// their bytes; none for any other blocks.
std::optional<DirectBlock> directBlockAt(Bytes tape, std::size_t at) {
    CdtBlocks blocks(tape, at, tape.size());
    CdtBlock block;
    blocks.next(block);
    const Bytes body = bodyOf(tape, block);
    const bool endsTape = block.offset + block.size == tape.size();
    switch (block.id) {
        case 0x10:
            // The Spectrum's timings pass leaderThenSyncBit and bitsReadAsSent.
            return DirectBlock{body.subspan(4), STANDARD_PILOT, block.size,
                               STANDARD_ZERO,   STANDARD_ONE,   word(body, 0) > 0 || endsTape};
        case 0x11: {
            const std::uint32_t pilot = word(body, 0x00);
            if (lastBits(body[0x0C]) != 8 ||
                !leaderThenSyncBit(pilot, word(body, 0x0A), word(body, 0x02), word(body, 0x04)) ||
                !bitsReadAsSent(pilot, word(body, 0x06), word(body, 0x08))) {
                return std::nullopt;
            }
            return DirectBlock{body.subspan(0x12), pilot,
                               block.size,         word(body, 0x06),
                               word(body, 0x08),   word(body, 0x0D) > 0 || endsTape};
        }
        case 0x12: {
            // The way of tools without block 0x11: a tone, a sync bit, pure data.
            CdtBlock sync;
            CdtBlock data;
            if (!blocks.next(sync) || !blocks.next(data) || sync.id != 0x13 || data.id != 0x14) {
                return std::nullopt;
            }
            const Bytes syncBody = bodyOf(tape, sync);
            const Bytes dataBody = bodyOf(tape, data);
            const std::uint32_t pilot = word(body, 0);
            if (syncBody[0] != 2 ||
                !leaderThenSyncBit(pilot, word(body, 2), word(syncBody, 1), word(syncBody, 3)) ||
                !pureDataReadAsSent(dataBody, pilot)) {
                return std::nullopt;
            }
            return DirectBlock{dataBody.subspan(0x0A),
                               pilot,
                               data.offset + data.size - at,
                               word(dataBody, 0),
                               word(dataBody, 2),
                               word(dataBody, 5) > 0 || data.offset + data.size == tape.size()};
        }
        case 0x14:
            if (!pureDataReadAsSent(body, 0)) return std::nullopt;
            return DirectBlock{body.subspan(0x0A), 0,
                               block.size,         word(body, 0),
                               word(body, 2),      word(body, 5) > 0 || endsTape};
        default:
            return std::nullopt;
    }
}

// Whether the decoder, having read the record of `direct` up to `consumed` and found
// no leader in the rest, meets the block at `next` as it would after a silence: it
// reads no record on into it, and the run of pulses that the block ends with either
// joins a pilot of the very same length (which is then the leader, as after a
// silence) or is too short a run to be a leader and too far from the pilot to join.
bool handsOver(Bytes tape, const DirectBlock& direct, std::size_t consumed, std::size_t next) {
    if (consumed >= direct.data.size() || next >= tape.size()) return false;
    const std::optional<DirectBlock> following = directBlockAt(tape, next);
    if (!following || following->leaderPulse == 0) return false;
    const Bytes rest = direct.data.subspan(consumed);
    const bool one = (rest.back() & 1) != 0;
    const std::uint64_t last = one ? direct.onePulse : direct.zeroPulse;
    const std::uint64_t pilot = following->leaderPulse;
    if (pilot == last) return true;
    std::uint64_t bits = 0;
    for (auto byte = rest.rbegin(); byte != rest.rend() && *byte == (one ? 0xFF : 0x00); ++byte) {
        bits += 8;
    }
    const std::uint64_t distance = pilot > last ? pilot - last : last - pilot;
    return distance * 4 > last && 2 * (bits + 8) < TAPE_MIN_LEADER_PULSES;
}

// Whether the signal ends in a silence after the block, when it did before it
// (`before`): a block without signal changes nothing; a pure tone or a pulse sequence
// is taken as ending in signal.
bool silenceAfter(std::uint8_t id, Bytes body, bool before) {
    switch (id) {
        case 0x10:
            return word(body, 0) > 0;
        case 0x11:
            return word(body, 0x0D) > 0;
        case 0x14:
            return word(body, 5) > 0;
        case 0x20:
            return before || word(body, 0) > 0;
        case 0x12:
        case 0x13:
            return false;
        default:
            return before;
    }
}

// True when `bytes`, sent as data bits, may hold a leader: 15 bytes 0xFF in a row.
bool mayHoldLeader(Bytes bytes) {
    constexpr std::size_t RUN = 15;
    std::size_t run = 0;
    for (const std::uint8_t byte : bytes) {
        run = byte == 0xFF ? run + 1 : 0;
        if (run == RUN) return true;
    }
    return false;
}

// What a block plays, from its fields: the T-states of its pulses, then its pause;
// `carriesSignal` for a block that carries signal, whether CdtSignal makes it or not.
struct BlockTime {
    std::uint64_t signal = 0;
    std::uint64_t pauseMs = 0;
    bool carriesSignal = false;
};

// The T-states of `data` sent as bits, of the last byte its first `bits`.
std::uint64_t bitsTime(Bytes data, std::uint64_t zero, std::uint64_t one, unsigned bits) {
    if (data.empty()) return 0;
    std::uint64_t ones = 0;
    const Bytes whole = data.first(data.size() - 1);
    // Eight bytes at a time, in whatever order: only their bits set count.
    std::size_t at = 0;
    for (; at + 8 <= whole.size(); at += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, whole.data() + at, sizeof eight);
        ones += static_cast<unsigned>(std::popcount(eight));
    }
    for (const std::uint8_t byte : whole.subspan(at)) {
        ones += static_cast<unsigned>(std::popcount(byte));
    }
    const auto last = static_cast<std::uint8_t>(data.back() >> (8 - bits) << (8 - bits));
    ones += static_cast<unsigned>(std::popcount(last));
    const std::uint64_t total = (data.size() - 1) * 8 + bits;
    return 2 * (ones * one + (total - ones) * zero);
}

// With `signalToo` false, the signal of data blocks is left at 0: their bits need
// not be counted to learn where the tape's silences are.
BlockTime timeOf(std::uint8_t id, Bytes body, bool signalToo) {
    const auto bits = [signalToo](Bytes data, std::uint64_t zero, std::uint64_t one,
                                  unsigned last) -> std::uint64_t {
        return signalToo ? bitsTime(data, zero, one, last) : 0;
    };
    switch (id) {
        case 0x10: {
            const Bytes data = body.subspan(4);
            const bool header = data.empty() || data[0] < 128;
            const std::uint64_t pilot =
                STANDARD_PILOT * (header ? HEADER_PILOT_PULSES : DATA_PILOT_PULSES);
            return {pilot + STANDARD_SYNC_1 + STANDARD_SYNC_2 +
                        bits(data, STANDARD_ZERO, STANDARD_ONE, 8),
                    word(body, 0), true};
        }
        case 0x11:
            return {std::uint64_t{word(body, 0x00)} * word(body, 0x0A) + word(body, 0x02) +
                        word(body, 0x04) +
                        bits(body.subspan(0x12), word(body, 0x06), word(body, 0x08),
                             lastBits(body[0x0C])),
                    word(body, 0x0D), true};
        case 0x12:
            return {std::uint64_t{word(body, 0)} * word(body, 2), 0, true};
        case 0x13: {
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < body[0]; ++i) total += word(body, 1 + 2 * i);
            return {total, 0, true};
        }
        case 0x14:
            return {bits(body.subspan(0x0A), word(body, 0), word(body, 2), lastBits(body[4])),
                    word(body, 5), true};
        case 0x20:
            return {0, word(body, 0), false};
        case 0x15:
        case 0x18:
        case 0x19:
            return {0, 0, true};
        default:
            // An ID the format does not list may hold anything.
            return {0, 0, !isListed(id)};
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

bool checkCdt(Bytes tape, std::string& reason) {
    if (!checkPreamble(tape, reason)) return false;
    std::size_t index = 0;
    for (std::size_t at = PREAMBLE_SIZE; at < tape.size(); ++index) {
        const std::uint64_t size = blockSize(tape, at);
        if (size > tape.size() - at) {
            reason = cutShort(tape[at], index + 1, at, size, tape.size() - at);
            return false;
        }
        at += static_cast<std::size_t>(size);
    }
    return true;
}

CdtBlocks::CdtBlocks(Bytes tape) : tape_(tape), at_(PREAMBLE_SIZE), to_(tape.size()) {}

bool CdtBlocks::next(CdtBlock& block) {
    if (at_ >= to_) return false;
    block = {tape_[at_], at_, static_cast<std::size_t>(blockSize(tape_, at_))};
    at_ += block.size;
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

bool CdtSignal::nextPart(SignalPart& part) {
    while (true) {
        part.bits = {};
        if (given_ < made_.size()) {
            // Nothing joins a run given here: the runs made next start a list anew.
            part.run = made_[given_++];
            return true;
        }
        const std::size_t whole =
            tail_.data.empty() ? 0 : tail_.data.size() - (tail_.lastBits < 8 ? 1 : 0);
        if (whole > 0 && tail_.zeroPulse > 0 && tail_.onePulse > 0) {
            part.bits = {tail_.data.first(whole), tail_.zeroPulse, tail_.onePulse};
            tail_.data = tail_.data.subspan(whole);
            return true;
        }
        if (!makeMore()) return false;
    }
}

void CdtSignal::rewind() {
    made_.clear();
    given_ = 0;
    blocks_ = first_;
    tail_ = {};
}

bool CdtSignal::makeMore() {
    if (given_ > 0) {
        made_.erase(made_.begin(), made_.begin() + static_cast<std::ptrdiff_t>(given_));
        given_ = 0;
    }
    if (!tail_.data.empty()) {
        // A few bytes at a time: their runs cost a few kilobytes at most.
        const std::size_t taken = std::min<std::size_t>(tail_.data.size(), 32);
        const unsigned bits = taken == tail_.data.size() ? tail_.lastBits : 8;
        addDataBits(made_, tail_.data.first(taken), tail_.zeroPulse, tail_.onePulse, bits);
        tail_.data = tail_.data.subspan(taken);
        return true;
    }
    if (tail_.pause > 0) {
        addSilence(made_, tail_.pause);
        tail_.pause = 0;
        return true;
    }
    CdtBlock block;
    if (!blocks_.next(block)) return false;
    tail_ = startBlock(made_, block.id, bodyOf(tape_, block));
    return true;
}

std::vector<TapePulse> cdtPulses(Bytes tape) {
    std::vector<TapePulse> pulses;
    CdtSignal signal(tape);
    for (TapePulse run; signal.next(run);) pulses.push_back(run);
    return pulses;
}

CdtRecords::CdtRecords(Bytes tape) : tape_(tape), at_(PREAMBLE_SIZE) {}

bool CdtRecords::next(TapeRecord& record) {
    while (true) {
        if (decoder_) {
            if (decoder_->next(record)) {
                dataSegments_ = decoder_->dataSegments();
                return true;
            }
            decoder_.reset();
            signal_.reset();
            at_ = to_;
            freshStart_ = silentAtEnd_;
            continue;
        }
        if (at_ >= tape_.size()) return false;
        bool found = false;
        if (readDirect(record, found)) {
            if (found) return true;
            continue;
        }
        startDecoder();
    }
}

bool CdtRecords::readDirect(TapeRecord& record, bool& found) {
    if (!freshStart_) return false;
    const std::optional<DirectBlock> direct = directBlockAt(tape_, at_);
    if (!direct) return false;
    std::size_t consumed = 0;
    TapeRecord read;
    found = direct->leaderPulse > 0 &&
            recordOfBytes(direct->data, dataSegments_, direct->leaderPulse, read, consumed);
    // The decoder would look for a leader in what follows the record: such bits hold
    // one only in a run of one-bits of 16 bytes or so.
    if (mayHoldLeader(direct->data.subspan(consumed))) return false;
    if (!direct->silenceAfter && !handsOver(tape_, *direct, consumed, at_ + direct->size)) {
        return false;
    }
    at_ += direct->size;
    if (found) {
        dataSegments_ = segmentsAfter(read);
        record = std::move(read);
    }
    return true;
}

void CdtRecords::startDecoder() {
    // The decoder reads up to the next block that can be read straight, which starts
    // after a silence: nothing that it reads runs on into that block.
    CdtBlocks blocks(tape_, at_, tape_.size());
    CdtBlock block;
    blocks.next(block);
    silentAtEnd_ = silenceAfter(block.id, bodyOf(tape_, block), freshStart_);
    to_ = block.offset + block.size;
    while (blocks.next(block)) {
        const Bytes body = bodyOf(tape_, block);
        if (silentAtEnd_ && directBlockAt(tape_, block.offset)) break;
        silentAtEnd_ = silenceAfter(block.id, body, silentAtEnd_);
        to_ = block.offset + block.size;
    }
    signal_.emplace(tape_, at_, to_);
    decoder_.emplace(*signal_, dataSegments_);
}

std::uint64_t playingTime(Bytes tape) {
    std::uint64_t total = 0;
    CdtBlocks blocks(tape);
    for (CdtBlock block; blocks.next(block);) {
        const BlockTime time = timeOf(block.id, bodyOf(tape, block), true);
        total += time.signal + time.pauseMs * TSTATES_PER_MS;
    }
    return total;
}

std::uint64_t endingSilenceMs(Bytes tape) {
    std::uint64_t silence = 0;
    CdtBlocks blocks(tape);
    for (CdtBlock block; blocks.next(block);) {
        const BlockTime time = timeOf(block.id, bodyOf(tape, block), false);
        if (block.id == 0x20) {
            silence += time.pauseMs;
        } else if (time.carriesSignal) {
            silence = time.pauseMs;
        }
    }
    return silence;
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

void appendTextBlock(std::vector<std::uint8_t>& tape, std::string_view text) {
    tape.push_back(0x30);
    tape.push_back(static_cast<std::uint8_t>(text.size()));
    tape.insert(tape.end(), text.begin(), text.end());
}
