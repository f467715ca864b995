/*
 * Stands between the jobs and the standard streams: the checks on names and terminals come first,
 * then the bytes move, and a system error is turned into a message line. The write functions make
 * the terminal check themselves, so a refused call has written nothing. The functions share no
 * state, and an empty Check means success throughout.
 */
#include "app/jobs/standard_files.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string_view>

#include "console/console.hpp"
#include "console/text_format.hpp"
#include "system/standard_streams.hpp"

namespace {

Failure wrongUsage(std::string line) { return {ExitStatus::WrongUsage, std::move(line)}; }

}  // namespace

std::string cannotWriteStandardOutput(int error) {
    return formatText("sortie standard/standard output : écriture impossible/cannot write (%s)",
                      reasonText(error).c_str());
}

Check readStandardInputFile(std::size_t limit, std::vector<std::uint8_t>& bytes) {
    if (standardInputIsTerminal()) {
        return wrongUsage(
            "- : l'entrée standard est un terminal, pas un fichier/standard input is a terminal, "
            "no file (< FICHIER/FILE, | ...)");
    }
    if (readStandardInput(limit, bytes)) return std::nullopt;
    // errno still holds the read's error here: a call put between the two could overwrite it and
    // change the reason told.
    return Failure{
        ExitStatus::FileFailed,
        formatText("entrée standard/standard input : lecture impossible/cannot read (%s)",
                   reasonText(errno).c_str())};
}

Check standardOutputTakesBytes() {
    if (!standardOutputIsTerminal()) return std::nullopt;
    return wrongUsage(
        "- : la sortie standard est un terminal, que des octets pourraient piloter/standard "
        "output is a terminal, which bytes could drive (> FICHIER/FILE, | ...)");
}

Check writeStandardOutputFile(const std::vector<std::span<const std::uint8_t>>& parts) {
    if (Check refusal = standardOutputTakesBytes()) return refusal;
    if (writeStandardOutput(parts)) return std::nullopt;
    return Failure{ExitStatus::FileFailed, cannotWriteStandardOutput(errno)};
}

// Holds one piece at a time, so the output's length costs no memory. An empty piece ends the loop:
// a source that gives none at once writes nothing and succeeds.
Check writeStandardOutputFrom(ByteSource& bytes) {
    if (Check refusal = standardOutputTakesBytes()) return refusal;
    for (std::span<const std::uint8_t> piece = bytes.next(); !piece.empty(); piece = bytes.next()) {
        const std::span<const std::uint8_t> parts[] = {piece};
        if (!writeStandardOutput(parts)) {
            return Failure{ExitStatus::FileFailed, cannotWriteStandardOutput(errno)};
        }
    }
    return std::nullopt;
}

std::string withStreamHint(const std::string& name, std::string line) {
    constexpr std::string_view OUTPUTS[] = {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"};
    constexpr std::string_view INPUTS[] = {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"};
    // The whole name must match: "/dev/fd/1" gets the hint, "/dev/fd/10" does not, and any other
    // line comes back unchanged.
    if (std::find(std::begin(OUTPUTS), std::end(OUTPUTS), name) != std::end(OUTPUTS)) {
        line += " ; - pour la sortie standard/- for standard output";
    } else if (std::find(std::begin(INPUTS), std::end(INPUTS), name) != std::end(INPUTS)) {
        line += " ; - pour l'entrée standard/- for standard input";
    }
    return line;
}

Check standardInputOnce(const std::vector<std::string>& files) {
    // Counts each "-", so one among several named files passes and two are refused before anything
    // is read.
    if (std::count(files.begin(), files.end(), STANDARD_STREAM) <= 1) return std::nullopt;
    return wrongUsage(
        "- : l'entrée standard ne se lit qu'une fois par appel/standard input is read once a "
        "call");
}

Check nameForStandardInput(const std::string& file, bool asGiven) {
    if (asGiven || !isStandardStream(file)) return std::nullopt;
    return wrongUsage(
        "- : l'entrée standard n'a pas de nom, donnez-le/standard input has no name, give it "
        "(--as=NOM/NAME)");
}

Check fileNamingTheHeader(const std::string& input, const std::string& output, std::string& named) {
    // With input "-" and output "prog.bin" the name is "prog.bin"; with "prog.bin" and "-" it is
    // the input's, again "prog.bin". Only "-" twice leaves "-" in `named`, which the next test
    // refuses.
    named = isStandardStream(output) ? input : output;
    if (!isStandardStream(named)) return std::nullopt;
    return wrongUsage(
        "- : le header prend le nom du fichier, nommez l'un des deux/the header takes the file's "
        "name: name one of the two");
}
