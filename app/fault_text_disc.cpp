/*
 * Puts into words what is wrong with a disc image, its directory, its files' entries or a change
 * asked of it. The private helpers give the French and English halves, as a pair or through a
 * flag, and the public functions join them with a slash. The texts build on each other:
 * discReadFaultText wraps dskFaultText, discFaultText uses notOnDiscReason, and discDamageTexts
 * gathers the faults of a whole catalogue by way of dskFaultText and discDamageText. Numbers are
 * in decimal, but sector IDs are in hexadecimal.
 */
#include "app/fault_text.hpp"
#include "console/hex_parse.hpp"
#include "console/text_format.hpp"

namespace {

// "piste 3 : " on one side, "piste 1 face 1 : " (logical track 3) on two.
std::string trackPrefix(const DskFault& fault, bool english) {
    std::string prefix = english ? "track " : "piste ";
    // On two sides the logical tracks alternate between the sides, so half the number is the track
    // and the remainder the side: 3 gives track 1 side 1, 4 gives track 2 side 0. Any other side
    // count shows the number as it is.
    if (fault.sides == 2) {
        prefix += std::to_string(fault.track / 2) + (english ? " side " : " face ") +
                  std::to_string(fault.track % 2);
    } else {
        prefix += std::to_string(fault.track);
    }
    // French sets a space before the colon and English does not, which is why the ends differ.
    return prefix + (english ? ": " : " : ");
}

// "piste 3 : <french>/track 3: <english>"
std::string trackText(const DskFault& fault, const std::string& french,
                      const std::string& english) {
    // The prefix is made once for each language, so that each side of the slash reads whole on its
    // own.
    return trackPrefix(fault, false) + french + "/" + trackPrefix(fault, true) + english;
}

// "C1 C6 C2"
std::string idList(const std::vector<std::uint8_t>& ids) {
    std::string text;
    for (const std::uint8_t id : ids) {
        // The space goes before each ID but the first, so none is left at the end. An empty list
        // gives an empty text, which is why UnknownFormat tests for one before it calls this.
        if (!text.empty()) text += ' ';
        text += hexByteText(id);
    }
    return text;
}

// The first bytes of an unknown signature, each byte outside 0x20-0x7E as '?'.
std::string shownSignature(const std::string& signature) {
    std::string shown;
    for (const char character : signature) {
        // char may be signed, and a byte such as 0x89 would then be negative. As an unsigned value
        // it is 137, above 0x7E, and becomes '?', so that no control byte reaches the terminal.
        const auto byte = static_cast<std::uint8_t>(character);
        shown.push_back(byte >= 0x20 && byte <= 0x7E ? character : '?');
    }
    return shown;
}

// The words of a sector's fault, French then English: "secteur C5 absent".
std::pair<std::string, std::string> sectorWords(const DskFault& fault) {
    const std::string french = "secteur " + hexByteText(fault.sector);
    const std::string english = "sector " + hexByteText(fault.sector);
    if (fault.kind == DskFaultKind::SectorMissing)
        return {french + " absent", english + " missing"};
    // fault.count changes its meaning with the kind: a size code here, the sector's bytes for
    // SectorSize, the bytes stored for SectorStored.
    if (fault.kind == DskFaultKind::SectorSizeCode) {
        return {french + " de code de taille " + std::to_string(fault.count),
                english + " of size code " + std::to_string(fault.count)};
    }
    if (fault.kind == DskFaultKind::SectorSize) {
        return {french + " de " + frenchCount(fault.count, "octet", "octets"),
                english + " of " + englishCount(fault.count, "byte", "bytes")};
    }
    if (fault.kind == DskFaultKind::SectorStored) {
        return {french + " de " + frenchCount(fault.count, "octet stocké", "octets stockés"),
                english + " with " + englishCount(fault.count, "byte", "bytes") + " stored"};
    }
    // What is left is SectorOutside. Any other kind would get these words too, so dskFaultText
    // sends only the five sector kinds here.
    return {french + " hors du bloc de piste", english + " outside its track block"};
}

// The words of `damage` after its file's name, French then English.
std::pair<std::string, std::string> damageWords(const DiscDamage& damage) {
    // The three numbers are made text before the switch because several cases share them; a case
    // uses those that its kind fills.
    const std::string extent = "extent " + std::to_string(damage.extent);
    const std::string rc = std::to_string(damage.records);
    const std::string block = std::to_string(damage.block);
    switch (damage.kind) {
        case DiscDamageKind::RecordCountTooLarge:
            // An AMSDOS extent holds at most 128 records of 128 bytes, 16K, so a larger record
            // count cannot be true.
            return {extent + " : RC " + rc + " > 128", extent + ": RC " + rc + " > 128"};
        case DiscDamageKind::ExtentTwice:
            return {extent + " en double", extent + " twice"};
        case DiscDamageKind::ExtentMissing:
            return {extent + " absent", extent + " missing"};
        case DiscDamageKind::ExtentNotFull:
            return {extent + " incomplet (RC " + rc + ")", extent + " not full (RC " + rc + ")"};
        case DiscDamageKind::RecordsWithoutBlocks:
            // damage.blocks is the number of blocks that the entry lists, whereas damage.block,
            // used by the cases below, is the number of one block.
            return {
                extent + " : RC " + rc + " pour " + frenchCount(damage.blocks, "bloc", "blocs"),
                extent + ": RC " + rc + " with " + englishCount(damage.blocks, "block", "blocks")};
        case DiscDamageKind::BlockInDirectory:
            return {"bloc " + block + " dans le répertoire",
                    "block " + block + " in the directory"};
        case DiscDamageKind::BlockPastEnd:
            return {"bloc " + block + " hors du disque",
                    "block " + block + " past the end of the disc"};
        case DiscDamageKind::BlockTwice:
            // This kind leaves the switch because its words need the name of the other file, which
            // is built below.
            break;
    }
    // A blank name is shown as "", another system's file with its user number.
    std::string other = amsdosNameText(damage.otherName);
    if (other.empty()) other = "\"\"";
    // A user up to USER_MAX is not told, so only an entry outside the AMSDOS user areas gets its
    // number: 20 adds " (user 20)".
    if (damage.otherUser > USER_MAX) other += " (user " + std::to_string(damage.otherUser) + ")";
    return {"bloc " + block + " utilisé deux fois, aussi par " + other,
            "block " + block + " used twice, also by " + other};
}

}  // namespace

