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
            return fault.name + " : " + plantedLinkReason();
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
    const auto number = [](std::uint64_t value) { return std::to_string(value); };
    switch (fault.kind) {
        case CdtFaultKind::TooShort:
            return "fichier de " + number(fault.size) + " octets, pas une cassette .cdt/" +
                   number(fault.size) + "-byte file, no .cdt tape";
        case CdtFaultKind::Signature: {
            // As a listing shows a name: a byte of a binary file, a PNG's 0x89, never raw.
            const std::string shown = escapedText(fault.found);
            return "signature \"" + shown + "\" au lieu de \"ZXTape!\"/signature \"" + shown +
                   "\" instead of \"ZXTape!\"";
        }
        case CdtFaultKind::Version: {
            const std::string version = number(fault.major) + "." + number(fault.minor);
            return "version " + version + " du format TZX non prise en charge/TZX version " +
                   version + " not supported";
        }
        case CdtFaultKind::CutShort: {
            const std::string block =
                "0x" + hexByteText(fault.id) + " (" + number(fault.block) + ", ";
            return "bloc " + block + "octet " + number(fault.offset) +
                   ") coupé : " + number(fault.needed) + " octets annoncés, " +
                   number(fault.there) + " présents/block " + block + "byte " +
                   number(fault.offset) + ") cut short: " + number(fault.needed) +
                   " bytes announced, " + number(fault.there) + " there";
        }
        case CdtFaultKind::None:
            break;
    }
    return {};
}

std::string tapeFaultReason(const TapeFault& fault) {
    const auto number = [](std::uint64_t value) { return std::to_string(value); };
    switch (fault.kind) {
        case TapeFaultKind::NotCdt:
            return cdtFaultReason(fault.cdt);
        case TapeFaultKind::BadName:
            return tapeNameFaultReason(fault.name);
        case TapeFaultKind::FileTooLarge: {
            const std::string name = printableText(fault.file);
            return name + " : " + number(fault.size) + " octets, 65536 au plus sur cassette/" +
                   name + ": " + number(fault.size) + " bytes, at most 65536 on tape";
        }
        case TapeFaultKind::NotFound: {
            const std::string shown = printableText(fault.file);
            return "pas de fichier " + shown + " sur la cassette/no file " + shown + " on the tape";
        }
        case TapeFaultKind::Damaged:
            return fault.damage;
        case TapeFaultKind::TapeTooLarge:
            return "la cassette ferait " + number(fault.size) + " octets, " +
                   number(TAPE_MAX_SIZE) + " (16 Mio) au plus/the tape would be " +
                   number(fault.size) + " bytes, at most " + number(TAPE_MAX_SIZE) + " (16 MiB)";
        case TapeFaultKind::None:
            break;
    }
    return {};
}
