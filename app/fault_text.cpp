#include "app/fault_text.hpp"

#include "console/hex_parse.hpp"
#include "console/text_format.hpp"

namespace {

// The names of the compressed encodings a WAV is most often met in, "" for another.
const char* wavEncodingName(unsigned tag) {
    switch (tag) {
        case 0x0002:
            return "ADPCM Microsoft";
        case 0x0006:
            return "A-law";
        case 0x0007:
            return "mu-law";
        case 0x0011:
            return "ADPCM IMA";
        case 0x0031:
            return "GSM 6.10";
        case 0x0050:
            return "MPEG";
        case 0x0055:
            return "MP3";
        default:
            return "";
    }
}

// A character shown in a message: itself when printable, its code otherwise.
std::string shownCharacter(std::uint8_t character, bool english) {
    if (character < 0x21 || character > 0x7E) return "0x" + hexByteText(character);
    const std::string text(1, static_cast<char>(character));
    return english ? "'" + text + "'" : "« " + text + " »";
}

// A byte of a program as a message shows it: "&E2".
std::string programByteText(std::uint8_t byte) {
    std::string text = "&";
    text += hexByteText(byte);
    return text;
}

// What is wrong at the byte that `fault` names.
std::string listFaultWhat(const ListFault& fault) {
    const std::string byte = programByteText(fault.byte);
    switch (fault.kind) {
        case ListFaultKind::NotAToken:
            return byte + " : pas un mot du BASIC/no BASIC token (Syntax error)";
        case ListFaultKind::NotAFunction:
            return "&FF " + byte + " : pas une fonction du BASIC/no BASIC function (Syntax error)";
        case ListFaultKind::CutShort:
            return "la ligne finit au milieu d'un nombre, d'un nom ou d'un mot/the line ends "
                   "inside a number, a name or a word";
        case ListFaultKind::NotANameByte:
            return byte + " dans un nom n'est ni une lettre, ni un chiffre, ni un point/" + byte +
                   " in a name is no letter, digit or dot";
        case ListFaultKind::NameCutShort:
            return "la ligne finit au milieu d'un nom/the line ends inside a name";
        case ListFaultKind::NoLineAtAddress:
            return formatText(
                "l'adresse de ligne &%04X ne pointe sur aucune ligne/the line address &%04X "
                "points at no line",
                fault.value, fault.value);
        case ListFaultKind::EndsTextLine:
            return byte +
                   " ne peut pas s'écrire dans une ligne de texte/cannot be written inside a "
                   "line of text";
        case ListFaultKind::NoEndMark:
            return "le programme finit sans sa marque de fin (00 00)/the program ends without "
                   "its end mark (00 00)";
        case ListFaultKind::LengthPastLine:
            return formatText(
                "la longueur de ligne %u ne tombe pas sur une fin de ligne/the line length %u "
                "does not end at a line's end",
                fault.value, fault.value);
        case ListFaultKind::LineZero:
            return "une ligne numérotée 0, qu'aucun CPC ne tient/a line numbered 0, which no CPC "
                   "holds";
        case ListFaultKind::NotInBasic10: {
            const std::string word(fault.word);
            return formatText(
                "%s : un mot du BASIC 1.1 que le BASIC 1.0 d'un 464 ne connaît pas (Syntax "
                "error)/%s: a BASIC 1.1 word that a 464's BASIC 1.0 does not know (Syntax "
                "error)",
                word.c_str(), word.c_str());
        }
        case ListFaultKind::None:
            break;
    }
    return {};
}

// What `message` says, without where.
std::string basicMessageText(const BasicMessage& message) {
    const std::uint32_t line = message.basicLine;
    switch (message.kind) {
        case BasicMessageKind::Note:
            return basicNoteText(message.note);
        case BasicMessageKind::Deleted:
            return formatText(
                "ligne sans instruction : le CPC efface la ligne %u/line without a statement: "
                "the CPC deletes line %u",
                line, line);
        case BasicMessageKind::Replaced:
            return formatText(
                "ligne %u déjà donnée ligne %u du texte : celle-ci la remplace/line %u already "
                "given at line %u of the text: this one replaces it",
                line, message.other, line, message.other);
        case BasicMessageKind::Sorted:
            return formatText(
                "ligne %u après la ligne %u : elle est rangée à sa place/line %u after line %u: "
                "it is put in its place",
                line, message.other, line, message.other);
        case BasicMessageKind::TooLarge: {
            const auto bytes = static_cast<unsigned>(message.size);
            const auto most = static_cast<unsigned>(BASIC_MAX_PROGRAM);
            return formatText(
                "programme de %u octets, %u au plus dans la mémoire du CPC/program of %u bytes, "
                "at most %u in the CPC's memory",
                bytes, most, bytes, most);
        }
    }
    return {};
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

// The words of `damage` after its file's name, French then English.
std::pair<std::string, std::string> damageWords(const DiscDamage& damage) {
    const std::string extent = "extent " + std::to_string(damage.extent);
    const std::string rc = std::to_string(damage.records);
    const std::string block = std::to_string(damage.block);
    switch (damage.kind) {
        case DiscDamageKind::RecordCountTooLarge:
            return {extent + " : RC " + rc + " > 128", extent + ": RC " + rc + " > 128"};
        case DiscDamageKind::ExtentTwice:
            return {extent + " en double", extent + " twice"};
        case DiscDamageKind::ExtentMissing:
            return {extent + " absent", extent + " missing"};
        case DiscDamageKind::ExtentNotFull:
            return {extent + " incomplet (RC " + rc + ")", extent + " not full (RC " + rc + ")"};
        case DiscDamageKind::RecordsWithoutBlocks:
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
            break;
    }
    // A blank name is shown as "", another system's file with its user number.
    std::string other = amsdosNameText(damage.otherName);
    if (other.empty()) other = "\"\"";
    if (damage.otherUser > USER_MAX) other += " (user " + std::to_string(damage.otherUser) + ")";
    return {"bloc " + block + " utilisé deux fois, aussi par " + other,
            "block " + block + " used twice, also by " + other};
}

}  // namespace

ExitStatus statusOf(DiscOutcome outcome) {
    switch (outcome) {
        case DiscOutcome::Done:
            return ExitStatus::Done;
        case DiscOutcome::Full:
            return ExitStatus::DiscFull;
        case DiscOutcome::Damaged:
            return ExitStatus::NotAnImage;
        case DiscOutcome::NotFound:
            return ExitStatus::NotOnImage;
        case DiscOutcome::WrongUser:
            return ExitStatus::WrongUsage;
        case DiscOutcome::ReadOnly:
            break;
    }
    return ExitStatus::FileFailed;
}

ExitStatus statusOf(TapeOutcome outcome) {
    switch (outcome) {
        case TapeOutcome::Done:
            return ExitStatus::Done;
        case TapeOutcome::NotFound:
            return ExitStatus::NotOnImage;
        case TapeOutcome::TooLarge:
            return ExitStatus::DiscFull;
        case TapeOutcome::NotTape:
        case TapeOutcome::Damaged:
            break;
    }
    return ExitStatus::NotAnImage;
}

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

std::string listFaultReason(const ListFault& fault) {
    const std::string line = fault.line == 0 ? "" : formatText("ligne/line %u, ", fault.line);
    return formatText("%soctet/byte %u : %s", line.c_str(), static_cast<unsigned>(fault.offset),
                      listFaultWhat(fault).c_str());
}

std::string basicNoteText(const BasicNote& note) {
    switch (note.kind) {
        case BasicNoteKind::TextTooLong: {
            const auto most = static_cast<unsigned>(BASIC_MAX_TEXT_LINE);
            return formatText("ligne de plus de %u caractères/line longer than %u characters", most,
                              most);
        }
        case BasicNoteKind::ZeroByte:
            return "octet &00 dans la ligne/byte &00 in the line";
        case BasicNoteKind::NoNumber:
            return "ligne sans numéro (Direct command found)/line without a number (Direct "
                   "command found)";
        case BasicNoteKind::NumberOutside:
            return "numéro de ligne hors de 1 à 65535/line number outside 1 to 65535";
        case BasicNoteKind::NotPrintable:
            return "octet " + programByteText(note.byte) +
                   " hors de l'ASCII imprimable, hors d'une chaîne, d'un REM ou d'un DATA/byte "
                   "outside printable ASCII, outside a string, a REM or a DATA";
        case BasicNoteKind::PointAfterWord: {
            const std::string word(note.word);
            return formatText(
                "numéro de ligne avec un point après %s : le CPC refuse la ligne (Line too "
                "long)/line number with a point after %s: the CPC refuses the line (Line too "
                "long)",
                word.c_str(), word.c_str());
        }
        case BasicNoteKind::BodyTooLong: {
            const auto size = static_cast<unsigned>(note.size);
            const auto most = static_cast<unsigned>(BASIC_MAX_BODY);
            return formatText(
                "ligne trop longue une fois codée (%u octets, %u au plus)/Line too long once "
                "tokenised (%u bytes, at most %u)",
                size, most, size, most);
        }
        case BasicNoteKind::BarWithoutName:
            return "| sans nom de commande : le CPC le garde, mais la ligne échoue quand elle est "
                   "exécutée/| without a command name: the CPC keeps it, but the line fails when "
                   "it runs";
        case BasicNoteKind::KeptAsIs:
            return "caractère hors de l'ASCII imprimable gardé tel quel : le CPC l'affiche avec "
                   "son propre caractère/character outside printable ASCII kept as it is: the "
                   "CPC shows its own character for it";
        case BasicNoteKind::DroppedFromData:
            return "caractère hors de l'ASCII enlevé d'un DATA, comme le fait le CPC/character "
                   "outside ASCII dropped from a DATA, as the CPC does";
        case BasicNoteKind::SpaceInData:
            return "caractère de contrôle changé en espace dans un DATA, comme le fait le "
                   "CPC/control character made a space in a DATA, as the CPC does";
        case BasicNoteKind::Overflow:
            return "nombre trop grand (Overflow) : le CPC le garde comme du texte/number too "
                   "large (Overflow): the CPC keeps it as text";
        case BasicNoteKind::None:
            break;
    }
    return {};
}

std::string describeMessage(const BasicMessage& message) {
    std::string where;
    if (message.textLine != 0) where = formatText("%u", static_cast<unsigned>(message.textLine));
    if (message.column != 0) where += formatText(":%u", static_cast<unsigned>(message.column));
    if (message.basicLine != 0) {
        where += formatText("%s(ligne/line %u)", where.empty() ? "" : " ", message.basicLine);
    }
    const std::string text = basicMessageText(message);
    return where.empty() ? text : formatText("%s : %s", where.c_str(), text.c_str());
}

std::string programFaultReason(const ProgramFault& fault) {
    switch (fault.kind) {
        case ProgramFaultKind::Protected:
            return "programme BASIC protégé (type 1), qui n'est pas fait de simples mots du "
                   "BASIC/protected BASIC program (type 1), which is not plain tokens";
        case ProgramFaultKind::OtherType:
            return formatText(
                "fichier de type %u, pas un programme BASIC (type 0)/file of type %u, not a "
                "BASIC program (type 0)",
                fault.fileType, fault.fileType);
        case ProgramFaultKind::Text:
            return "un texte, pas un programme codé (--tokenise le code)/a text, not a tokenised "
                   "program (--tokenise tokenises it)";
        case ProgramFaultKind::Shorter:
            return "fichier plus court que son header ne le dit/file shorter than its header says";
        case ProgramFaultKind::None:
            break;
    }
    return {};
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

std::string notOnDiscReason(std::string_view name, std::uint8_t user) {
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
            return notOnDiscReason(amsdosNameText(fault.name), fault.user);
        case DiscFaultKind::DiscFull:
            return "disque plein/disc full: " + std::to_string(fault.needed) +
                   "K nécessaires/needed, " + std::to_string(fault.room) + "K libres/free";
        case DiscFaultKind::DirectoryFull:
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
    return amsdosNameText(damage.name) + " (user " + std::to_string(damage.user) + ") : " + french +
           "/" + english;
}

std::vector<std::string> discDamageTexts(const DiscCatalogue& catalogue) {
    std::vector<std::string> texts;
    texts.reserve(catalogue.layout.faults.size() + catalogue.damage.size());
    for (const DskFault& fault : catalogue.layout.faults) texts.push_back(dskFaultText(fault));
    for (const DiscDamage& damage : catalogue.damage) texts.push_back(discDamageText(damage));
    return texts;
}

std::string wavFaultReason(const WavFault& fault) {
    switch (fault.kind) {
        case WavFaultKind::Rate: {
            const std::string rate = std::to_string(fault.rate);
            return "fréquence " + rate + " Hz : 44100, 48000 ou 22050/rate " + rate +
                   " Hz: 44100, 48000 or 22050";
        }
        case WavFaultKind::TooLong:
            return "son de plus de 2^30 échantillons/audio of more than 2^30 samples";
        case WavFaultKind::None:
            break;
    }
    return {};
}

std::string wavReadFaultReason(const WavReadFault& fault) {
    const auto both = [](const std::string& french, const std::string& english) {
        return french + "/" + english;
    };
    switch (fault.kind) {
        case WavReadFaultKind::Rf64:
            return "WAV RF64 (plus de 4 Gio), non lu/RF64 WAV (over 4 GiB), not read";
        case WavReadFaultKind::NotRiff:
            return "pas un fichier WAV (ni RIFF ni WAVE)/not a WAV file (no RIFF WAVE)";
        case WavReadFaultKind::NotWave: {
            // Each control byte of the form's ID shown as '?'.
            std::string form;
            for (const char c : fault.form) form.push_back(c >= 0x20 && c < 0x7F ? c : '?');
            return both("fichier RIFF de type « " + form + " », pas WAVE",
                        "RIFF file of type \"" + form + "\", not WAVE");
        }
        case WavReadFaultKind::PcmBits:
            return both(formatText("WAV PCM de %u bits : 8, 16, 24 ou 32", fault.bits),
                        formatText("%u-bit PCM WAV: 8, 16, 24 or 32", fault.bits));
        case WavReadFaultKind::FloatBits:
            return both(formatText("WAV flottant de %u bits : 32 ou 64", fault.bits),
                        formatText("%u-bit float WAV: 32 or 64", fault.bits));
        case WavReadFaultKind::Encoding: {
            const char* name = wavEncodingName(fault.tag);
            if (*name != '\0') {
                return both(formatText("WAV compressé (%s, format 0x%04X)", name, fault.tag),
                            formatText("compressed WAV (%s, format 0x%04X)", name, fault.tag));
            }
            return both(formatText("WAV au format 0x%04X inconnu", fault.tag),
                        formatText("WAV of unknown format 0x%04X", fault.tag));
        }
        case WavReadFaultKind::ShortFormat:
            return both(formatText("bloc fmt de %u octets, 16 au moins", fault.size),
                        formatText("fmt chunk of %u bytes, at least 16", fault.size));
        case WavReadFaultKind::NoSubFormat:
            return "WAV extensible sans sous-format/extensible WAV without a sub-format";
        case WavReadFaultKind::Channels:
            return both(formatText("WAV de %u canaux : 1 ou 2", fault.channels),
                        formatText("%u-channel WAV: 1 or 2", fault.channels));
        case WavReadFaultKind::Rate:
            return both(formatText("WAV à %u Hz : de 8000 à 768000", fault.rate),
                        formatText("%u Hz WAV: 8000 to 768000", fault.rate));
        case WavReadFaultKind::Inconsistent:
            return both(formatText("en-tête WAV incohérent : trames de %u octets pour %u canaux "
                                   "de %u bits",
                                   fault.frameSize, fault.channels, fault.bits),
                        formatText("inconsistent WAV header: frames of %u bytes for %u channels "
                                   "of %u bits",
                                   fault.frameSize, fault.channels, fault.bits));
        case WavReadFaultKind::DataBeforeFormat:
            return "WAV sans bloc fmt avant ses données/WAV without a fmt chunk before its data";
        case WavReadFaultKind::DataPastHead:
            return "WAV dont les données commencent après 1 Mio/WAV whose data start past 1 MiB";
        case WavReadFaultKind::NoFormat:
            return "WAV sans bloc fmt/WAV without a fmt chunk";
        case WavReadFaultKind::NoData:
            return "WAV sans bloc data/WAV without a data chunk";
        case WavReadFaultKind::None:
            break;
    }
    return {};
}

std::string tapeNameFaultReason(const TapeNameFault& fault) {
    switch (fault.kind) {
        case TapeNameFaultKind::Empty:
            return "nom vide/empty name";
        case TapeNameFaultKind::TooLong: {
            const std::string length = std::to_string(fault.length);
            return "nom de " + length + " caractères, 16 au plus sur cassette/" + length +
                   "-character name, at most 16 on tape";
        }
        case TapeNameFaultKind::Unprintable:
            return "caractère non imprimable dans le nom/unprintable character in the name";
        case TapeNameFaultKind::None:
            break;
    }
    return {};
}

std::string cdtFaultReason(const CdtFault& fault) {
    switch (fault.kind) {
        case CdtFaultKind::TooShort:
            return "fichier de " + std::to_string(fault.size) + " octets, pas une cassette .cdt/" +
                   std::to_string(fault.size) + "-byte file, no .cdt tape";
        case CdtFaultKind::Signature: {
            // As a listing shows a name: a byte of a binary file, a PNG's 0x89, never raw.
            const std::string shown = escapedText(fault.found);
            return "signature \"" + shown + "\" au lieu de \"ZXTape!\"/signature \"" + shown +
                   "\" instead of \"ZXTape!\"";
        }
        case CdtFaultKind::Version: {
            const std::string version =
                std::to_string(fault.major) + "." + std::to_string(fault.minor);
            return "version " + version + " du format TZX non prise en charge/TZX version " +
                   version + " not supported";
        }
        case CdtFaultKind::CutShort: {
            const std::string block =
                "0x" + hexByteText(fault.id) + " (" + std::to_string(fault.block) + ", ";
            return "bloc " + block + "octet " + std::to_string(fault.offset) +
                   ") coupé : " + std::to_string(fault.needed) + " octets annoncés, " +
                   std::to_string(fault.there) + " présents/block " + block + "byte " +
                   std::to_string(fault.offset) + ") cut short: " + std::to_string(fault.needed) +
                   " bytes announced, " + std::to_string(fault.there) + " there";
        }
        case CdtFaultKind::None:
            break;
    }
    return {};
}

std::string tapeFileFaultReason(const TapeFileFault& fault) {
    const std::string block = std::to_string(fault.block);
    // "bloc 3 : <french>/block 3: <english>"
    const auto blockFault = [&block](const std::string& french, const std::string& english) {
        return "bloc " + block + " : " + french + "/block " + block + ": " + english;
    };
    // "bloc 3 <french>/block 3 <english>"
    const auto blockState = [&block](const std::string& french, const std::string& english) {
        return "bloc " + block + " " + french + "/block " + block + " " + english;
    };
    switch (fault.kind) {
        case TapeFileFaultKind::HeaderCrc:
            return blockFault("CRC de l'en-tête faux", "bad header CRC");
        case TapeFileFaultKind::DataMissing:
            return blockFault("enregistrement de données absent", "data record missing");
        case TapeFileFaultKind::DataCut:
            return blockFault("enregistrement de données coupé", "data record cut short");
        case TapeFileFaultKind::DataCrc: {
            const std::string segment = std::to_string(fault.segment);
            return blockFault("CRC faux, segment " + segment, "bad CRC, segment " + segment);
        }
        case TapeFileFaultKind::OutOfOrder:
            return blockState("hors d'ordre", "out of order");
        case TapeFileFaultKind::Missing:
            return blockState("absent", "missing");
        case TapeFileFaultKind::EndMissing:
            return blockState("absent, la fin du fichier manque",
                              "missing, the end of the file is missing");
        case TapeFileFaultKind::None:
            break;
    }
    return {};
}

std::string tapeFaultReason(const TapeFault& fault) {
    switch (fault.kind) {
        case TapeFaultKind::NotCdt:
            return cdtFaultReason(fault.cdt);
        case TapeFaultKind::BadName:
            return tapeNameFaultReason(fault.name);
        case TapeFaultKind::FileTooLarge: {
            const std::string name = printableText(fault.file);
            return name + " : " + std::to_string(fault.size) +
                   " octets, 65536 au plus sur cassette/" + name + ": " +
                   std::to_string(fault.size) + " bytes, at most 65536 on tape";
        }
        case TapeFaultKind::NotFound: {
            const std::string shown = printableText(fault.file);
            return "pas de fichier " + shown + " sur la cassette/no file " + shown + " on the tape";
        }
        case TapeFaultKind::Damaged:
            return tapeFileFaultReason(fault.damage);
        case TapeFaultKind::TapeTooLarge:
            return "la cassette ferait " + std::to_string(fault.size) + " octets, " +
                   std::to_string(TAPE_MAX_SIZE) + " (16 Mio) au plus/the tape would be " +
                   std::to_string(fault.size) + " bytes, at most " + std::to_string(TAPE_MAX_SIZE) +
                   " (16 MiB)";
        case TapeFaultKind::None:
            break;
    }
    return {};
}
