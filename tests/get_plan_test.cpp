// The plan of --get's writes into one folder, tried on folders that tell letter
// case apart and on folders that do not, as the real binary cannot be on one
// machine.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "app/jobs/disc_read.hpp"
#include "app/jobs/image_file.hpp"

namespace {

std::string folded(const std::string& name) {
    std::string result = name;
    for (char& character : result) {
        // `toupper` is undefined for negative values, which a plain char above 127 may be, hence
        // the cast to unsigned first.
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    return result;
}

// A folder in memory: its batches as written, a name it refuses to write, and
// whether it takes names that differ in case only for one file.
class FakeFolder {
  public:
    FakeFolder(bool ignoresCase, std::string refused)
        : ignoresCase_(ignoresCase), refused_(std::move(refused)) {}

    // The folder as writeIntoFolder asks for it.
    GetFolder asked() {
        // Both callbacks hold `this`: the folder must outlive the GetFolder made here, and what
        // one call stores is seen by the other.
        return {[this](std::span<const FileToGet* const> files) { return write(files); },
                [this](const std::string& first, const std::string& second) {
                    return sameFile(first, second);
                }};
    }

    // Gives one line per file in the order received, empty for a file written. A refused file
    // still counts in the batch, since the plan did send it, but its key is not stored.
    std::vector<std::string> write(std::span<const FileToGet* const> files) {
        std::vector<std::string> lines;
        std::vector<std::string> batch;
        for (const FileToGet* file : files) {
            batch.push_back(file->output);
            // Compared letter for letter, even when the folder ignores case: with "A.BIN" refused,
            // "a.bin" is still written.
            if (file->output == refused_) {
                lines.push_back(file->output + " : refused");
                continue;
            }
            lines.emplace_back();
            stored_.insert(key(file->output));
        }
        // A call with no files leaves no trace, so the expected batches hold only calls that
        // carried something.
        if (!batch.empty()) batches.push_back(batch);
        return lines;
    }

    bool sameFile(const std::string& first, const std::string& second) const {
        // Equal keys are not enough: a file must have been stored under that key. After "A.BIN" is
        // refused, "A.BIN" and "a.bin" share a key but nothing is there, so the answer is false
        // and the second may be written.
        return key(first) == key(second) && stored_.count(key(first)) != 0;
    }

    std::vector<std::vector<std::string>> batches;

  private:
    std::string key(const std::string& name) const { return ignoresCase_ ? folded(name) : name; }

    bool ignoresCase_;
    std::string refused_;
    std::set<std::string> stored_;
};

struct PlanCase {
    const char* what;
    bool ignoresCase;
    std::string refused;               // the name the folder cannot write
    std::vector<std::string> outputs;  // "!" in front: a file already refused
    // The names of each write call, in call order: {{"A.BIN"}, {"a.bin", "B.BIN"}} means two
    // calls, the second with two files.
    std::vector<std::vector<std::string>> batches;
    std::vector<std::string> failures;  // each file's failure line, empty for none
};

TEST(GetPlan, FilesGoOutTogetherUnlessTheirNamesMeetInAFolderThatIgnoresCase) {
    // The line names A.BIN as the file already written, so a case that uses it needs A.BIN to be
    // the first of the pair.
    const std::string SAME = " : même fichier que/same file as A.BIN, déjà écrit/already written";
    const std::vector<PlanCase> cases = {
        {"distinct names, one batch",
         true,
         "",
         {"A.BIN", "B.BIN", "C.BIN"},
         {{"A.BIN", "B.BIN", "C.BIN"}},
         {"", "", ""}},
        {"a name again in another case, refused where case is ignored",
         true,
         "",
         {"A.BIN", "B.BIN", "a.bin"},
         {{"A.BIN", "B.BIN"}},
         {"", "", "a.bin" + SAME}},
        {"the same name in another case, written after the first where case counts",
         false,
         "",
         {"A.BIN", "a.bin", "B.BIN"},
         {{"A.BIN"}, {"a.bin", "B.BIN"}},
         {"", "", ""}},
        {"the first of the two not written: the second takes its place",
         true,
         "A.BIN",
         {"A.BIN", "a.bin"},
         {{"A.BIN"}, {"a.bin"}},
         {"A.BIN : refused", ""}},
        {"a file refused before the plan is neither written nor waited for",
         true,
         "",
         {"!A.BIN", "a.bin", "B.BIN"},
         {{"a.bin", "B.BIN"}},
         {"refused before", "", ""}},
    };
    for (const PlanCase& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<FileToGet> files;
        for (const std::string& output : test.outputs) {
            FileToGet file;
            if (output.starts_with("!")) {
                file.output = output.substr(1);
                // Set before the plan runs, with a status other than FileFailed, so the checks
                // below can tell it from a failure of the plan's own.
                file.failure = Failure{ExitStatus::WrongUsage, "refused before"};
            } else {
                file.output = output;
            }
            files.push_back(std::move(file));
        }
        // A new folder for each case, so that no stored name or batch carries over.
        FakeFolder folder(test.ignoresCase, test.refused);
        writeIntoFolder(files, folder.asked());
        EXPECT_EQ(folder.batches, test.batches);
        // Stops here on a mismatch, as the loop indexes both lists with one counter.
        ASSERT_EQ(files.size(), test.failures.size());
        for (std::size_t index = 0; index < files.size(); ++index) {
            EXPECT_EQ(files[index].failure ? files[index].failure->line : "", test.failures[index])
                << index;
            // Failures that arise during the plan, a refused write or a name already taken, must
            // carry FileFailed; the one set beforehand is left out because its status is
            // WrongUsage.
            if (files[index].failure && test.failures[index] != "refused before") {
                EXPECT_EQ(files[index].failure->status, ExitStatus::FileFailed) << index;
            }
        }
    }
}

}  // namespace

// The one rule for a name that --get takes from a disc or a tape as a file's name
// here: on every system, and never a folder, a hidden file or a stream.
TEST(GetPlan, ANameOnAnImageNamesAFileHereOnlyAsItIs) {
    const std::vector<std::pair<std::string, bool>> names = {
        {"GAME.BIN", true},
        {"MY GAME.BAS", true},
        {"A-B_C.1", true},
        {"~", true},
        {"", false},
        {".", false},
        {"..", false},
        {".HIDDEN", false},
        {"A/B", false},
        {"A\\B", false},
        {"A:B", false},
        {"A*", false},
        {"A?", false},
        {"A\"B", false},
        {"A<B", false},
        {"A>B", false},
        {"A|B", false},
        {" X", false},
        {"X ", false},
        {"   ", false},
        {"A\x07"
         "B",
         false},
        {"A\x7F", false},
        {"A\xC3\xA9", false},
    };
    for (const auto& [name, here] : names) {
        EXPECT_EQ(isFileNameHere(name), here) << name;
    }
}
