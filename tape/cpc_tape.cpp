/*
 * Turns the records read from a tape into files and writes files back as records. When reading,
 * TapeFiles::next pulls records one at a time, pairs each header record with the data record right
 * after it, gathers these blocks into one file and hands it over once a header that starts another
 * file, or the end of the tape, closes it. entryOf then joins the data and names the first fault.
 * Listing and searching run on that loop, so only the blocks of the current file are kept while
 * reading. When writing, each file is checked before the tape changes, and a tape grown too large
 * is cut back to its former size.
 */
#include "tape/cpc_tape.hpp"

#include <algorithm>
#include <bitset>
#include <optional>

#include "console/text_format.hpp"

namespace {

using ByteView = std::span<const std::uint8_t>;

// The records of a list.
class RecordList final : public RecordSource {
  public:
    // Keeps a reference, not a copy: the list must outlive this source.
    explicit RecordList(const std::vector<TapeRecord>& records) : records_(records) {}
    bool next(TapeRecord& record) override {
        if (at_ == records_.size()) return false;
        record = records_[at_++];
        return true;
    }

  private:
    const std::vector<TapeRecord>& records_;
    std::size_t at_ = 0;
};

using ReadBlock = TapeFiles::Block;
using ReadFile = std::vector<ReadBlock>;

// A record without segments gives a block with a default header, so that it still takes its place
// in the file and can be told as a fault.
ReadBlock blockOf(const TapeRecord& record) {
    ReadBlock block;
    block.leaderPulse = record.leaderPulse;
    if (record.segments.empty()) return block;
    block.header = decodeBlockHeader(record.segments[0].bytes);
    block.headerHolds = record.segments[0].crcHolds;
    return block;
}

bool hasBlock(const ReadFile& file, std::size_t blockNumber) {
    return std::any_of(file.begin(), file.end(), [blockNumber](const ReadBlock& block) {
        return block.header.blockNumber == blockNumber;
    });
}

bool dataHolds(const TapeRecord& data) {
    return std::all_of(data.segments.begin(), data.segments.end(),
                       [](const DecodedSegment& segment) { return segment.crcHolds; });
}

// Tells a block that is elsewhere in the file from one that was never read. Blocks 1, 3, 2 give
// OutOfOrder with 3 at index 1, since 2 is there later; blocks 1, 3 give Missing with 2.
TapeFileFault sequenceFault(const ReadFile& file, std::size_t index) {
    const std::size_t expected = index + 1;
    const std::size_t found = file[index].header.blockNumber;
    if (found == expected) return {};
    return hasBlock(file, expected) ? TapeFileFault{TapeFileFaultKind::OutOfOrder, found}
                                    : TapeFileFault{TapeFileFaultKind::Missing, expected};
}

// `crcs`: whether a data segment whose CRC fails is a fault.
TapeFileFault dataFault(const ReadBlock& block, bool crcs) {
    const std::size_t numberRead = block.header.blockNumber;
    if (!block.data) return {TapeFileFaultKind::DataMissing, numberRead};
    const std::size_t segments = block.data->segments.size();
    // Too few segments for the announced length count as cut, even when the record itself is not
    // marked so.
    if (block.data->cut || segments * TAPE_SEGMENT_SIZE < block.header.dataLength) {
        return {TapeFileFaultKind::DataCut, numberRead};
    }
    for (std::size_t i = 0; i < segments; ++i) {
        if (!crcs || block.data->segments[i].crcHolds) continue;
        return {TapeFileFaultKind::DataCrc, numberRead, i + 1};
    }
    return {};
}

// The header CRC comes first because the other checks rest on the header's fields. That fault is
// numbered by position, as the number read in a broken header means nothing.
TapeFileFault blockFaultAt(const ReadFile& file, std::size_t index, bool crcs) {
    if (!file[index].headerHolds) return {TapeFileFaultKind::HeaderCrc, index + 1};
    const TapeFileFault sequence = sequenceFault(file, index);
    return sequence.empty() ? dataFault(file[index], crcs) : sequence;
}

// Needs at least one block, as it looks at the last one. With no fault in the blocks they are
// numbered 1 to n, so a missing end is reported as block n + 1.
TapeFileFault firstFault(const ReadFile& file, bool crcs) {
    for (std::size_t i = 0; i < file.size(); ++i) {
        const TapeFileFault fault = blockFaultAt(file, i, crcs);
        if (!fault.empty()) return fault;
    }
    if (file.back().header.last) return {};
    return {TapeFileFaultKind::EndMissing, file.size() + 1};
}

void addBytes(TapeEntry& entry, const ReadBlock& block) {
    entry.crcsHold = entry.crcsHold && block.headerHolds;
    if (!block.data) return;
    entry.crcsHold = entry.crcsHold && dataHolds(*block.data);
    std::size_t left = block.header.dataLength;
    for (const DecodedSegment& segment : block.data->segments) {
        // The last segment may hold more bytes than the file has; only what is left of the
        // announced length is taken. Once `left` is 0, further segments add nothing.
        const std::size_t taken = std::min(left, TAPE_SEGMENT_SIZE);
        entry.bytes.insert(entry.bytes.end(), segment.bytes.begin(),
                           segment.bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        left -= taken;
    }
}

// The fields come from the first block numbered 1 whose header CRC holds, wherever it stands, or
// else from the first block read. The speed is always judged by the leader of the first block
// read.
TapeEntry entryOf(const ReadFile& file) {
    const auto firstBlock = std::find_if(file.begin(), file.end(), [](const ReadBlock& block) {
        return block.headerHolds && block.header.blockNumber == 1;
    });
    const TapeBlockHeader& lead = (firstBlock == file.end() ? file.front() : *firstBlock).header;
    TapeEntry entry;
    entry.name = tapeNameText(lead.name);
    entry.fileType = lead.fileType;
    entry.loadAddress = lead.loadAddress;
    entry.execAddress = lead.execAddress;
    entry.logicalLength = lead.logicalLength;
    entry.blocks = file.size();
    entry.baud = baudOf(file.front().leaderPulse);
    for (const ReadBlock& block : file) addBytes(entry, block);
    entry.fault = firstFault(file, true);
    // True also when failing data CRCs are the only faults: the second pass ignores them but still
    // stops at a bad header CRC, a gap or cut data.
    entry.heardWhole = entry.fault.empty() || firstFault(file, false).empty();
    return entry;
}

bool checkFile(const TapeFile& file, TapeFault& fault) {
    if (!checkTapeName(file.name, fault.name)) {
        fault.kind = TapeFaultKind::BadName;
        fault.file = file.name;
        return false;
    }
    if (file.bytes.size() <= CPC_ADDRESS_SPACE) return true;
    fault.kind = TapeFaultKind::FileTooLarge;
    fault.file = file.name;
    fault.size = file.bytes.size();
    return false;
}

// Each data record ends in the long pause, so the next header, of this file or of one appended
// later, already has its silence before it.
void appendFile(std::vector<std::uint8_t>& tape, const TapeFile& file, TapeSpeed speed) {
    const ByteView bytes(file.bytes);
    std::size_t at = 0;
    for (const TapeBlockHeader& block : cutIntoBlocks(file)) {
        const auto header = encodeBlockHeader(block);
        appendRecordBlock(tape, recordBytes(TAPE_HEADER_SYNC, header), speed, HEADER_PAUSE_MS);
        appendRecordBlock(tape, recordBytes(TAPE_DATA_SYNC, bytes.subspan(at, block.dataLength)),
                          speed, DATA_PAUSE_MS);
        at += block.dataLength;
    }
}

}  // namespace

bool sameTapeName(std::string_view a, std::string_view b) {
    // The sizes must be compared first, since std::equal reads as many characters of `b` as `a`
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upperCaseAscii(x) == upperCaseAscii(y);
           });
}

