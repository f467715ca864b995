#include "app/script_report.hpp"

#include "app/exit_status.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"

void report(const std::string& message) {
    flushOutput();
    writeErrorText("gorbel: " + printableLine(message));
}

int reportFailure(int status, const std::string& message) {
    report(message);
    return status;
}

int worseStatus(int status, int next) {
    return status != EXIT_FILE_FAILED && next != EXIT_DONE ? next : status;
}

std::string fileBanner(std::size_t index, const std::string& name) {
    return formatText("%s==> %s <==\n", index == 0 ? "" : "\n", printableText(name).c_str());
}
