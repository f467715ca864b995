// The program's screens and prompts as the user must see them, written out in
// full, so that the end-to-end tests compare them byte for byte. Line ends are
// "\n": at a terminal each shows as "\r\n" (crlf()).
#pragma once

#include <array>
#include <cstddef>
#include <string>

inline const std::string USAGE_TEXT =
    "Convertisseur fichier dos => fichier amsdos\n"
    "Gorbel " GORBEL_VERSION_TEXT
    "\n"
    "\nUtilisation/Use :\n"
    "Gorbel fichierDOS [fichierCPC]\n"
    "\nConseil : ne programmez jamais à 2h00 du mat' !!!\n"
    "Conseil : don't program at 2h00 am !!!\n";

// Where the menu waits for its key.
inline const std::string MENU_PROMPT = "Alors/Then ? ";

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
           "3. Quitter ce programme risible/Quit this pity soft.\n\n" +
           MENU_PROMPT;
}

// The menu for a DOS file and a CPC file of the given names and sizes.
inline std::string menuFor(const std::string& dosName, long dosSize, const std::string& cpcName,
                           long cpcSize) {
    return menuScreen(dosName + " (taille/size : " + std::to_string(dosSize),
                      cpcName + " (taille/size : " + std::to_string(cpcSize));
}

// The header dialog's four questions, each from the start of its text (after the
// echo of the previous answer) to where its answer is typed.
inline const std::array<std::string, 4> QUESTIONS = {
    "User (0 le plus courant/0 is most used, max FF): ",
    "Type de fichier.\n"
    "\nBasic=0\nBasic Protégé/Protected Basic=1\nBinaire/Binary=2\n"
    "Binaire Protégé/Protected Binary=3\nAlors ? ",
    "\nAdresse d'implantation/load address : ", "\nAdresse d'exécution/address of execution : "};

// Where the dialog waits for the key that confirms.
inline const std::string CONFIRM_PROMPT = "\nVous confirmez(O/N)/confirm (Y/N)?";

// The dialog's screen for a DOS file of `dosSize` bytes, up to the confirmation:
// after each question what the terminal echoed of its answer ("0\n" for 0 and
// Enter, "" for an answer that ended the input), then the header's checksum.
inline std::string dialogScreen(std::size_t dosSize, const std::array<std::string, 4>& echoes,
                                const std::string& checksumHex) {
    std::string screen =
        "Rentrez vos valeurs en HEXADECIMAL et sans inverser les octets.\n"
        "Enter values into HEXADECIMAL and without swap byes of words.\n"
        "Exemple : 4000 => FA0 ou 0FA0.\n\n"
        "Taille/Size : " +
        std::to_string(dosSize) + " octets/bytes\n";
    for (std::size_t index = 0; index < QUESTIONS.size(); ++index) {
        screen += QUESTIONS[index] + echoes[index];
    }
    return screen + "\nSomme des octets/CheckSum Header : " + checksumHex + "\n" + CONFIRM_PROMPT;
}

// The last line of the information screen of menu choice 2.
inline const std::string INFO_CLOSING = "\n\nAppuyez sur une touche\n";

// What choice 2 and --info say of a file whose first 128 bytes are no header.
inline const std::string BAD_CHECKSUM =
    "Pas de header Amsdos ou header corrompu : checksum incorrect.\n";

inline const std::string FAREWELL =
    "Tu oses me laisser seul avec tous ces sales progs Kro$ ?\n"
    "How dare you leave me alone whith this stupid Kro$ progs ?\n";

inline const std::string NO_KEYBOARD = "\nAucun clavier à lire/No keyboard to read. Désolé.\n";
