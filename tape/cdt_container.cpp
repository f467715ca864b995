#include "tape/cdt_container.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "console/hex_parse.hpp"
#include "console/text_format.hpp"

namespace {

using ByteView = std::span<const std::uint8_t>;

constexpr std::string_view SIGNATURE = "ZXTape!\x1A";
constexpr std::size_t PREAMBLE_SIZE = 10;  // the signature and the version
constexpr std::uint8_t MAJOR_VERSION = 1;
constexpr std::uint8_t MINOR_VERSION = 20;

// The block IDs that this file names.
enum BlockId : std::uint8_t {
    STANDARD_SPEED_DATA = 0x10,
    TURBO_SPEED_DATA = 0x11,
    PURE_TONE = 0x12,
    PULSE_SEQUENCE = 0x13,
    PURE_DATA = 0x14,
    DIRECT_RECORDING = 0x15,
    CSW_RECORDING = 0x18,
    GENERALIZED_DATA = 0x19,
    PAUSE = 0x20,
    TEXT_DESCRIPTION = 0x30,
};

// The fields of block 0x11, the one that gorbel writes, at their offsets in its body.
enum TurboField : std::size_t {
    TURBO_PILOT = 0x00,
    TURBO_SYNC_1 = 0x02,
    TURBO_SYNC_2 = 0x04,
    TURBO_ZERO = 0x06,
    TURBO_ONE = 0x08,
    TURBO_PILOT_PULSES = 0x0A,
    TURBO_LAST_BITS = 0x0C,
    TURBO_PAUSE = 0x0D,
    TURBO_DATA_LENGTH = 0x0F,
    TURBO_DATA = 0x12,
};

// The part of a record's signal that a block plays: a whole record (a leader, its
// sync bit and its data bits), or a tone, pulses or data bits alone; or none.
enum class BlockRole { None, Record, Tone, Pulses, DataBits };

// What a block plays, read once from its fields: a tone of `pilotPulses` pulses
// of `pilot` T-states, the two sync pulses when `syncPulses`, the pulses of a
// sequence (their 2-byte lengths in `sequence`), the data bits (of the last byte
// only its first `lastBits`), then a pause. All of it is optional: a block that
// gives no signal decodes to nothing. `makesSignal` for the blocks whose signal is
// made; `carriesSignal` also for those that hold one that is not (a recording).
struct DecodedBlock {
    std::uint8_t id = 0;
    BlockRole role = BlockRole::None;
    std::uint32_t pilot = 0;
    std::uint64_t pilotPulses = 0;
    bool syncPulses = false;
    std::uint32_t sync1 = 0;
    std::uint32_t sync2 = 0;
    ByteView sequence;
    ByteView data;
    std::uint32_t zero = 0;
    std::uint32_t one = 0;
    unsigned lastBits = 8;
    std::uint64_t pauseMs = 0;
    bool makesSignal = false;
    bool carriesSignal = false;
};

// A block's body: `fixed` bytes, then `unit` times the number of `lengthSize` bytes
// at `lengthAt` (no such number when `lengthSize` is 0). `decode` reads what it
// plays from a body that checkCdt took, or is null for a block that plays
// nothing of its own; `carriesSignal` for a block that holds signal however it is
// read.
struct BlockLayout {
    std::uint8_t id;
    std::size_t fixed;
    std::size_t lengthAt;
    std::size_t lengthSize;
    std::size_t unit;
    void (*decode)(ByteView body, DecodedBlock& block) = nullptr;
    bool carriesSignal = false;
};

// The Spectrum's timings of block 0x10.
constexpr std::uint32_t STANDARD_PILOT = 2168;
constexpr std::uint32_t STANDARD_SYNC_1 = 667;
constexpr std::uint32_t STANDARD_SYNC_2 = 735;
constexpr std::uint32_t STANDARD_ZERO = 855;
constexpr std::uint32_t STANDARD_ONE = 1710;
constexpr std::uint64_t HEADER_PILOT_PULSES = 8063;
constexpr std::uint64_t DATA_PILOT_PULSES = 3223;

std::uint64_t littleEndian(ByteView bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i > 0; --i) value = value << 8 | bytes[at + i - 1];
    return value;
}

std::uint32_t word(ByteView body, std::size_t at) {
    return static_cast<std::uint32_t>(littleEndian(body, at, 2));
}

unsigned lastBits(std::uint8_t used) { return used == 0 || used > 8 ? 8 : used; }