TapeFiles::TapeFiles(RecordSource& records) : records_(records) {}

TapeFiles::~TapeFiles() = default;

bool TapeFiles::startsNewFile(const Block& block) const {
    // A block late in its file still belongs to it, so that the file is told out of order.
    if (file_.empty() || (block.headerHolds && block.header.first)) return true;
    // Without an intact header flagged first, a new file is told by another name, a block number
    // already seen, or a current file that has all its blocks. This parts two copies of one file
    // that follow each other.
    return file_.front().header.name != block.header.name ||
           numbers_.test(block.header.blockNumber) || complete_;
}

void TapeFiles::add(Block block) {
    numbers_.set(block.header.blockNumber);
    if (block.header.last && !lastNumber_) lastNumber_ = block.header.blockNumber;
    file_.push_back(std::move(block));
    // Complete once it holds blocks 1 to n, the first block flagged last being n.
    if (lastNumber_ && !complete_) {
        // Checked again at each added block, since a missing one may come late: after 1 and 3
        // (last) the file is incomplete, and block 2 then completes it.
        complete_ = true;
        for (std::size_t number = 1; number <= *lastNumber_; ++number) {
            complete_ = complete_ && numbers_.test(number);
        }
    }
}

bool TapeFiles::next(TapeEntry& entry) {
    for (TapeRecord record; records_.next(record);) {
        const bool afterHeader = lastWasHeader_;
        lastWasHeader_ = record.sync == TAPE_HEADER_SYNC;
        if (record.sync == TAPE_HEADER_SYNC) {
            Block block = blockOf(record);
            const bool starts = startsNewFile(block);
            const bool closes = starts && !file_.empty();
            // The entry must be made before the old blocks are cleared. The header that closed the
            // file is added before returning, so the next call goes on from it.
            if (closes) entry = entryOf(file_);
            if (starts) {
                file_.clear();
                numbers_.reset();
                lastNumber_.reset();
                complete_ = false;
            }
            add(std::move(block));
            if (closes) return true;
        } else if (afterHeader) {
            // A data record counts only right after its header record.
            file_.back().data = std::move(record);
        }
    }
    // The last file has no header after it to close it, so it is handed over here; the call after
    // that finds nothing and returns false.
    if (file_.empty()) return false;
    entry = entryOf(file_);
    file_.clear();
    return true;
}