std::string dskFaultText(const DskFault& fault) {
    switch (fault.kind) {
        case DskFaultKind::EmptyImage:
            return "image vide/empty image";
        case DskFaultKind::TruncatedImage:
            return "image tronquée : " + frenchCount(fault.count, "octet", "octets") +
                   "/truncated image: " + englishCount(fault.count, "byte", "bytes");
        case DskFaultKind::UnknownSignature:
            // The signature comes from the file and may hold any byte, so it is shown through
            // shownSignature. It stands once, after both languages.
            return "signature inconnue/unknown signature: \"" + shownSignature(fault.signature) +
                   "\"";
        case DskFaultKind::NoTrack:
            return "aucune piste/no track";
        case DskFaultKind::SideCount:
            return frenchCount(fault.count, "face", "faces") + ", un disque en a une ou deux/" +
                   englishCount(fault.count, "side", "sides") + ", a disc has one or two";
        case DskFaultKind::UnbuiltFormat: {
            const std::string name(fault.format);
            const std::string found = idList(fault.ids);
            return "format " + name + " (secteurs " + found + ") non pris en charge/" + name +
                   " format (sectors " + found + ") not supported";
        }
        case DskFaultKind::UnknownFormat: {
            // Without this case the text would show an empty list and a count of zero sectors.
            if (fault.ids.empty()) {
                return trackText(fault, "aucun secteur, d'aucun format connu",
                                 "no sector, of no known format");
            }
            const std::string found = idList(fault.ids);
            // The number of sectors is taken from the list itself, so the two cannot disagree: IDs
            // C1 and C6 on one side give "sectors C1 C6 (2 sectors, 1 side), of no known format".
            return trackText(
                fault,
                "secteurs " + found + " (" + frenchCount(fault.ids.size(), "secteur", "secteurs") +
                    ", " + frenchCount(fault.sides, "face", "faces") + "), d'aucun format connu",
                "sectors " + found + " (" + englishCount(fault.ids.size(), "sector", "sectors") +
                    ", " + englishCount(fault.sides, "side", "sides") + "), of no known format");
        }
        case DskFaultKind::TrackSize:
            // No track is named here, unlike in the cases that go through trackText: the size is
            // told without a place.
            return "taille de piste " + frenchCount(fault.count, "octet", "octets") + ", " +
                   std::to_string(fault.expected) + " attendus/track size " +
                   englishCount(fault.count, "byte", "bytes") + ", " +
                   std::to_string(fault.expected) + " expected";
        case DskFaultKind::NotFormatted:
            return trackText(fault, "non formatée", "not formatted");
        case DskFaultKind::TruncatedTrack:
            return trackText(fault, "tronquée", "truncated");
        case DskFaultKind::NoTrackSignature:
            return trackText(fault, "signature Track-Info absente", "no Track-Info signature");
        case DskFaultKind::SectorMissing:
        case DskFaultKind::SectorSizeCode:
        case DskFaultKind::SectorSize:
        case DskFaultKind::SectorStored:
        // The five sector kinds share this branch. sectorWords looks at the kind again to choose
        // the words, and trackText adds the track to both halves.
        case DskFaultKind::SectorOutside: {
            const auto [french, english] = sectorWords(fault);
            return trackText(fault, french, english);
        }
        case DskFaultKind::FewerTracks: {
            const std::string wanted = std::to_string(fault.expected);
            // The noun follows the count found, not the one wanted: 39 and 40 give "39 tracks
            // instead of 40".
            return frenchCount(fault.count, "piste", "pistes") + " au lieu de " + wanted + "/" +
                   englishCount(fault.count, "track", "tracks") + " instead of " + wanted;
        }
        case DskFaultKind::None:
            break;
    }
    return {};
}

