// Any bytes read as a disc image, or a new image patched by the input: parsing and
// listing never read outside the buffer nor change it; what a sound image lists
// can be read back; each file's own damage is the disc's, and the name it is shown
// by finds it again; a file put into it comes back as it went in, on no block of
// another system's file, and a put that fails changes nothing; after a put and an
// erase, the directory the disc keeps in memory is the one its bytes hold, and no byte
// but those of the file's blocks and of the directory has changed.
//
// Input: byte 0 bit 0 chooses the mode.
//   0: the bytes after byte 0 are the image.
//   1: byte 1 chooses the new image: bit 1 the standard container, bit 0 with the
//      bits above bit 1 the format, in the order of DISC_GEOMETRIES (0 Data, 1
//      System, 4 D1, ...); byte 2 the number of patches, then 3 bytes a patch (offset
//      high, low, value; offset bit 15 set: into the directory), then the bytes of
//      the file to put.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/fault_text.hpp"
#include "disc/amsdos_disc.hpp"
#include "disc/dsk_image.hpp"
#include "fuzz_check.hpp"

namespace {

using Image = std::vector<std::uint8_t>;

// A standard container around the tracks of a new image: same track blocks, other
// disc information block.
void makeStandard(Image& image) {
    constexpr std::string_view SIGNATURE = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(SIGNATURE.begin(), SIGNATURE.end(), image.begin());
    image[0x32] = 0x00;
    image[0x33] = image[0x34];
    std::fill(image.begin() + 0x34, image.begin() + 0x100, 0);
}

// A new image of each format in each container, where its sectors lie, and a disc
// that reads it: by index, bit 1 the standard container, the others the format. The input's patches
// are made on the image in place and taken back after the input, and the disc reads it into the
// room it already holds, so that no input copies or allocates a whole image; that room is the
// image's exact size, for AddressSanitizer.
struct BaseImage {
    Image image;
    DskLayout layout;
    Image patched;  // the image with the current input's patches
    AmsdosDisc disc;
};

BaseImage& baseImage(std::size_t kind) {
    static std::vector<BaseImage> bases = [] {
        std::vector<BaseImage> made(2 * DISC_GEOMETRIES.size());
        for (std::size_t k = 0; k < made.size(); ++k) {
            BaseImage& base = made[k];
            const std::size_t format = ((k & 1) | (k >> 2 << 1)) % DISC_GEOMETRIES.size();
            base.image = formatDsk(DISC_GEOMETRIES[format].format);
            if (k & 2) makeStandard(base.image);
            DskFault fault;
            requireProperty(parseDsk(base.image, base.layout, fault), "a new image parses");
            base.patched = base.image;
        }
        return made;
    }();
    return bases[kind];
}

// The patches of one input on a new image, taken back when it ends.
class Patches {
  public:
    // Patches `base.patched` as the input says, and puts in `content` the file to
    // put. Directory patches are placed by the new image's layout, whatever the
    // other patches do.
    Patches(BaseImage& base, const std::uint8_t* data, std::size_t size, Image& content)
        : base_(base) {
        const std::size_t directoryBytes = geometryOf(base.layout.format).directoryEntries * 32;
        const std::size_t patches = size > 2 ? data[2] : 0;
        std::size_t at = 3;
        for (std::size_t i = 0; i < patches && at + 3 <= size; ++i, at += 3) {
            const std::size_t offset = data[at] * 256u + data[at + 1];
            std::size_t place = offset;
            if (offset & 0x8000) {
                const std::size_t inDirectory = offset % directoryBytes;
                const auto sector =
                    logicalSector(std::span(base.patched), base.layout, inDirectory / 512);
                place = static_cast<std::size_t>(sector.data() - base.patched.data()) +
                        inDirectory % 512;
            }
            base.patched[place] = data[at + 2];
            places_.push_back(place);
        }
        content.assign(data + std::min(at, size), data + size);
    }
    ~Patches() {
        for (const std::size_t place : places_) base_.patched[place] = base_.image[place];
    }
    Patches(const Patches&) = delete;
    Patches& operator=(const Patches&) = delete;

