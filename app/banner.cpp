/*
 * Both texts take their version from GORBEL_VERSION, a literal joined at compile time.
 */
#include "app/banner.hpp"

std::string programBanner(std::string_view aside) {
    return "Convertisseur fichier dos => fichier amsdos" + std::string(aside) +
           "\nGorbel " GORBEL_VERSION "\n";
}

std::string versionLine() { return "gorbel " GORBEL_VERSION "\n"; }
