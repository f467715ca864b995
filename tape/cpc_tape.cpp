#include "tape/cpc_tape.hpp"

#include <algorithm>

#include "console/text_format.hpp"

namespace {

using Bytes = std::span<const std::uint8_t>;

// A block as read: its header record and the data record after it.
struct ReadBlock {
    TapeBlockHeader header;
    bool headerHolds = false;
    const TapeRecord* data = nullptr;
    std::uint32_t leaderPulse = 0;
};

using ReadFile = std::vector<ReadBlock>;

std::string number(std::size_t value) { return std::to_string(value); }

// "bloc 3 : <french>/block 3: <english>"
std::string blockFault(std::size_t block, const std::string& french, const std::string& english) {
    return "bloc " + number(block) + " : " + french + "/block " + number(block) + ": " + english;
}

// "bloc 3 <french>/block 3 <english>"
std::string blockState(std::size_t block, const std::string& french, const std::string& english) {
    return "bloc " + number(block) + " " + french + "/block " + number(block) + " " + english;
}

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

// True when `file` holds blocks 1 to n, block n flagged last.
bool isComplete(const ReadFile& file) {
    const auto last = std::find_if(file.begin(), file.end(),
                                   [](const ReadBlock& block) { return block.header.last; });
    if (last == file.end()) return false;
    for (std::size_t block = 1; block <= last->header.blockNumber; ++block) {
        if (!hasBlock(file, block)) return false;
    }
    return true;
}

// A block late in its file still belongs to it, so that the file is told out of order.
bool startsNewFile(const std::vector<ReadFile>& files, const ReadBlock& block) {
    if (files.empty() || (block.headerHolds && block.header.first)) return true;
    const ReadFile& current = files.back();
    return current.front().header.name != block.header.name ||
           hasBlock(current, block.header.blockNumber) || isComplete(current);
}

std::vector<ReadFile> readFiles(const std::vector<TapeRecord>& records) {
    std::vector<ReadFile> files;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TapeRecord& record = records[i];
        if (record.sync == HEADER_SYNC) {
            const ReadBlock block = blockOf(record);
            if (startsNewFile(files, block)) files.emplace_back();
            files.back().push_back(block);
        } else if (i > 0 && records[i - 1].sync == HEADER_SYNC) {
            // A data record counts only right after its header record.
            files.back().back().data = &record;
        }
    }
    return files;
}

bool dataHolds(const TapeRecord& data) {
    return std::all_of(data.segments.begin(), data.segments.end(),
                       [](const DecodedSegment& segment) { return segment.crcHolds; });
}

std::string sequenceFault(const ReadFile& file, std::size_t index) {
    const std::size_t expected = index + 1;
    const std::size_t found = file[index].header.blockNumber;
    if (found == expected) return "";
    return hasBlock(file, expected) ? blockState(found, "hors d'ordre", "out of order")
                                    : blockState(expected, "absent", "missing");
}

std::string dataFault(const ReadBlock& block) {
    const std::size_t numberRead = block.header.blockNumber;
    if (block.data == nullptr) {
        return blockFault(numberRead, "enregistrement de données absent", "data record missing");
    }
    const std::size_t segments = block.data->segments.size();
    if (block.data->cut || segments * TAPE_SEGMENT_SIZE < block.header.dataLength) {
        return blockFault(numberRead, "enregistrement de données coupé", "data record cut short");
    }
    for (std::size_t i = 0; i < segments; ++i) {
        if (block.data->segments[i].crcHolds) continue;
        return blockFault(numberRead, "CRC faux, segment " + number(i + 1),
                          "bad CRC, segment " + number(i + 1));
    }
    return "";
}

std::string blockFaultAt(const ReadFile& file, std::size_t index) {
    if (!file[index].headerHolds) {
        return blockFault(index + 1, "CRC de l'en-tête faux", "bad header CRC");
    }
    const std::string sequence = sequenceFault(file, index);
    return sequence.empty() ? dataFault(file[index]) : sequence;
}

std::string firstFault(const ReadFile& file) {
    for (std::size_t i = 0; i < file.size(); ++i) {
        std::string fault = blockFaultAt(file, i);
        if (!fault.empty()) return fault;
    }
    if (file.back().header.last) return "";
    return blockState(file.size() + 1, "absent, la fin du fichier manque",
                      "missing, the end of the file is missing");
}

void addBytes(TapeEntry& entry, const ReadBlock& block) {
    entry.crcsHold = entry.crcsHold && block.headerHolds;
    if (block.data == nullptr) return;
    entry.crcsHold = entry.crcsHold && dataHolds(*block.data);
    std::size_t left = block.header.dataLength;
    for (const DecodedSegment& segment : block.data->segments) {
        const std::size_t taken = std::min(left, TAPE_SEGMENT_SIZE);
        entry.bytes.insert(entry.bytes.end(), segment.bytes.begin(),
                           segment.bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        left -= taken;
    }
}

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
    entry.fault = firstFault(file);
    return entry;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upperCaseAscii(x) == upperCaseAscii(y);
           });
}

