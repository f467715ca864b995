#include "app/jobs/report.hpp"

#include "console/console.hpp"
#include "console/text_format.hpp"

void report(const std::string& line) {
    flushOutput();
    writeErrorText("gorbel: " + printableText(line) + "\n");
}

ExitStatus reportFailure(const Failure& failure) {
    report(failure.line);
    return failure.status;
}

ExitStatus reportIfFailed(const Check& check) {
    return check ? reportFailure(*check) : ExitStatus::Done;
}

std::string fileBanner(std::size_t index, const std::string& name) {
    return formatText("%s==> %s <==\n", index == 0 ? "" : "\n", printableText(name).c_str());
}