void decodeStandardSpeed(ByteView body, DecodedBlock& block) {
    block.role = BlockRole::Record;
    block.data = body.subspan(4);
    const bool header = block.data.empty() || block.data[0] < 128;
    block.pilot = STANDARD_PILOT;
    block.pilotPulses = header ? HEADER_PILOT_PULSES : DATA_PILOT_PULSES;
    block.syncPulses = true;
    block.sync1 = STANDARD_SYNC_1;
    block.sync2 = STANDARD_SYNC_2;
    block.zero = STANDARD_ZERO;
    block.one = STANDARD_ONE;
    block.pauseMs = word(body, 0);
}

void decodeTurboSpeed(ByteView body, DecodedBlock& block) {
    block.role = BlockRole::Record;
    block.pilot = word(body, TURBO_PILOT);
    block.pilotPulses = word(body, TURBO_PILOT_PULSES);
    block.syncPulses = true;
    block.sync1 = word(body, TURBO_SYNC_1);
    block.sync2 = word(body, TURBO_SYNC_2);
    block.data = body.subspan(TURBO_DATA);
    block.zero = word(body, TURBO_ZERO);
    block.one = word(body, TURBO_ONE);
    block.lastBits = lastBits(body[TURBO_LAST_BITS]);
    block.pauseMs = word(body, TURBO_PAUSE);
}

void decodePureTone(ByteView body, DecodedBlock& block) {
    block.role = BlockRole::Tone;
    block.pilot = word(body, 0);
    block.pilotPulses = word(body, 2);
}

void decodePulseSequence(ByteView body, DecodedBlock& block) {
    block.role = BlockRole::Pulses;
    block.sequence = body.subspan(1, std::size_t{body[0]} * 2);
}

void decodePureData(ByteView body, DecodedBlock& block) {
    block.role = BlockRole::DataBits;
    block.data = body.subspan(0x0A);
    block.zero = word(body, 0);
    block.one = word(body, 2);
    block.lastBits = lastBits(body[4]);
    block.pauseMs = word(body, 5);
}

void decodePause(ByteView body, DecodedBlock& block) { block.pauseMs = word(body, 0); }

// The blocks of the format: a new kind of block is a row here, and its decoder.
// clang-format off
constexpr std::array<BlockLayout, 25> LAYOUTS = {{
    {STANDARD_SPEED_DATA, 4, 2, 2, 1, decodeStandardSpeed, true},
    {TURBO_SPEED_DATA, TURBO_DATA, TURBO_DATA_LENGTH, 3, 1, decodeTurboSpeed, true},
    {PURE_TONE, 4, 0, 0, 0, decodePureTone, true},
    {PULSE_SEQUENCE, 1, 0, 1, 2, decodePulseSequence, true},
    {PURE_DATA, 0x0A, 7, 3, 1, decodePureData, true},
    {DIRECT_RECORDING, 8, 5, 3, 1, nullptr, true},
    {CSW_RECORDING, 4, 0, 4, 1, nullptr, true},
    {GENERALIZED_DATA, 4, 0, 4, 1, nullptr, true},
    {PAUSE, 2, 0, 0, 0, decodePause, false},
    {0x21, 1, 0, 1, 1},  {0x22, 0, 0, 0, 0},  {0x23, 2, 0, 0, 0},
    {0x24, 2, 0, 0, 0},  {0x25, 0, 0, 0, 0},  {0x26, 2, 0, 2, 2},  {0x27, 0, 0, 0, 0},
    {0x28, 2, 0, 2, 1},  {0x2A, 4, 0, 4, 1},  {0x2B, 4, 0, 4, 1},
    {TEXT_DESCRIPTION, 1, 0, 1, 1},
    {0x31, 2, 1, 1, 1},  {0x32, 2, 0, 2, 1},  {0x33, 1, 0, 1, 3},  {0x35, 0x14, 0x10, 4, 1},
    {0x5A, 9, 0, 0, 0},
}};
// clang-format on
// An ID the format does not list may hold anything, signal included.
constexpr BlockLayout EXTENSION_RULE = {0, 4, 0, 4, 1, nullptr, true};

const BlockLayout& layoutOf(std::uint8_t id) {
    const auto found = std::find_if(LAYOUTS.begin(), LAYOUTS.end(),
                                    [id](const BlockLayout& layout) { return layout.id == id; });
    return found == LAYOUTS.end() ? EXTENSION_RULE : *found;
}

