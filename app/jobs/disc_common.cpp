/*
 * Opens a job's disc image into memory and finds the files a typed name stands for. The three
 * openers differ in what they lock, create and tolerate, but each ends in readDisc, which parses
 * the bytes and decides whether damage is acceptable. Nothing here writes an image back: the
 * caller changes the AmsdosDisc and saves it. An empty Check means success, so each step returns
 * early with the first Failure it meets.
 */
#include "app/jobs/disc_common.hpp"

#include <utility>

#include "app/fault_text.hpp"
#include "app/jobs/image_file.hpp"
#include "console/text_format.hpp"
#include "disc/dsk_image.hpp"

namespace {

// Reads `image` (of the file `name`) into `disc`, refused when it holds no CPC disc.
// With `forWriting`, a damaged image is refused too.
Check readDisc(const std::string& name, ByteBuffer image, bool forWriting, AmsdosDisc& disc) {
    DiscReadFault fault;
    if (!disc.read(std::move(image), fault)) {
        return Failure{ExitStatus::NotAnImage,
                       formatText("%s : pas un disque CPC/no CPC disc (%s)", name.c_str(),
                                  discReadFaultText(fault).c_str())};
    }
    // Damage passes silently when only reading. For writing, the first damage text alone is
    // reported, which keeps the failure to one line.
    if (!forWriting || !isDamaged(disc.catalogue())) return std::nullopt;
    return Failure{ExitStatus::NotAnImage,
                   damagedDisc(name, discDamageTexts(disc.catalogue()).front())};
}

}  // namespace

std::uint8_t userOf(const ScriptOptions& options) {
    return static_cast<std::uint8_t>(options.user.value_or(0));
}

std::string damagedDisc(const std::string& name, const std::string& damage) {
    return formatText("%s : disque abîmé/damaged disc : %s", name.c_str(), damage.c_str());
}

Check openDiscForReading(const std::string& name, AmsdosDisc& disc) {
    bool exists = false;
    ByteBuffer image;
    if (Check failure = readImage(name, ImageKind::Disc, false, image, exists)) return failure;
    return readDisc(name, std::move(image), false, disc);
}

Check openDiscForChange(const std::string& name, bool mayCreate, bool force, ImageLock& lock,
                        AmsdosDisc& disc) {
    // The lock belongs to the caller, so it can stay held after this returns, until the changed
    // image is written.
    if (Check failure = holdImage(name, mayCreate, force, lock)) return failure;
    bool exists = false;
    ByteBuffer image;
    if (Check failure = readImage(name, ImageKind::Disc, mayCreate, image, exists)) return failure;
    // The blank disc exists in memory only; a job that fails later leaves no new image behind.
    if (!exists) image = formatDsk(DiscFormat::Data);
    return readDisc(name, std::move(image), true, disc);
}

Check openNewDisc(const std::string& name, DiscFormat format, bool force, ImageLock& lock,
                  AmsdosDisc& disc) {
    if (Check failure = holdImage(name, true, force, lock)) return failure;
    // With `force` the old content is not even read, so whatever it holds cannot stop the job.
    if (!force) {
        bool exists = false;
        ByteBuffer image;
        if (Check failure = readImage(name, ImageKind::Disc, true, image, exists)) return failure;
        AmsdosDisc old;
        if (exists) {
            // Read as if for reading only: a damaged CPC disc may still be replaced, since `old`
            // is dropped after this test.
            if (Check failure = readDisc(name, std::move(image), false, old)) {
                failure->line += " (--force)";
                return failure;
            }
        }
    }
    return readDisc(name, formatDsk(format), true, disc);
}

Check nameFromText(const std::string& text, AmsdosName& name) {
    NameFault fault;
    if (amsdosNameFromText(text, name, fault)) return std::nullopt;
    return Failure{ExitStatus::WrongUsage, notAnAmsdosName(text, fault)};
}

Check filesNamed(const ScriptOptions& options, const DiscCatalogue& catalogue,
                 const std::string& text, std::vector<const DiscFile*>& files) {
    const std::uint8_t user = userOf(options);
    // Cleared first so that a caller can reuse one vector for several names; after a failure it is
    // empty.
    files.clear();
    // Tried before the wildcard test, so a file whose shown name itself contains a wildcard
    // character is picked alone. The pointers stored refer to `catalogue` and must not be used
    // once the disc changes.
    if (const DiscFile* shown = findShownName(catalogue, user, text)) {
        files.push_back(shown);
        return std::nullopt;
    }
    if (holdsWildcard(text)) {
        NamePattern pattern;
        NameFault fault;
        if (!readNamePattern(text, pattern, fault)) {
            return Failure{ExitStatus::WrongUsage,
                           formatText("%s : pas un modèle de nom/no name pattern (%s)",
                                      text.c_str(), nameFaultReason(fault).c_str())};
        }
        // A valid pattern may match nothing; the empty result then fails below like an unknown
        // name.
        files = findMatching(catalogue, user, pattern);
    } else {
        AmsdosName name{};
        if (Check failure = nameFromText(text, name)) return failure;
        if (const DiscFile* file = findFile(catalogue, user, name)) files.push_back(file);
    }
    if (!files.empty()) return std::nullopt;
    return Failure{ExitStatus::NotOnImage, imageLine(*options.disc, notOnDiscReason(text, user))};
}
