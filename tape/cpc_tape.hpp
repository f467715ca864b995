// The files of a CPC tape held in a .cdt image: appended at its end, listed, and
// read back. A tape is read the way the firmware reads it: container, then pulses,
// then records decoded from the pulses, then files gathered from the records.
//
// A file is the run of blocks of one name from a block flagged first, whose numbers
// do not repeat, up to the point where it holds blocks 1 to n and n is flagged last. Every function
// takes the whole image; nothing here does I/O.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tape/cdt_container.hpp"
#include "tape/tape_pulses.hpp"
#include "tape/tape_records.hpp"

// Why a file of a tape cannot be read whole, the first met in the order of its
// blocks: the header CRC of `block` fails, its data record is missing or cut
// short, the CRC of its data `segment` (from 1) fails, `block` comes out of order
// or is missing, or the last block is missing (`block` the one that would follow).
enum class TapeFileFaultKind {
    None,
    HeaderCrc,
    DataMissing,
    DataCut,
    DataCrc,
    OutOfOrder,
    Missing,
    EndMissing
};
struct TapeFileFault {
    TapeFileFaultKind kind = TapeFileFaultKind::None;
    std::size_t block = 0;
    std::size_t segment = 0;
    bool empty() const { return kind == TapeFileFaultKind::None; }
};

// A file as found on a tape.
struct TapeEntry {
    std::string name;  // the name field up to its first 0x00, as stored
    // From the header of block 1 (of the first block read when block 1 is missing).
    std::uint8_t fileType = 0;
    std::uint16_t loadAddress = 0;
    std::uint16_t execAddress = 0;
    std::uint16_t logicalLength = 0;
    std::size_t blocks = 0;  // header records read
    unsigned baud = 0;       // of its first record's leader
    bool crcsHold = true;    // every segment read had a CRC that holds
    TapeFileFault fault;     // why it cannot be read whole; empty when it can
    // Every block was read, each with its data record whole: at most the CRCs of
    // data segments fail, and `bytes` are the file's as they were heard.
    bool heardWhole = false;
    std::vector<std::uint8_t> bytes;  // the data of its blocks, in the order read
};

// The files of records, one at a time, each given once the records after it show
// that it is over: what is kept is one file's blocks at most.
class TapeFiles {
  public:
    // A block as read: its header record and the data record after it.
    struct Block {
        TapeBlockHeader header;
        bool headerHolds = false;
        std::optional<TapeRecord> data;
        std::uint32_t leaderPulse = 0;
    };

    explicit TapeFiles(RecordSource& records);
    ~TapeFiles();
    // The next file in `file`, with the first fault met as gatherFiles tells it;
    // false after the last.
    bool next(TapeEntry& file);

  private:
    bool startsNewFile(const Block& block) const;
    void add(Block block);

    RecordSource& records_;
    std::vector<Block> file_;                 // the blocks of the file being read
    std::bitset<256> numbers_;                // their numbers
    std::optional<std::uint8_t> lastNumber_;  // that of its first block flagged last
    bool complete_ = false;                   // it holds blocks 1 to lastNumber_
    bool lastWasHeader_ = false;
};

// The files that `records` hold, in order, each with the first fault met (in the
// order of its blocks): a header or data CRC that fails, a data record missing or
// cut short, a block missing, blocks out of order, the last block missing.
std::vector<TapeEntry> gatherFiles(const std::vector<TapeRecord>& records);

// The files of the .cdt `tape`, all at once. False, with the fault, when `tape` is
// no .cdt.
bool listTape(std::span<const std::uint8_t> tape, std::vector<TapeEntry>& files, CdtFault& fault);

// True when `a` and `b` name one file on a tape: a-z and A-Z alike.
bool sameTapeName(std::string_view a, std::string_view b);

// The largest .cdt read or written, in bytes: 16 MiB. Both sides of a long cassette
// at 1000 baud hold about 1 MB of .cdt; anything far larger is no tape.
inline constexpr std::size_t TAPE_MAX_SIZE = std::size_t{16} * 1024 * 1024;

enum class TapeOutcome {
    Done,
    NotTape,   // no .cdt, or a file that cannot go on a tape
    NotFound,  // no file of that name
    Damaged,   // the file cannot be read whole
    TooLarge,  // the tape would be larger than TAPE_MAX_SIZE
};

// What a tape job met, with the outcome: the container's fault (NotTape), that of a
// name (NotTape: `file` names no file on tape), a file of `size` bytes past
// CPC_ADDRESS_SPACE (NotTape, `file` its name), the name of no file (NotFound), the
// fault of the file of that name (Damaged), or the `size` the tape would have
// (TooLarge).
enum class TapeFaultKind { None, NotCdt, BadName, FileTooLarge, NotFound, Damaged, TapeTooLarge };
struct TapeFault {
    TapeFaultKind kind = TapeFaultKind::None;
    CdtFault cdt;
    TapeNameFault name;
    std::string file;
    std::size_t size = 0;
    TapeFileFault damage;  // Damaged: the file's own fault
};

// The first file of `tape` named `name`, read in the form that shownTapeName gives
// (tapeNameOfShown; a-z and A-Z alike), that can be read whole, in `file`; the tape
// is read no further. Anything but Done comes with the fault: `tape` is no .cdt, no
// file has that name, or (Damaged) the first of that name has a fault, told with its
// block; that file is then in `file`, as it was read.
TapeOutcome findTapeFile(std::span<const std::uint8_t> tape, std::string_view name, TapeEntry& file,
                         TapeFault& fault);
// The same among `records`, those of a tape that checkCdt has taken already (CdtRecords),
// read no further than the file.
TapeOutcome findTapeFile(RecordSource& records, std::string_view name, TapeEntry& file,
                         TapeFault& fault);

// Appends each of `files` to `tape`, in order, at `speed`: each block a header
// record then a data record, each record a block 0x11, followed by a pause of
// HEADER_PAUSE_MS and DATA_PAUSE_MS. An empty `tape` becomes a new .cdt; the bytes
// of any other are kept as they are. Before the first new leader, a block 0x20 makes
// the silence that the tape ends with (endingSilenceMs) up to DATA_PAUSE_MS, so that
// the firmware hears it once the motor is up to speed. Anything but Done comes with
// the fault and `tape` unchanged: NotTape when `tape` is no .cdt, a name fails
// checkTapeName or a file holds more than CPC_ADDRESS_SPACE bytes, TooLarge when the tape
// would be larger than TAPE_MAX_SIZE, so that every tape written can be read again.
TapeOutcome appendToTape(std::vector<std::uint8_t>& tape, std::span<const TapeFile> files,
                         TapeSpeed speed, TapeFault& fault);
// The same for a `tape` that checkCdt has taken already, or an empty one: the tape is
// not checked again.
TapeOutcome appendToCheckedTape(std::vector<std::uint8_t>& tape, std::span<const TapeFile> files,
                                TapeSpeed speed, TapeFault& fault);
