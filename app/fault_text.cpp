#include "app/fault_text.hpp"

#include "console/hex_parse.hpp"
#include "console/text_format.hpp"

namespace {

// A character shown in a message: itself when printable, its code otherwise.
std::string shownCharacter(std::uint8_t character, bool english) {
    if (character < 0x21 || character > 0x7E) return "0x" + hexByteText(character);
    const std::string text(1, static_cast<char>(character));
    return english ? "'" + text + "'" : "« " + text + " »";
}

// "piste 3 : " on one side, "piste 1 face 1 : " (logical track 3) on two.
std::string trackPrefix(const DskFault& fault, bool english) {
    std::string prefix = english ? "track " : "piste ";
    if (fault.sides == 2) {
        prefix += std::to_string(fault.track / 2) + (english ? " side " : " face ") +
                  std::to_string(fault.track % 2);
    } else {
        prefix += std::to_string(fault.track);
    }
    return prefix + (english ? ": " : " : ");
}

// "piste 3 : <french>/track 3: <english>"
std::string trackText(const DskFault& fault, const std::string& french,
                      const std::string& english) {
    return trackPrefix(fault, false) + french + "/" + trackPrefix(fault, true) + english;
}

// "C1 C6 C2"
std::string idList(const std::vector<std::uint8_t>& ids) {
    std::string text;
    for (const std::uint8_t id : ids) {
        if (!text.empty()) text += ' ';
        text += hexByteText(id);
    }
    return text;
}

// The first bytes of an unknown signature, each byte outside 0x20-0x7E as '?'.
std::string shownSignature(const std::string& signature) {
    std::string shown;
    for (const char character : signature) {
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
    return {french + " hors du bloc de piste", english + " outside its track block"};
}

}  // namespace

std::string cannotWrite(const std::string& name, const std::string& reason) {
    return name + " : écriture impossible/cannot write (" + reason + ")";
}

std::string plantedLinkReason() {
    return "lien d'un autre utilisateur dans un dossier partagé, non suivi/another user's link in "
           "a shared folder, not followed";
}

std::string writeFaultReason(const WriteFault& fault) {
    switch (fault.kind) {
        // Followed, a link planted in a shared folder would let its owner choose
        // the file replaced; the kernel's protection of such links covers opens,
        // not a rename onto the link's target.
        case WriteFaultKind::Link:
            return "symbolic link";
        // A rename would put a file in the place of a pipe or a device (/dev/null...).
        case WriteFaultKind::NotAFile:
            return "not a file";
        case WriteFaultKind::PlantedFolder:
            return plantedLinkReason();
        // A name the program made up, never one the user typed.
        case WriteFaultKind::Exists:
            return "existe déjà ; nommez le fichier pour le remplacer/exists; name the file to "
                   "replace it (--force)";
        case WriteFaultKind::None:
        case WriteFaultKind::Folder:
        case WriteFaultKind::File:
        case WriteFaultKind::Spared:
            break;
    }
    return reasonText(fault.error);
}

std::string writeFaultLine(const WriteFault& fault, const SparedFile& spared) {
    switch (fault.kind) {
        case WriteFaultKind::Folder:
            return fault.name +
                   " : écriture impossible dans ce dossier/cannot write in this folder (" +
                   reasonText(fault.error) + ")";
        case WriteFaultKind::PlantedFolder:
        case WriteFaultKind::Exists:
            return fault.name + " : " + writeFaultReason(fault);
        case WriteFaultKind::Spared:
            return fault.name + " : " + spared.reason;
        case WriteFaultKind::None:
        case WriteFaultKind::File:
        case WriteFaultKind::Link:
        case WriteFaultKind::NotAFile:
            break;
    }
    return cannotWrite(fault.name, writeFaultReason(fault));
}

std::string headerOddityText(HeaderOddity oddity) {
    switch (oddity) {
        case HeaderOddity::ControlCharacter:
            return "attention, caractère de contrôle dans le nom/warning: control character in the "
                   "name";
        case HeaderOddity::NotEightThree:
            return "attention, nom qui n'est pas un nom 8.3 (octets 1 à 15)/warning: name that is "
                   "not an 8.3 name (bytes 1 to 15)";
        case HeaderOddity::None:
            break;
    }
    return {};
}

std::string nameFaultReason(const NameFault& fault) {
    switch (fault.kind) {
        case NameFaultKind::LowerCase:
            return "minuscule " + shownCharacter(fault.character, false) +
                   " dans le nom/lower case " + shownCharacter(fault.character, true) +
                   " in the name";
        case NameFaultKind::Forbidden:
            return "caractère " + shownCharacter(fault.character, false) +
                   " interdit dans un nom/character " + shownCharacter(fault.character, true) +
                   " not allowed in a name";
        case NameFaultKind::Empty:
            return "nom vide/empty name";
        case NameFaultKind::NameTooLong:
            return "nom de plus de 8 caractères/name longer than 8 characters";
        case NameFaultKind::ExtensionTooLong:
            return "extension de plus de 3 caractères/extension longer than 3 characters";
        case NameFaultKind::SeveralDots:
            return "plus d'un point/more than one dot";
        case NameFaultKind::LoneBackslash:
            return "\\ sans \\\\ ni \\xNN/\\ without \\\\ or \\xNN";
        case NameFaultKind::AfterStar:
            return "rien après * dans le nom ou l'extension/nothing after * in the name or the "
                   "extension";
        case NameFaultKind::None:
            break;
    }
    return {};
}

std::string notAnAmsdosName(std::string_view text, const NameFault& fault) {
    return std::string(text) + " : pas un nom Amsdos/no AMSDOS name (" + nameFaultReason(fault) +
           ")";
}

std::string dskFaultText(const DskFault& fault) {
    switch (fault.kind) {
        case DskFaultKind::EmptyImage:
            return "image vide/empty image";
        case DskFaultKind::TruncatedImage:
            return "image tronquée : " + frenchCount(fault.count, "octet", "octets") +
                   "/truncated image: " + englishCount(fault.count, "byte", "bytes");
        case DskFaultKind::UnknownSignature:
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
            if (fault.ids.empty()) {
                return trackText(fault, "aucun secteur, d'aucun format connu",
                                 "no sector, of no known format");
            }
            const std::string found = idList(fault.ids);
            return trackText(
                fault,
                "secteurs " + found + " (" + frenchCount(fault.ids.size(), "secteur", "secteurs") +
                    ", " + frenchCount(fault.sides, "face", "faces") + "), d'aucun format connu",
                "sectors " + found + " (" + englishCount(fault.ids.size(), "sector", "sectors") +
                    ", " + englishCount(fault.sides, "side", "sides") + "), of no known format");
        }
        case DskFaultKind::TrackSize:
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
        case DskFaultKind::SectorOutside: {
            const auto [french, english] = sectorWords(fault);
            return trackText(fault, french, english);
        }
        case DskFaultKind::FewerTracks: {
            const std::string wanted = std::to_string(fault.expected);
            return frenchCount(fault.count, "piste", "pistes") + " au lieu de " + wanted + "/" +
                   englishCount(fault.count, "track", "tracks") + " instead of " + wanted;
        }
        case DskFaultKind::None:
            break;
    }
    return {};
}

std::string discReadFaultText(const DiscReadFault& fault) {
    if (!fault.directory) return dskFaultText(fault.container);
    std::string text = "répertoire illisible/directory unreadable";
    if (fault.container.kind != DskFaultKind::None) {
        text += " (" + dskFaultText(fault.container) + ")";
    }
    return text;
}

std::vector<std::string> discDamageTexts(const DiscCatalogue& catalogue) {
    std::vector<std::string> texts;
    texts.reserve(catalogue.layout.faults.size() + catalogue.damage.size());
    for (const DskFault& fault : catalogue.layout.faults) texts.push_back(dskFaultText(fault));
    texts.insert(texts.end(), catalogue.damage.begin(), catalogue.damage.end());
    return texts;
}
