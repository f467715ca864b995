#include "app/fault_text.hpp"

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