// The size of the body that starts `body`, as its layout and its length field say;
// it may be more than `body` holds.
std::uint64_t bodySize(const BlockLayout& layout, ByteView body) {
    const std::size_t lengthEnd = layout.lengthAt + layout.lengthSize;
    if (layout.lengthSize == 0) return layout.fixed;
    if (body.size() < lengthEnd) return lengthEnd;
    return layout.fixed + layout.unit * littleEndian(body, layout.lengthAt, layout.lengthSize);
}

bool checkPreamble(ByteView tape, CdtFault& fault) {
    const std::string_view found(reinterpret_cast<const char*>(tape.data()),
                                 std::min(tape.size(), SIGNATURE.size()));
    if (tape.size() < PREAMBLE_SIZE) {
        fault = {};
        fault.kind = CdtFaultKind::TooShort;
        fault.size = tape.size();
        return false;
    }
    if (found != SIGNATURE) {
        fault = {};
        fault.kind = CdtFaultKind::Signature;
        fault.size = tape.size();
        fault.found = found.substr(0, 7);
        return false;
    }
    if (tape[8] != MAJOR_VERSION) {
        fault = {};
        fault.kind = CdtFaultKind::Version;
        fault.size = tape.size();
        fault.major = tape[8];
        fault.minor = tape[9];
        return false;
    }
    return true;
}

// Adds to `pulses` what `block` plays before its data bits, and gives the rest: the
// data bits and the pause after them.
BlockTail startBlock(std::vector<TapePulse>& pulses, const DecodedBlock& block) {
    addPulses(pulses, block.pilot, block.pilotPulses);
    if (block.syncPulses) {
        addPulses(pulses, block.sync1, 1);
        addPulses(pulses, block.sync2, 1);
    }
    for (std::size_t at = 0; at < block.sequence.size(); at += 2) {
        addPulses(pulses, word(block.sequence, at), 1);
    }
    return {block.data, block.zero, block.one, block.lastBits, block.pauseMs * TSTATES_PER_MS};
}

// The size of the block that starts at `at`, ID byte included; it may be more than
// `tape` holds.
std::uint64_t blockSize(ByteView tape, std::size_t at) {
    return bodySize(layoutOf(tape[at]), tape.subspan(at + 1)) + 1;
}

ByteView bodyOf(ByteView tape, const CdtBlock& block) {
    return tape.subspan(block.offset + 1, block.size - 1);
}

// What `block` of `tape`, which checkCdt took, plays.
DecodedBlock decodedBlock(ByteView tape, const CdtBlock& block) {
    const BlockLayout& layout = layoutOf(block.id);
    DecodedBlock decoded;
    decoded.id = block.id;
    decoded.carriesSignal = layout.carriesSignal;
    decoded.makesSignal = layout.decode != nullptr && layout.carriesSignal;
    if (layout.decode != nullptr) layout.decode(bodyOf(tape, block), decoded);
    return decoded;
}