std::vector<TapeEntry> gatherFiles(const std::vector<TapeRecord>& records) {
    RecordList source(records);
    TapeFiles files(source);
    std::vector<TapeEntry> entries;
    for (TapeEntry entry; files.next(entry);) entries.push_back(std::move(entry));
    return entries;
}

bool listTape(ByteView tape, std::vector<TapeEntry>& files, CdtFault& fault) {
    if (!checkCdt(tape, fault)) return false;
    CdtRecords records(tape);
    TapeFiles read(records);
    // Cleared only after the check, so a tape that is refused leaves the caller's list as it was.
    files.clear();
    for (TapeEntry entry; read.next(entry);) files.push_back(std::move(entry));
    return true;
}

TapeOutcome findTapeFile(ByteView tape, std::string_view name, TapeEntry& file, TapeFault& fault) {
    if (!checkCdt(tape, fault.cdt)) {
        fault.kind = TapeFaultKind::NotCdt;
        return TapeOutcome::NotTape;
    }
    CdtRecords records(tape);
    return findTapeFile(records, name, file, fault);
}

// The first faultless file of that name wins, even after damaged copies. Only when the tape holds
// none is the first damaged copy given, with its fault.
TapeOutcome findTapeFile(RecordSource& records, std::string_view name, TapeEntry& file,
                         TapeFault& fault) {
    TapeFiles files(records);
    const std::string wanted = tapeNameOfShown(name);
    std::optional<TapeEntry> damaged;
    for (TapeEntry entry; files.next(entry);) {
        if (!sameTapeName(entry.name, wanted)) continue;
        if (entry.fault.empty()) {
            file = std::move(entry);
            return TapeOutcome::Done;
        }
        if (!damaged) damaged = std::move(entry);
    }
    if (damaged) {
        fault.kind = TapeFaultKind::Damaged;
        fault.damage = damaged->fault;
        file = std::move(*damaged);
        return TapeOutcome::Damaged;
    }
    fault.kind = TapeFaultKind::NotFound;
    fault.file = name;
    return TapeOutcome::NotFound;
}

TapeOutcome appendToTape(std::vector<std::uint8_t>& tape, std::span<const TapeFile> files,
                         TapeSpeed speed, TapeFault& fault) {
    // An empty tape is accepted here and gets its signature later.
    if (!tape.empty() && !checkCdt(tape, fault.cdt)) {
        fault.kind = TapeFaultKind::NotCdt;
        return TapeOutcome::NotTape;
    }
    return appendToCheckedTape(tape, files, speed, fault);
}

TapeOutcome appendToCheckedTape(std::vector<std::uint8_t>& tape, std::span<const TapeFile> files,
                                TapeSpeed speed, TapeFault& fault) {
    // All files are checked before the first byte is written, so a refused one leaves the tape
    // untouched.
    for (const TapeFile& file : files) {
        if (!checkFile(file, fault)) return TapeOutcome::NotTape;
    }
    // What the tape was, to go back to when it would grow too large.
    const std::size_t size = tape.size();
    if (tape.empty()) tape = newCdt();
    if (files.empty()) return TapeOutcome::Done;
    const std::uint64_t silence = endingSilenceMs(tape);
    if (silence < DATA_PAUSE_MS) {
        // Only the shortfall is added: a tape ending in 20 ms of silence gets 2980 ms more, a new
        // one the full 3000. The difference is at most 3000, so it fits 16 bits.
        appendPauseBlock(tape, static_cast<std::uint16_t>(DATA_PAUSE_MS - silence));
    }
    for (const TapeFile& file : files) appendFile(tape, file, speed);
    if (tape.size() > TAPE_MAX_SIZE) {
        fault.kind = TapeFaultKind::TapeTooLarge;
        fault.size = tape.size();
        // Everything was added at the end, so shortening restores the tape; one that came empty
        // loses its new signature too.
        tape.resize(size);
        return TapeOutcome::TooLarge;
    }
    return TapeOutcome::Done;
}
