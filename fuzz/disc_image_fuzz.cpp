// Any bytes read as a disc image, or a new image patched by the input: parsing and
// listing never read outside the buffer nor change it; what a sound image lists
// can be read back; each file's own damage is the disc's, and the name it is shown
// by finds it again; a file put into it comes back as it went in, on no block of
// another system's file, and a put that fails changes nothing; after a put and an
// erase, the directory the disc keeps in memory is the one its bytes hold.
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
#include <string>
#include <string_view>
#include <vector>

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

// A new image of each format in each container, and where its sectors lie, made
// once: by index, bit 1 the standard container, the others the format.
struct BaseImage {
    Image image;
    DskLayout layout;
};

const BaseImage& baseImage(std::size_t kind) {
    static const std::vector<BaseImage> bases = [] {
        std::vector<BaseImage> made;
        for (std::size_t k = 0; k < 2 * DISC_GEOMETRIES.size(); ++k) {
            const std::size_t format = ((k & 1) | (k >> 2 << 1)) % DISC_GEOMETRIES.size();
            BaseImage base{formatDsk(DISC_GEOMETRIES[format].format), {}};
            if (k & 2) makeStandard(base.image);
            std::string reason;
            requireProperty(parseDsk(base.image, base.layout, reason), "a new image parses");
            made.push_back(std::move(base));
        }
        return made;
    }();
    return bases[kind];
}

// The new image the input describes, and in `content` the file to put. Directory
// patches are placed by the new image's layout, whatever the other patches do.
Image patchedImage(const std::uint8_t* data, std::size_t size, Image& content) {
    const BaseImage& base = baseImage(size > 1 ? data[1] % (2 * DISC_GEOMETRIES.size()) : 0);
    const std::size_t directoryBytes = geometryOf(base.layout.format).directoryEntries * 32;
    Image image = base.image;
    const std::size_t patches = size > 2 ? data[2] : 0;
    std::size_t at = 3;
    for (std::size_t i = 0; i < patches && at + 3 <= size; ++i, at += 3) {
        const std::size_t offset = data[at] * 256u + data[at + 1];
        if (offset & 0x8000) {
            const std::size_t inDirectory = offset % directoryBytes;
            const auto sector = logicalSector(std::span(image), base.layout, inDirectory / 512);
            sector[inDirectory % 512] = data[at + 2];
        } else {
            image[offset] = data[at + 2];
        }
    }
    content.assign(data + std::min(at, size), data + size);
    return image;
}

void checkListing(const AmsdosDisc& disc) {
    const DiscCatalogue& catalogue = disc.catalogue();
    requireProperty(
        catalogue.freeBlocks + catalogue.fileSystem.directoryBlocks <= catalogue.totalBlocks &&
            catalogue.freeEntries <= catalogue.fileSystem.directoryEntries,
        "free blocks and entries are within the disc");
    for (const DiscFile& file : catalogue.files) {
        requireProperty(file.user <= 15 && !file.entries.empty(), "a file has a user and an entry");
        for (const std::string& damage : file.damage) {
            requireProperty(std::find(catalogue.damage.begin(), catalogue.damage.end(), damage) !=
                                catalogue.damage.end(),
                            "a file's damage is the disc's");
        }
        requireProperty(findShownName(catalogue, file.user, amsdosNameText(file.name)) == &file,
                        "the name a file is shown by finds that file");
        Image bytes;
        std::string reason;
        const bool whole = disc.readFile(file, bytes, reason);
        // The last record counts only the bytes its entry says, when it says so.
        const std::size_t size = file.records == 0 || file.lastRecordBytes == 0
                                     ? file.records * 128
                                     : file.records * 128 - 128 + file.lastRecordBytes;
        requireProperty(
            whole ? bytes.size() == size && reason.empty() : bytes.size() < size && !reason.empty(),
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

// The directory that `disc` keeps in memory, against the one read afresh from its bytes.
void checkKeptDirectory(const AmsdosDisc& disc, const char* change) {
    AmsdosDisc read;
    std::string reason;
    requireProperty(read.read(disc.image(), reason), change);
    const DiscCatalogue& kept = disc.catalogue();
    const DiscCatalogue& fresh = read.catalogue();
    requireProperty(kept.freeBlocks == fresh.freeBlocks && kept.freeEntries == fresh.freeEntries &&
                        kept.otherBlocks == fresh.otherBlocks && kept.damage == fresh.damage &&
                        std::equal(kept.files.begin(), kept.files.end(), fresh.files.begin(),
                                   fresh.files.end(), sameFiles),
                    change);
}

void checkPutAndGet(const AmsdosDisc& sound, const Image& content, std::uint8_t user) {
    AmsdosDisc disc = sound;
    AmsdosName name;
    std::string reason;
    requireProperty(amsdosNameFromText("fuzz.bin", name, reason), "a plain name is valid");
    if (disc.putFile(user, name, content, TEXT_PADDING, true, reason) != DiscOutcome::Done) {
        requireProperty(disc.image() == sound.image(), "a put that fails changes nothing");
        requireProperty(!reason.empty(), "a put that fails says why");
        return;
    }
    requireProperty(disc.image().size() == sound.image().size(), "a put keeps the image's size");
    checkKeptDirectory(disc, "a put keeps the directory in memory as the image holds it");
    const DiscCatalogue& after = disc.catalogue();
    requireProperty(after.damage.empty(), "a put leaves a sound image sound");
    requireProperty(after.otherBlocks == sound.catalogue().otherBlocks,
                    "a put leaves other systems' files where they were");
    const DiscFile* file = findFile(after, user, name);
    requireProperty(file != nullptr, "a file put can be found");
    Image bytes;
    requireProperty(disc.readFile(*file, bytes, reason), "a file put can be read");
    Image expected = content;
    expected.resize((content.size() + 127) / 128 * 128, TEXT_PADDING);
    requireProperty(bytes == expected, "a file comes back as it was put");
    requireProperty(disc.eraseFile(user, name, false, reason) == DiscOutcome::Done,
                    "a file put can be erased");
    requireProperty(findFile(disc.catalogue(), user, name) == nullptr, "an erased file is gone");
    checkKeptDirectory(disc, "an erase keeps the directory in memory as the image holds it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Image content;
    // A buffer of its own exact size, so that AddressSanitizer catches any read past it.
    const Image image = size > 0 && (data[0] & 1)
                            ? patchedImage(data, size, content)
                            : Image(data + std::min<std::size_t>(size, 1), data + size);
    if (content.empty() && size > 1) content.assign(data, data + std::min<std::size_t>(size, 3000));
    const Image before = image;

    AmsdosDisc disc;
    std::string reason;
    const bool readable = disc.read(image, reason);
    requireProperty(readable == reason.empty(), "an image is read, or refused with a reason");
    requireProperty(image == before, "reading an image changes none of its bytes");
    if (!readable) return 0;
    requireProperty(disc.image() == image, "a disc holds the bytes it was read from");
    checkListing(disc);
    if (disc.catalogue().damage.empty()) checkPutAndGet(disc, content, data[0] >> 4);
    return 0;
}
