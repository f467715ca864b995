#include "app/main.hpp"

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/banner.hpp"
#include "app/cli/options.hpp"
#include "app/cli/script.hpp"
#include "app/files.hpp"
#include "app/jobs/failure.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "header/header_entry.hpp"
#include "header/header_info.hpp"
#include "system/fatal_signals.hpp"

namespace {

constexpr int NO_CHOICE = 0;
constexpr int CHOICE_INSERT = 1;
constexpr int CHOICE_INFO = 2;
constexpr int CHOICE_QUIT = 3;

// What the program does when an allocation fails, wherever it is: it ends at once,
// as a signal would end it (a file's bytes put back, the temporary file removed,
// the terminal's modes restored), with one line and its own status. It allocates
// nothing, and no exception is thrown that a noexcept function would turn into an
// abort.
[[noreturn]] void endOutOfMemory() {
    undoNow();
    writeLastWords("gorbel: mémoire épuisée/out of memory\n");
    std::_Exit(static_cast<int>(ExitStatus::OutOfMemory));
}

// A start-up or exit failure's reason, framed once, its names in their safe form.
void writeReason(const std::string& reason) { writeText(printableLine(reason + ". Désolé.\n")); }

std::string menuScreen(const ProgramState& state) {
    std::string screen;
    screen += "     ***********************************************************\n";
    screen += "     *     =====>  GORBEL                  LANTREC  <=====     *\n";
    screen += "     ***********************************************************\n\n\n";
    screen += formatText("Fichier Dos/Dos File\t   : %s (taille/size : %d octets)\n",
                         printableText(state.dosName).c_str(), state.dosSize);
    screen += formatText("Fichier Amsdos/Amsdos File : %s (taille/size : %d octets)\n",
                         printableText(state.cpcName).c_str(), state.cpcSize);
    screen += "\n\nQu'est-ce qu'on mange ?\nWhat's cooking ?\n\n";
    screen += "1. Inserer un en-tête Amsdos/Insert Amsdos header.\n";
    screen += "2. Info du fichier amsdos/Amsdos file Info.\n";
    screen += "3. Quitter ce programme risible/Quit this pity soft.\n\n";
    screen += "Alors/Then ? ";
    return screen;
}

// Choice 1: the dialog, then on confirmation the write of the CPC file.
void insertHeader(ProgramState& state) {
    if (!enterHeader(state.header, state.cpcName, state.dosSize)) return;
    // A write that failed left the CPC file as it was.
    const WriteResult result = writeCpcFile(state);
    if (result == WriteResult::Written) return;
    const std::string name =
        printableText(result == WriteResult::ReadFailed ? state.dosName : state.cpcName);
    const char* format =
        result == WriteResult::ReadFailed
            ? "\nImpossible de lire le fichier %s/Cannot read file %s. Désolé.\n"
            : "\nImpossible d'écrire le fichier %s/Cannot write file %s. Désolé.\n";
    writeText(formatText(format, name.c_str(), name.c_str()));
    flushOutput();
    readKey();
}

// Choice 2: the header read back from the CPC file and shown, when it holds anything.
void showCpcFileHeader(ProgramState& state) {
    if (state.cpcSize == 0 || !state.cpcReader) return;
    readHeaderBack(state.cpcReader.get(), state.header);
    showHeaderInfo(state.header);
}

int menuLoop(ProgramState& state) {
    int choice = NO_CHOICE;
    while (choice != CHOICE_QUIT) {
        clearScreen();
        writeText(menuScreen(state));
        flushOutput();
        discardPendingInput();
        const bool secondCode = nextKeyIsSecondCode();
        const int key = readKeyEcho();
        if (key < 0) {
            writeText("\nAucun clavier à lire/No keyboard to read. Désolé.\n");
            return 1;
        }
        // The second code of a key without a character is never a choice, even
        // when it equals a digit's code (Alt+N gives 0 then 49 on Windows).
        choice = secondCode ? NO_CHOICE : key - '0';
        if (choice == CHOICE_INSERT) insertHeader(state);
        if (choice == CHOICE_INFO) showCpcFileHeader(state);
    }
    clearScreen();
    writeText("Tu oses me laisser seul avec tous ces sales progs Kro$ ?\n");
    writeText("How dare you leave me alone whith this stupid Kro$ progs ?\n");
    return 0;
}

// The names of the menu's command line: every argument but the "--" that ends the
// options, after which a name may start with "--".
std::vector<std::string> menuNames(int argumentCount, const char* const* arguments) {
    std::vector<std::string> names;
    bool optionsEnded = false;
    for (int index = 1; index < argumentCount; ++index) {
        if (!optionsEnded && std::string_view(arguments[index]) == END_OF_OPTIONS) {
            optionsEnded = true;
            continue;
        }
        names.emplace_back(arguments[index]);
    }
    return names;
}

}  // namespace

void printUsage() {
    flushOutput();
    writeText(programBanner({}));
    writeText("\nUtilisation/Use :\n");
    writeText("Gorbel fichierDOS [fichierCPC]\n");
    writeText("\nConseil : ne programmez jamais à 2h00 du mat' !!!\n");
    writeText("Conseil : don't program at 2h00 am !!!\n");
}

int runGorbel(int argumentCount, const char* const* arguments) {
    std::set_new_handler(endOutOfMemory);
    initConsole();
    if (argumentCount > 1 && std::string_view(arguments[1]) == "/?") {
        printUsage();
        return 0;
    }
    // GNU's way: an option anywhere before "--" makes the call scripted, so that
    // `gorbel prog.bin --load=4000` never makes a CPC file named --load=4000.
    if (isScriptedCall(argumentCount, arguments)) return runScript(argumentCount, arguments);
    const std::vector<std::string> names = menuNames(argumentCount, arguments);
    if (names.empty()) {
        printUsage();
        return 0;
    }
    ProgramState state;
    state.dosName = names.front();
    state.cpcName = names.size() > 1 ? names[1] : names.front();
    state.dataBuffer.assign(MAX_DOS_SIZE, 0);
    std::string message;
    int status = openFiles(state, message) ? menuLoop(state) : 1;
    if (!message.empty()) writeReason(message);
    if (!restoreCpcFile(state, message)) {
        writeReason(message);
        status = 1;
    }
    return status;
}