bool checkFile(const TapeFile& file, std::string& reason) {
    if (!checkTapeName(file.name, reason)) return false;
    if (file.bytes.size() <= TAPE_MAX_FILE) return true;
    const std::string name = printableText(file.name);
    reason = name + " : " + number(file.bytes.size()) + " octets, 65536 au plus sur cassette/" +
             name + ": " + number(file.bytes.size()) + " bytes, at most 65536 on tape";
    return false;
}

void appendFile(std::vector<std::uint8_t>& tape, const TapeFile& file, TapeSpeed speed) {
    const Bytes bytes(file.bytes);
    std::size_t at = 0;
    for (const TapeBlockHeader& block : cutIntoBlocks(file)) {
        const auto header = encodeBlockHeader(block);
        appendRecordBlock(tape, recordBytes(HEADER_SYNC, header), speed, HEADER_PAUSE_MS);
        appendRecordBlock(tape, recordBytes(DATA_SYNC, bytes.subspan(at, block.dataLength)), speed,
                          DATA_PAUSE_MS);
        at += block.dataLength;
    }
}

}  // namespace

std::vector<TapeEntry> gatherFiles(const std::vector<TapeRecord>& records) {
    std::vector<TapeEntry> entries;
    for (const ReadFile& file : readFiles(records)) entries.push_back(entryOf(file));
    return entries;
}

bool listTape(Bytes tape, std::vector<TapeEntry>& files, std::string& reason) {
    std::vector<CdtBlock> blocks;
    if (!parseCdt(tape, blocks, reason)) return false;
    CdtSignal signal(tape, blocks);
    files = gatherFiles(decodeRecords(signal));
    return true;
}

TapeOutcome findTapeFile(Bytes tape, std::string_view name, TapeEntry& file, std::string& reason) {
    std::vector<TapeEntry> files;
    if (!listTape(tape, files, reason)) return TapeOutcome::NotTape;
    return findTapeFile(files, name, file, reason);
}

TapeOutcome findTapeFile(const std::vector<TapeEntry>& files, std::string_view name,
                         TapeEntry& file, std::string& reason) {
    const std::string wanted = tapeNameOfShown(name);
    const TapeEntry* damaged = nullptr;
    for (const TapeEntry& entry : files) {
        if (!sameName(entry.name, wanted)) continue;
        if (entry.fault.empty()) {
            file = entry;
            return TapeOutcome::Done;
        }
        if (damaged == nullptr) damaged = &entry;
    }
    if (damaged != nullptr) {
        reason = damaged->fault;
        return TapeOutcome::Damaged;
    }
    const std::string shown = printableText(name);
    reason = "pas de fichier " + shown + " sur la cassette/no file " + shown + " on the tape";
    return TapeOutcome::NotFound;
}

TapeOutcome appendToTape(std::vector<std::uint8_t>& tape, std::span<const TapeFile> files,
                         TapeSpeed speed, std::string& reason) {
    std::vector<CdtBlock> blocks;
    if (!tape.empty() && !parseCdt(tape, blocks, reason)) return TapeOutcome::NotTape;
    return appendToTape(tape, blocks, files, speed, reason);
}

TapeOutcome appendToTape(std::vector<std::uint8_t>& tape, const std::vector<CdtBlock>& blocks,
                         std::span<const TapeFile> files, TapeSpeed speed, std::string& reason) {
    for (const TapeFile& file : files) {
        if (!checkFile(file, reason)) return TapeOutcome::NotTape;
    }
    std::vector<std::uint8_t> written = tape.empty() ? newCdt() : tape;
    // A tape whose signal does not end in silence could run on into the first leader.
    CdtSignal signal(tape, blocks);
    TapePulse last{0, 0, true};
    for (TapePulse run; signal.next(run);) last = run;
    if (!files.empty() && !last.silence) {
        appendPauseBlock(written, DATA_PAUSE_MS);
    }
    for (const TapeFile& file : files) appendFile(written, file, speed);
    if (written.size() > TAPE_MAX_SIZE) {
        reason = "la cassette ferait " + number(written.size()) + " octets, " +
                 number(TAPE_MAX_SIZE) + " (16 Mio) au plus/the tape would be " +
                 number(written.size()) + " bytes, at most " + number(TAPE_MAX_SIZE) + " (16 MiB)";
        return TapeOutcome::TooLarge;
    }
    tape = std::move(written);
    return TapeOutcome::Done;
}
