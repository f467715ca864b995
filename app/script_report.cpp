#include "app/script_report.hpp"

#include "app/exit_status.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"

void report(const std::string& message) { reportAll({message}); }

void reportAll(const std::vector<std::string>& messages) {
    std::string lines;
    for (const std::string& message : messages) lines += "gorbel: " + printableLine(message);
    flushOutput();
    writeErrorText(lines);
}

int reportFailure(int status, const std::string& message) {
    report(message);
    return status;
}

namespace {

// How much a status outweighs the others: a file not read or written most, then
// damage, a full disc, a missing header, a name not on the disc, a wrong name.
int weight(int status) {
    switch (status) {
        case EXIT_FILE_FAILED:
            return 6;
        case EXIT_NOT_A_DISC:
            return 5;
        case EXIT_DISC_FULL:
            return 4;
        case EXIT_HEADER_MISMATCH:
            return 3;
        case EXIT_NOT_ON_DISC:
            return 2;
        case EXIT_WRONG_USAGE:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

int worseStatus(int status, int next) { return weight(next) > weight(status) ? next : status; }

std::string fileBanner(std::size_t index, const std::string& name) {
    return formatText("%s==> %s <==\n", index == 0 ? "" : "\n", printableText(name).c_str());
}
