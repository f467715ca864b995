/*
 * Turns the typed outcomes and faults of the disc, tape, header and file code into exit statuses
 * and message text. Functions that give a reason return only the words that explain a fault, and
 * others put the name in front to make the whole message, as writeFaultLine does with
 * writeFaultReason and notAnAmsdosName with nameFaultReason. Nothing here prints, keeps state or
 * ends a message with a line break, so the caller decides where the text goes.
 */
#include "app/fault_text.hpp"

#include "console/hex_parse.hpp"

namespace {

// A character shown in a message: itself when printable, its code otherwise.
std::string shownCharacter(std::uint8_t character, bool english) {
    // The space (0x20) counts as unprintable here, as it would be hard to see between quotes.
    // Bytes above 0x7E are given as codes too: alone, they would not be valid UTF-8 in the
    // message.
    if (character < 0x21 || character > 0x7E) return "0x" + hexByteText(character);
    const std::string text(1, static_cast<char>(character));
    return english ? "'" + text + "'" : "« " + text + " »";
}

}  // namespace

// Gives each disc outcome its exit status. ReadOnly leaves the switch for the final return, so a
// refused change to a protected file ends as FileFailed, like a file that cannot be written.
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

// A tape shares the statuses of a disc: TooLarge gives DiscFull, while NotTape and Damaged both
// end as NotAnImage, so only the message can tell those two apart.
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

// The reason alone, without the file's name. Link, NotAFile, PlantedFolder and Exists are
// explained by their kind, and `fault.error` is not read for them.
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
        // These kinds take their words from the error code. The text for Spared is in SparedFile,
        // which this function does not receive, so writeFaultLine handles that kind itself.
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

// The result is empty for None, so a caller can test the text to know whether there is a warning
// to show.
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

// `fault.character` is read for LowerCase and Forbidden only. It is formatted twice because the
// two languages quote differently: for the letter a, the French half shows « a » and the English
// half 'a'.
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

// Expects a real fault, as None would leave the brackets empty. For A.B.C with SeveralDots the
// text is "A.B.C : pas un nom Amsdos/no AMSDOS name (plus d'un point/more than one dot)".
std::string notAnAmsdosName(std::string_view text, const NameFault& fault) {
    return std::string(text) + " : pas un nom Amsdos/no AMSDOS name (" + nameFaultReason(fault) +
           ")";
}