  private:
    BaseImage& base_;
    std::vector<std::size_t> places_;
};

void checkListing(const AmsdosDisc& disc) {
    const DiscCatalogue& catalogue = disc.catalogue();
    requireProperty(
        catalogue.freeBlocks + catalogue.fileSystem.directoryBlocks <= catalogue.totalBlocks &&
            catalogue.freeEntries <= catalogue.fileSystem.directoryEntries,
        "free blocks and entries are within the disc");
    // A damaged directory says hundreds of things: each file's are looked up at once.
    const std::set<DiscDamage> discDamage(catalogue.damage.begin(), catalogue.damage.end());
    // One buffer for every file's bytes: a damaged directory may list a megabyte.
    Image bytes;
    for (const DiscFile& file : catalogue.files) {
        requireProperty(file.user <= 15 && !file.entries.empty(), "a file has a user and an entry");
        for (const DiscDamage& damage : file.damage) {
            requireProperty(discDamage.contains(damage), "a file's damage is the disc's");
        }
        requireProperty(findShownName(catalogue, file.user, amsdosNameText(file.name)) == &file,
                        "the name a file is shown by finds that file");
        DiscFault fault;
        const bool whole = disc.readFile(file, bytes, fault);
        const bool told = fault.kind != DiscFaultKind::None;
        // The last record counts only the bytes its entry says, when it says so.
        const std::size_t size = file.records == 0 || file.lastRecordBytes == 0
                                     ? file.records * 128
                                     : file.records * 128 - 128 + file.lastRecordBytes;
        requireProperty(whole ? bytes.size() == size && !told : bytes.size() < size && told,
                        "a file reads whole, or in part with a reason");
        requireProperty(withoutRecordPadding(bytes).size() <= bytes.size(),
                        "cutting a file to its header's length never lengthens it");
    }
}

bool sameFiles(const DiscFile& left, const DiscFile& right) {
    return left.user == right.user && left.name == right.name && left.readOnly == right.readOnly &&
           left.system == right.system && left.records == right.records &&
           left.lastRecordBytes == right.lastRecordBytes && left.blocks == right.blocks &&
           left.entries == right.entries && left.damage == right.damage;
}

// The directory that `disc` keeps in memory, against the one read afresh from its bytes
// where its container says they lie (what a change may do to the container is seen by
// checkChangedOnly).
void checkKeptDirectory(const AmsdosDisc& disc, const char* change) {
    DiscCatalogue fresh;
    DiscReadFault fault;
    const DiscCatalogue& kept = disc.catalogue();
    requireProperty(readDirectory(disc.image(), kept.layout, fresh, fault), change);
    requireProperty(kept.freeBlocks == fresh.freeBlocks && kept.freeEntries == fresh.freeEntries &&
                        kept.otherBlocks == fresh.otherBlocks && kept.damage == fresh.damage &&
                        std::equal(kept.files.begin(), kept.files.end(), fresh.files.begin(),
                                   fresh.files.end(), sameFiles),
                    change);
}

// That the bytes of `disc`, once changed, are those of `before` but in the sectors of
// `blocks` and of the directory: no other file's bytes, no byte of the container.
void checkChangedOnly(const AmsdosDisc& disc, std::span<const std::uint8_t> before,
                      const std::vector<BlockNumber>& blocks, const char* change) {
    const DiscCatalogue& catalogue = disc.catalogue();
    const std::size_t sectorsPerBlock = catalogue.fileSystem.blockSize / SECTOR_SIZE;
    std::vector<std::size_t> sectors;  // logical sectors that may change
    for (std::size_t sector = 0; sector < catalogue.fileSystem.directoryBlocks * sectorsPerBlock;
         ++sector) {
        sectors.push_back(sector);
    }
    for (const BlockNumber block : blocks) {
        for (std::size_t sector = 0; sector < sectorsPerBlock; ++sector) {
            sectors.push_back(block * sectorsPerBlock + sector);
        }
    }
    std::vector<std::size_t> offsets;
    for (const std::size_t sector : sectors) {
        const auto bytes = logicalSector(before, catalogue.layout, sector);
        requireProperty(!bytes.empty(), "a changed sector is on the disc");
        offsets.push_back(static_cast<std::size_t>(bytes.data() - before.data()));
    }
    std::ranges::sort(offsets);
    const std::vector<std::uint8_t>& after = disc.image();
    requireProperty(after.size() == before.size(), change);
    // One comparison a stretch between sectors that may change.
    std::size_t from = 0;
    for (std::size_t at = 0; at <= offsets.size(); ++at) {
        const std::size_t to = at < offsets.size() ? offsets[at] : before.size();
        if (to > from) {
            requireProperty(std::memcmp(after.data() + from, before.data() + from, to - from) == 0,
                            change);
        }
        if (at < offsets.size()) from = std::max(from, to + SECTOR_SIZE);
    }
}

// Puts a file into the sound disc `disc`, read from `image`, then erases it: the
// disc is changed, and the input's checks of it must be done.
void checkPutAndGet(AmsdosDisc& disc, std::span<const std::uint8_t> image, const Image& content,
                    std::uint8_t user) {
    AmsdosName name;
    NameFault fault;
    requireProperty(amsdosNameFromText("fuzz.bin", name, fault), "a plain name is valid");
    DiscFault refusal;
    const std::vector<BlockNumber> otherBlocks = disc.catalogue().otherBlocks;
    if (disc.putFile(user, name, content, TEXT_PADDING, true, refusal) != DiscOutcome::Done) {
        requireProperty(std::ranges::equal(disc.image(), image),
                        "a put that fails changes nothing");
        requireProperty(!discFaultText(refusal).empty(), "a put that fails says why");
        return;
    }
    requireProperty(disc.image().size() == image.size(), "a put keeps the image's size");
    checkKeptDirectory(disc, "a put keeps the directory in memory as the image holds it");
    const DiscCatalogue& after = disc.catalogue();
    requireProperty(!isDamaged(after), "a put leaves a sound image sound");
    requireProperty(after.otherBlocks == otherBlocks,
                    "a put leaves other systems' files where they were");
    const DiscFile* file = findFile(after, user, name);
    requireProperty(file != nullptr, "a file put can be found");
    const std::vector<BlockNumber> blocks = file->blocks;
    Image bytes;
    requireProperty(disc.readFile(*file, bytes, refusal), "a file put can be read");
    Image expected = content;
    expected.resize((content.size() + 127) / 128 * 128, TEXT_PADDING);
    requireProperty(bytes == expected, "a file comes back as it was put");
    requireProperty(disc.eraseFile(user, name, false, refusal) == DiscOutcome::Done,
                    "a file put can be erased");
    requireProperty(findFile(disc.catalogue(), user, name) == nullptr, "an erased file is gone");
    checkKeptDirectory(disc, "an erase keeps the directory in memory as the image holds it");
    // Whatever a put or an erase wrote elsewhere is still there now: an erase writes
    // only the first byte of the entries.
    checkChangedOnly(disc, image, blocks,
                     "a put and an erase change only the file's blocks and the directory");
}

// What `disc` holds once it has read `image`, or failed to: what it lists, and a
// put and an erase on it.
void checkRead(AmsdosDisc& disc, bool readable, const DiscReadFault& fault,
               std::span<const std::uint8_t> image, const Image& content, std::uint8_t user) {
    requireProperty(readable == discReadFaultText(fault).empty(),
                    "an image is read, or refused with a reason");
    if (!readable) return;
    requireProperty(std::ranges::equal(disc.image(), image),
                    "reading an image changes none of its bytes: the disc holds them");
    checkListing(disc);
    if (!isDamaged(disc.catalogue())) checkPutAndGet(disc, image, content, user);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Image content;
    DiscReadFault fault;
    const auto fileToPut = [&]() -> const Image& {
        if (content.empty() && size > 1)
            content.assign(data, data + std::min<std::size_t>(size, 3000));
        return content;
    };
    const std::uint8_t user = size > 0 ? data[0] >> 4 : 0;
    if (size > 0 && (data[0] & 1)) {
        BaseImage& base = baseImage(size > 1 ? data[1] % (2 * DISC_GEOMETRIES.size()) : 0);
        const Patches patches(base, data, size, content);
        const bool readable = base.disc.readCopy(base.patched, fault);
        checkRead(base.disc, readable, fault, base.patched, fileToPut(), user);
    } else {
        // A buffer of its own exact size, so that AddressSanitizer catches any read past it.
        const auto image = std::span(data, size).subspan(std::min<std::size_t>(size, 1));
        AmsdosDisc disc;
        const bool readable = disc.read(Image(image.begin(), image.end()), fault);
        checkRead(disc, readable, fault, image, fileToPut(), user);
    }
    return 0;
}
