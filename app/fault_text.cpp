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

// A byte of a program as a message shows it: "&E2".
std::string programByteText(std::uint8_t byte) { return "&" + hexByteText(byte); }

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

std::string listFaultReason(const ListFault& fault) {
    const std::string line = fault.line == 0 ? "" : formatText("ligne/line %u, ", fault.line);
    return formatText("%soctet/byte %u : %s", line.c_str(), static_cast<unsigned>(fault.offset),
                      listFaultWhat(fault).c_str());
}
