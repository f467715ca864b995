// Any bytes read as a .cdt tape: parsing, decoding and listing never read outside
// the buffer nor change it; a tape that is read is refused by nothing but a reason;
// the records read straight from the blocks' bytes are those the pulse decoder reads
// from the whole signal; the playing time from the fields is the signal's length;
// the first whole file of each name listed is the one a get gives; and a file put
// at the end of an accepted tape leaves every earlier byte as it was, after a gap of
// silence, and comes back as it went in.
//
// Each input is read once: its listing serves every file of it, and a file put is
// read from the bytes that the append adds, which begin after the gap, where the
// reading of what comes before ends.
//
// Input: byte 0 picks the speed (bit 0) and the size of the file to put (bits 1-7,
// times 64 bytes, taken from the end of the input); the bytes after it are the tape.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "tape/cpc_tape.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool sameRecord(const TapeRecord& a, const TapeRecord& b) {
    if (a.sync != b.sync || a.cut != b.cut || a.leaderPulse != b.leaderPulse ||
        a.segments.size() != b.segments.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
        if (a.segments[i].bytes != b.segments[i].bytes ||
            a.segments[i].crcHolds != b.segments[i].crcHolds) {
            return false;
        }
    }
    return true;
}

std::vector<TapeRecord> recordsOf(const Bytes& tape) {
    CdtRecords records(tape);
    std::vector<TapeRecord> read;
    for (TapeRecord record; records.next(record);) read.push_back(std::move(record));
    return read;
}

// The signal of a tape as the pulse decoder reads it, its length added up on the way,
// so that the runs are made once and never kept.
class MeasuredSignal final : public PulseSource {
  public:
    explicit MeasuredSignal(const Bytes& tape) : signal_(tape) {}
    bool next(TapePulse& run) override {
        if (!signal_.next(run)) return false;
        length_ += std::uint64_t{run.length} * run.count;
        return true;
    }
    void rewind() override {
        signal_.rewind();
        length_ = 0;
    }
    std::uint64_t length() const { return length_; }

  private:
    CdtSignal signal_;
    std::uint64_t length_ = 0;
};

// Reads `tape` (checkCdt takes it) once: its records, checked against the pulse
// decoder's and its playing time against its signal's, then its files.
std::vector<TapeEntry> readOnce(const Bytes& tape) {
    const std::vector<TapeRecord> read = recordsOf(tape);
    // The decoder reads the signal to its end, whatever records it finds.
    MeasuredSignal signal(tape);
    const std::vector<TapeRecord> decoded = decodeRecords(signal);
    requireProperty(signal.length() == playingTime(tape),
                    "the playing time is the signal's length");
    requireProperty(read.size() == decoded.size() &&
                        std::equal(read.begin(), read.end(), decoded.begin(), sameRecord),
                    "records read from the bytes are those decoded from the pulses");
    return gatherFiles(read);
}

void checkListing(const Bytes& tape, const std::vector<TapeEntry>& files) {
    std::set<std::string> names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TapeEntry& file = files[i];
        requireProperty(file.blocks > 0, "a file has a block");
        requireProperty(file.crcsHold || !file.fault.empty(), "a failing CRC is a fault");
        if (!names.insert(file.name).second) continue;
        // The first whole file of that name (a-z and A-Z alike), else the first of it;
        // names differing in case are told apart here, so an earlier one may be whole.
        const TapeEntry* whole = nullptr;
        for (std::size_t j = 0; j < files.size() && whole == nullptr; ++j) {
            if (files[j].fault.empty() && sameTapeName(files[j].name, file.name)) {
                whole = &files[j];
            }
        }
        TapeEntry got;
        TapeFault fault;
        const TapeOutcome outcome = findTapeFile(tape, shownTapeName(file.name), got, fault);
        requireProperty(outcome == TapeOutcome::Done || outcome == TapeOutcome::Damaged,
                        "a file listed is found by the name shown");
        requireProperty(tapeNameOfShown(shownTapeName(file.name)) == file.name,
                        "a name shown is read back as stored");
        requireProperty(outcome == TapeOutcome::Done || fault.kind != TapeFaultKind::None,
                        "a refusal says why");
        requireProperty((whole != nullptr) == (outcome == TapeOutcome::Done),
                        "a file listed whole can be got");
        requireProperty(whole == nullptr || got.bytes == whole->bytes,
                        "a get gives the first whole file of its name");
    }
}

void checkPutAndGet(const Bytes& tape, const Bytes& content, TapeSpeed speed) {
    Bytes written = tape;
    const TapeFile file{"FUZZ PUT", TAPE_BINARY_TYPE, 0x4000, 0x4000, content};
    TapeFault fault;
    requireProperty(appendToTape(written, std::vector{file}, speed, fault) == TapeOutcome::Done,
                    "a file goes onto any tape that is read");
    requireProperty(std::equal(tape.begin(), tape.end(), written.begin()),
                    "appending keeps every earlier byte");
    requireProperty(checkCdt(written, fault.cdt), "a tape appended to is read");
    // What the append adds, read alone: after the gap, nothing before it counts.
    Bytes added = newCdt();
    const std::size_t from = tape.empty() ? added.size() : tape.size();
    added.insert(added.end(), written.begin() + static_cast<std::ptrdiff_t>(from), written.end());
    const std::size_t gap = written[from] == 0x20 ? 3 : 0;  // the block 0x20 the append adds
    requireProperty(
        endingSilenceMs(Bytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(
                                                                     from + gap))) >= DATA_PAUSE_MS,
        "the first new leader follows a gap");
    // The writer's own blocks are read straight from their bytes, as the records of
    // any input are checked against the pulse decoder's.
    const std::vector<TapeEntry> after = gatherFiles(recordsOf(added));
    requireProperty(after.size() == 1, "the file put is listed");
    const TapeEntry& last = after.back();
    requireProperty(last.name == "FUZZ PUT" && last.fault.empty() && last.bytes == content,
                    "the file put is listed whole");
    requireProperty(last.baud == (speed == TapeSpeed::Baud2000 ? 2000u : 1000u),
                    "the file put is listed at its speed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // A buffer of its own exact size, so that AddressSanitizer catches any read past it.
    const Bytes tape(data + 1, data + size);
    const std::size_t putSize = std::min<std::size_t>(size - 1, (data[0] >> 1) * 64u);
    const Bytes content(data + size - putSize, data + size);

    CdtFault fault;
    const bool readable = checkCdt(tape, fault);
    requireProperty(readable == (fault.kind == CdtFaultKind::None),
                    "a tape is read, or refused with a reason");
    if (!readable) {
        // No bytes at all are a new tape, not a refused one.
        if (tape.empty()) return 0;
        Bytes appended = tape;
        const TapeFile file{"X", TAPE_BINARY_TYPE, 0, 0, {}};
        TapeFault refused;
        requireProperty(appendToTape(appended, std::vector{file}, TapeSpeed::Baud2000, refused) !=
                                TapeOutcome::Done &&
                            appended == tape,
                        "nothing goes onto a tape that is refused");
        return 0;
    }
    const std::vector<TapeEntry> files = readOnce(tape);
    requireProperty(std::equal(tape.begin(), tape.end(), data + 1), "reading changes no byte");
    checkListing(tape, files);
    checkPutAndGet(tape, content, data[0] & 1 ? TapeSpeed::Baud1000 : TapeSpeed::Baud2000);
    return 0;
}
