/*
 * Runs one scripted call from its arguments to its exit status. The arguments are parsed into
 * groups first, and a parse failure is reported and returned at once. Otherwise the request is
 * carried out, and standard output is flushed last, so that a result that could not be written
 * still changes the status.
 */
#include "app/cli/script.hpp"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "app/banner.hpp"
#include "app/cli/help.hpp"
#include "app/cli/options.hpp"
#include "app/jobs/job_table.hpp"
#include "app/jobs/report.hpp"
#include "app/jobs/standard_files.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "system/replace_file.hpp"

namespace {

// Standard output is a result like any file: a failure to write it is reported.
ExitStatus flushResults(ExitStatus status) {
    // The error flag is tested as well, since an earlier write can have failed although this last
    // flush succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    report(cannotWriteStandardOutput(errno));
    // An earlier failure keeps its own status: Done becomes FileFailed, but WrongUsage stays
    // WrongUsage.
    return status == ExitStatus::Done ? ExitStatus::FileFailed : status;
}

ExitStatus runRequest(const std::vector<ScriptOptions>& groups) {
    // Needs at least one group, which a successful readScriptCall leaves.
    const ScriptOptions& options = groups.front();
    switch (options.request) {
        case ScriptRequest::Help:
            writeText(scriptHelpText());
            return ExitStatus::Done;
        case ScriptRequest::Version:
            writeText(versionLine());
            return ExitStatus::Done;
        case ScriptRequest::Run:
            break;
    }
    if (groups.size() == 1) return jobRow(options.job).run(options);
    std::vector<std::string> files;
    for (const ScriptOptions& group : groups) {
        files.insert(files.end(), group.files.begin(), group.files.end());
    }
    // The names of all groups are checked as one list, before the disc or tape job starts.
    if (Check failure = standardInputOnce(files)) return reportFailure(*failure);
    return options.disc ? putGroupsOnDisc(groups) : appendGroupsToTape(groups);
}

}  // namespace

int runScript(int argumentCount, const char* const* arguments) {
    std::vector<ScriptOptions> groups;
    if (Check failure = readScriptCall(argumentCount, arguments, groups)) {
        return static_cast<int>(reportFailure(*failure));
    }
    return static_cast<int>(flushResults(runRequest(groups)));
}
