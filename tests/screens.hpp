// The program's screens as the user must see them, written out in full, so that
// the end-to-end tests compare them byte for byte.
#pragma once

#include <string>

inline const std::string USAGE_TEXT =
    "Convertisseur fichier dos => fichier amsdos\n"
    "Gorbel " GORBEL_VERSION_TEXT
    "\n"
    "\nUtilisation/Use :\n"
    "Gorbel fichierDOS [fichierCPC]\n"
    "\nConseil : ne programmez jamais à 2h00 du mat' !!!\n"
    "Conseil : don't program at 2h00 am !!!\n";

inline std::string menuScreen(const std::string& dosLine, const std::string& cpcLine) {
    return "     ***********************************************************\n"
           "     *     =====>  GORBEL                  LANTREC  <=====     *\n"
           "     ***********************************************************\n\n\n"
           "Fichier Dos/Dos File\t   : " +
           dosLine +
           " octets)\n"
           "Fichier Amsdos/Amsdos File : " +
           cpcLine +
           " octets)\n"
           "\n\nQu'est-ce qu'on mange ?\nWhat's cooking ?\n\n"
           "1. Inserer un en-tête Amsdos/Insert Amsdos header.\n"
           "2. Info du fichier amsdos/Amsdos file Info.\n"
           "3. Quitter ce programme risible/Quit this pity soft.\n\n"
           "Alors/Then ? ";
}

// The menu for a DOS file and a CPC file of the given names and sizes.
inline std::string menuFor(const std::string& dosName, long dosSize, const std::string& cpcName,
                           long cpcSize) {
    return menuScreen(dosName + " (taille/size : " + std::to_string(dosSize),
                      cpcName + " (taille/size : " + std::to_string(cpcSize));
}

inline const std::string FAREWELL =
    "Tu oses me laisser seul avec tous ces sales progs Kro$ ?\n"
    "How dare you leave me alone whith this stupid Kro$ progs ?\n";

inline const std::string NO_KEYBOARD = "\nAucun clavier à lire/No keyboard to read. Désolé.\n";
