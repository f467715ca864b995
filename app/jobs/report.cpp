/*
 * Sends message lines to standard error and turns a Failure into a job's exit status, with each
 * message passing through reportAll.
 */
#include "app/jobs/report.hpp"

#include "console/console.hpp"
#include "console/text_format.hpp"

void report(const std::string& line) { reportAll({line}); }

void reportAll(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    std::string text;
    // The line end is added outside printableText, which sees the message alone.
    for (const std::string& line : lines) text += "gorbel: " + printableText(line) + "\n";
    flushOutput();
    writeErrorText(text);
}

ExitStatus reportFailure(const Failure& failure) {
    report(failure.line);
    return failure.status;
}

ExitStatus reportIfFailed(const Check& check) {
    // A Check that holds a value is a failure.
    return check ? reportFailure(*check) : ExitStatus::Done;
}

std::string fileBanner(std::size_t index, const std::string& name) {
    return formatText("%s==> %s <==\n", index == 0 ? "" : "\n", printableText(name).c_str());
}
