// Any bytes read as a .cdt tape: parsing, decoding and listing never read outside
// the buffer nor change it; a tape that is read is refused by nothing but a reason;
// each file listed whole can be got; and a file put at the end of an accepted tape
// leaves every earlier byte and file as it was and comes back as it went in.
//
// Input: byte 0 picks the speed (bit 0) and the size of the file to put (bits 1-7,
// times 64 bytes, taken from the end of the input); the bytes after it are the tape.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "tape/cpc_tape.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

void checkListing(const Bytes& tape, const std::vector<TapeEntry>& files) {
    for (const TapeEntry& file : files) {
        requireProperty(file.blocks > 0, "a file has a block");
        requireProperty(file.crcsHold || !file.fault.empty(), "a failing CRC is a fault");
        TapeEntry got;
        std::string reason;
        const TapeOutcome outcome = findTapeFile(tape, shownTapeName(file.name), got, reason);
        requireProperty(outcome == TapeOutcome::Done || outcome == TapeOutcome::Damaged,
                        "a file listed is found by the name shown");
        requireProperty(tapeNameOfShown(shownTapeName(file.name)) == file.name,
                        "a name shown is read back as stored");
        requireProperty(outcome == TapeOutcome::Done || !reason.empty(), "a refusal says why");
        requireProperty(!file.fault.empty() || outcome == TapeOutcome::Done,
                        "a file listed whole can be got");
    }
}

void checkPutAndGet(const Bytes& tape, const std::vector<TapeEntry>& before, const Bytes& content,
                    TapeSpeed speed) {
    Bytes written = tape;
    const TapeFile file{"FUZZ PUT", TAPE_BINARY_TYPE, 0x4000, 0x4000, content};
    std::string reason;
    requireProperty(appendToTape(written, std::vector{file}, speed, reason) == TapeOutcome::Done,
                    "a file goes onto any tape that is read");
    requireProperty(std::equal(tape.begin(), tape.end(), written.begin()),
                    "appending keeps every earlier byte");
    std::vector<TapeEntry> after;
    requireProperty(listTape(written, after, reason), "a tape appended to is read");
    requireProperty(after.size() > before.size(), "the file put is listed");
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
    const Bytes before = tape;
    const std::size_t putSize = std::min<std::size_t>(size - 1, (data[0] >> 1) * 64u);
    const Bytes content(data + size - putSize, data + size);

    std::vector<TapeEntry> files;
    std::string reason;
    const bool readable = listTape(tape, files, reason);
    requireProperty(readable == reason.empty(), "a tape is read, or refused with a reason");
    requireProperty(tape == before, "reading a tape changes none of its bytes");
    if (!readable) {
        // No bytes at all are a new tape, not a refused one.
        if (tape.empty()) return 0;
        Bytes appended = tape;
        const TapeFile file{"X", TAPE_BINARY_TYPE, 0, 0, {}};
        requireProperty(appendToTape(appended, std::vector{file}, TapeSpeed::Baud2000, reason) !=
                                TapeOutcome::Done &&
                            appended == tape,
                        "nothing goes onto a tape that is refused");
        return 0;
    }
    checkListing(tape, files);
    checkPutAndGet(tape, files, content, data[0] & 1 ? TapeSpeed::Baud1000 : TapeSpeed::Baud2000);
    return 0;
}