// The data bits of a block that the pulse decoder reads as its bytes, when it starts
// after a silence and ends in one: `leaderPulse` when a record starts at its first
// byte, 0 when none can.
struct DirectBlock {
    ByteView data;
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

// Whether the data bits of `block`, alone after `leader`, are whole bytes of bits
// that bitsReadAsSent reads.
bool dataReadAsSent(const DecodedBlock& block, std::uint64_t leader) {
    if (block.lastBits != 8) return false;
    // With no leader, a record can start only within the bits: they need only keep
    // their two lengths apart.
    if (leader == 0) return block.zero > 0 && block.one * 3 > block.zero * 4;
    return bitsReadAsSent(leader, block.zero, block.one);
}

// The data bits of the block at `at` of `tape`, or of the pure tone, the two sync
// pulses and the pure data that start there, when they can be read straight from
// their bytes; none for any other blocks.
std::optional<DirectBlock> directBlockAt(ByteView tape, std::size_t at) {
    CdtBlocks blocks(tape, at, tape.size());
    CdtBlock block;
    blocks.next(block);
    const DecodedBlock decoded = decodedBlock(tape, block);
    const bool endsTape = block.offset + block.size == tape.size();
    if (decoded.role == BlockRole::Record) {
        // The Spectrum's timings of block 0x10 pass both.
        if (!dataReadAsSent(decoded, decoded.pilot) ||
            !leaderThenSyncBit(decoded.pilot, decoded.pilotPulses, decoded.sync1, decoded.sync2)) {
            return std::nullopt;
        }
        return DirectBlock{decoded.data, decoded.pilot, block.size,
                           decoded.zero, decoded.one,   decoded.pauseMs > 0 || endsTape};
    }
    if (decoded.role == BlockRole::Tone) {
        // The way of tools without block 0x11: a tone, a sync bit, data bits.
        CdtBlock sync;
        CdtBlock data;
        if (!blocks.next(sync) || !blocks.next(data)) return std::nullopt;
        const DecodedBlock syncPulses = decodedBlock(tape, sync);
        const DecodedBlock dataBits = decodedBlock(tape, data);
        if (syncPulses.role != BlockRole::Pulses || syncPulses.sequence.size() != 4 ||
            dataBits.role != BlockRole::DataBits ||
            !leaderThenSyncBit(decoded.pilot, decoded.pilotPulses, word(syncPulses.sequence, 0),
                               word(syncPulses.sequence, 2)) ||
            !dataReadAsSent(dataBits, decoded.pilot)) {
            return std::nullopt;
        }
        return DirectBlock{dataBits.data,
                           decoded.pilot,
                           data.offset + data.size - at,
                           dataBits.zero,
                           dataBits.one,
                           dataBits.pauseMs > 0 || data.offset + data.size == tape.size()};
    }
    if (decoded.role == BlockRole::DataBits) {
        if (!dataReadAsSent(decoded, 0)) return std::nullopt;
        return DirectBlock{decoded.data, 0,           block.size,
                           decoded.zero, decoded.one, decoded.pauseMs > 0 || endsTape};
    }
    return std::nullopt;
}

// Whether the decoder, having read the record of `direct` up to `consumed` and found
// no leader in the rest, meets the block at `next` as it would after a silence: it
// reads no record on into it, and the run of pulses that the block ends with either
// joins a pilot of the very same length (which is then the leader, as after a
// silence) or is too short a run to be a leader and too far from the pilot to join.
bool handsOver(ByteView tape, const DirectBlock& direct, std::size_t consumed, std::size_t next) {
    if (consumed >= direct.data.size() || next >= tape.size()) return false;
    const std::optional<DirectBlock> following = directBlockAt(tape, next);
    if (!following || following->leaderPulse == 0) return false;
    const ByteView rest = direct.data.subspan(consumed);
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

// Whether the signal ends in a silence after `block`, when it did before it
// (`before`): a block that makes signal ends in one when a pause follows it (a
// pure tone or a pulse sequence is taken as ending in signal); any other block
// changes nothing, but for a pause of more than 0 ms.
bool silenceAfter(const DecodedBlock& block, bool before) {
    if (block.makesSignal) return block.pauseMs > 0;
    return before || block.pauseMs > 0;
}

// True when `bytes`, sent as data bits, may hold a leader: 15 bytes 0xFF in a row.
bool mayHoldLeader(ByteView bytes) {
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
std::uint64_t bitsTime(ByteView data, std::uint64_t zero, std::uint64_t one, unsigned bits) {
    if (data.empty()) return 0;
    std::uint64_t ones = 0;
    const ByteView whole = data.first(data.size() - 1);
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
BlockTime timeOf(const DecodedBlock& block, bool signalToo) {
    std::uint64_t signal = block.pilot * block.pilotPulses;
    if (block.syncPulses) signal += std::uint64_t{block.sync1} + block.sync2;
    for (std::size_t at = 0; at < block.sequence.size(); at += 2) {
        signal += word(block.sequence, at);
    }
    if (signalToo) signal += bitsTime(block.data, block.zero, block.one, block.lastBits);
    return {signal, block.pauseMs, block.carriesSignal};
}

void putLittleEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

TapeTimings timingsOf(TapeSpeed speed) {
    return speed == TapeSpeed::Baud1000 ? TapeTimings{1167, 2333} : TapeTimings{583, 1167};
}

bool checkCdt(ByteView tape, CdtFault& fault) {
    if (!checkPreamble(tape, fault)) return false;
    std::size_t index = 0;
    for (std::size_t at = PREAMBLE_SIZE; at < tape.size(); ++index) {
        const std::uint64_t size = blockSize(tape, at);
        if (size > tape.size() - at) {
            fault = {};
            fault.kind = CdtFaultKind::CutShort;
            fault.size = tape.size();
            fault.id = tape[at];
            fault.block = index + 1;
            fault.offset = at;
            fault.needed = size;
            fault.there = tape.size() - at;
            return false;
        }
        at += static_cast<std::size_t>(size);
    }
    return true;
}

CdtBlocks::CdtBlocks(ByteView tape) : tape_(tape), at_(PREAMBLE_SIZE), to_(tape.size()) {}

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
    tail_ = startBlock(made_, decodedBlock(tape_, block));
    return true;
}

std::vector<TapePulse> cdtPulses(ByteView tape) {
    std::vector<TapePulse> pulses;
    CdtSignal signal(tape);
    for (TapePulse run; signal.next(run);) pulses.push_back(run);
    return pulses;
}

CdtRecords::CdtRecords(ByteView tape) : tape_(tape), at_(PREAMBLE_SIZE) {}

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
    silentAtEnd_ = silenceAfter(decodedBlock(tape_, block), freshStart_);
    to_ = block.offset + block.size;
    while (blocks.next(block)) {
        if (silentAtEnd_ && directBlockAt(tape_, block.offset)) break;
        silentAtEnd_ = silenceAfter(decodedBlock(tape_, block), silentAtEnd_);
        to_ = block.offset + block.size;
    }
    signal_.emplace(tape_, at_, to_);
    decoder_.emplace(*signal_, dataSegments_);
}

std::uint64_t playingTime(ByteView tape) {
    std::uint64_t total = 0;
    CdtBlocks blocks(tape);
    for (CdtBlock block; blocks.next(block);) {
        const BlockTime time = timeOf(decodedBlock(tape, block), true);
        total += time.signal + time.pauseMs * TSTATES_PER_MS;
    }
    return total;
}

std::uint64_t endingSilenceMs(ByteView tape) {
    std::uint64_t silence = 0;
    CdtBlocks blocks(tape);
    for (CdtBlock block; blocks.next(block);) {
        const BlockTime time = timeOf(decodedBlock(tape, block), false);
        if (block.id == PAUSE) {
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

void appendRecordBlock(std::vector<std::uint8_t>& tape, ByteView record, TapeSpeed speed,
                       std::uint16_t pauseMs) {
    appendRecordBlock(tape, record, timingsOf(speed), TAPE_PILOT_PULSES, pauseMs);
}

void appendRecordBlock(std::vector<std::uint8_t>& tape, ByteView record, TapeTimings timings,
                       std::uint16_t pilotPulses, std::uint16_t pauseMs) {
    tape.push_back(TURBO_SPEED_DATA);
    const std::size_t body = tape.size();
    tape.resize(body + TURBO_DATA);
    const auto put = [&tape, body](std::size_t field, std::uint64_t value, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            tape[body + field + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    put(TURBO_PILOT, timings.onePulse, 2);    // the leader's one-bits
    put(TURBO_SYNC_1, timings.zeroPulse, 2);  // both sync pulses: the sync bit
    put(TURBO_SYNC_2, timings.zeroPulse, 2);
    put(TURBO_ZERO, timings.zeroPulse, 2);
    put(TURBO_ONE, timings.onePulse, 2);
    put(TURBO_PILOT_PULSES, pilotPulses, 2);
    put(TURBO_LAST_BITS, 8, 1);
    put(TURBO_PAUSE, pauseMs, 2);
    put(TURBO_DATA_LENGTH, record.size(), 3);
    tape.insert(tape.end(), record.begin(), record.end());
}

void appendDirectBlock(std::vector<std::uint8_t>& tape, std::uint16_t tstatesPerSample,
                       ByteView samples, unsigned lastBits) {
    tape.push_back(DIRECT_RECORDING);
    putLittleEndian(tape, tstatesPerSample, 2);
    putLittleEndian(tape, 0, 2);  // no pause
    tape.push_back(static_cast<std::uint8_t>(lastBits));
    putLittleEndian(tape, samples.size(), 3);
    tape.insert(tape.end(), samples.begin(), samples.end());
}

void appendPauseBlock(std::vector<std::uint8_t>& tape, std::uint16_t pauseMs) {
    tape.push_back(PAUSE);
    putLittleEndian(tape, pauseMs, 2);
}

void appendTextBlock(std::vector<std::uint8_t>& tape, std::string_view text) {
    tape.push_back(TEXT_DESCRIPTION);
    tape.push_back(static_cast<std::uint8_t>(text.size()));
    tape.insert(tape.end(), text.begin(), text.end());
}