std::string discReadFaultText(const DiscReadFault& fault) {
    // fault.directory tells whether the directory is what failed. If it is not set, the
    // container's fault is the whole reason.
    if (!fault.directory) return dskFaultText(fault.container);
    std::string text = "répertoire illisible/directory unreadable";
    // The directory can be unreadable with no container fault to tell; the test then keeps an
    // empty pair of brackets out of the text.
    if (fault.container.kind != DskFaultKind::None) {
        text += " (" + dskFaultText(fault.container) + ")";
    }
    return text;
}

std::string notOnDiscReason(std::string_view name, std::uint8_t user) {
    // A string_view cannot be joined to a literal with +, so the name is copied into a string
    // first.
    const std::string text(name);
    return text + " : pas sur le disque/not on the disc (user " + std::to_string(user) + ")";
}

std::string discFaultText(const DiscFault& fault) {
    const std::string block = std::to_string(fault.block);
    switch (fault.kind) {
        case DiscFaultKind::WrongUser: {
            const std::string user = std::to_string(fault.user);
            return "user " + user + " : de 0 à 15/user " + user + ": 0 to 15";
        }
        case DiscFaultKind::ReadOnly: {
            const std::string name = amsdosNameText(fault.name);
            return name + " en lecture seule/" + name + " is read-only";
        }
        case DiscFaultKind::NotFound:
            // Uses the shared function so that a missing file is told in the same words wherever
            // it is found missing.
            return notOnDiscReason(amsdosNameText(fault.name), fault.user);
        case DiscFaultKind::DiscFull:
            // For a full disc, needed and room are in K; for a full directory, the same two fields
            // count entries.
            return "disque plein/disc full: " + std::to_string(fault.needed) +
                   "K nécessaires/needed, " + std::to_string(fault.room) + "K libres/free";
        case DiscFaultKind::DirectoryFull:
            // The nouns agree with their own counts: 2 needed and 1 free give "2 entrées
            // nécessaires/2 entries needed, 1 libre/1 free". The English "free" has no plural, so
            // its number is written without englishCount.
            return "répertoire plein/directory full: " +
                   frenchCount(fault.needed, "entrée nécessaire", "entrées nécessaires") + "/" +
                   englishCount(fault.needed, "entry needed", "entries needed") + ", " +
                   frenchCount(fault.room, "libre", "libres") + "/" + std::to_string(fault.room) +
                   " free";
        case DiscFaultKind::DirectoryUnreadable:
            return "répertoire illisible/directory unreadable";
        case DiscFaultKind::BlockOutsideFiles:
            return "bloc " + block + " hors des fichiers du disque/block " + block +
                   " outside the disc's file area";
        case DiscFaultKind::BlockUnreadable:
            return "bloc " + block + " illisible/block " + block + " unreadable";
        case DiscFaultKind::None:
            break;
    }
    return {};
}

std::string discDamageText(const DiscDamage& damage) {
    const auto [french, english] = damageWords(damage);
    // Name and user stand once, before both languages, so damageWords must not repeat them.
    return amsdosNameText(damage.name) + " (user " + std::to_string(damage.user) + ") : " + french +
           "/" + english;
}

std::vector<std::string> discDamageTexts(const DiscCatalogue& catalogue) {
    std::vector<std::string> texts;
    // Each fault and each damage gives exactly one text, so the sum of the two sizes is the final
    // size. A catalogue with neither gives an empty list.
    texts.reserve(catalogue.layout.faults.size() + catalogue.damage.size());
    for (const DskFault& fault : catalogue.layout.faults) texts.push_back(dskFaultText(fault));
    for (const DiscDamage& damage : catalogue.damage) texts.push_back(discDamageText(damage));
    return texts;
}
