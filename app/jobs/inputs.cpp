/*
 * Reads PC files for the jobs and judges the AMSDOS header at their start. What stops a job comes
 * back as a Failure with its exit status and a French/English line; what is only odd comes back as
 * a text, empty when there is nothing to tell. loadDosFile takes the longest path: readInput
 * fetches the bytes, leadingHeader finds a header already there, buildHeader makes the new one and
 * pastEndWarning looks at the addresses. bytesAfterHeader goes through checkHeader before it uses
 * the length the header gives. No state is kept between calls: results go into the caller's own
 * variables.
 */
#include "app/jobs/inputs.hpp"

#include <algorithm>

#include "app/fault_text.hpp"
#include "app/files.hpp"
#include "app/jobs/standard_files.hpp"
#include "console/text_format.hpp"
#include "header/header_text.hpp"
#include "system/file_read.hpp"
#include "system/replace_file.hpp"
#include "system/standard_streams.hpp"

namespace {

// The file type when --type is not given: binary.
constexpr std::uint32_t DEFAULT_FILE_TYPE = 2;

std::string alreadyHasHeader(const std::string& name) {
    return formatText("%s : a déjà un header Amsdos/already has an AMSDOS header (--force)",
                      name.c_str());
}

// The warning line for `size` bytes loaded at `load` that run past &FFFF, or none.
std::string pastEndWarning(const std::string& name, std::uint32_t load, std::size_t size) {
    // A file that just reaches the top is no fault: 16384 bytes at &C000 end on &FFFF and give no
    // line, one byte more gives a last address of &10000. An empty file takes up no address, so it
    // leaves before the subtraction below.
    if (size == 0 || load + size <= CPC_ADDRESS_SPACE) return {};
    const auto last = static_cast<unsigned>(load + size - 1);
    return formatText(
        "%s : attention, de &%X à &%X, passe &FFFF/"
        "warning: from &%X to &%X, runs past &FFFF",
        name.c_str(), static_cast<unsigned>(load), last, static_cast<unsigned>(load), last);
}

}  // namespace

Check readInput(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes) {
    // Settled before any file is looked for, so "-" is never taken for the name of a file on the
    // disk.
    if (isStandardStream(name)) return readStandardInputFile(limit, bytes);
    int error = 0;
    switch (readFileStart(name, limit, bytes, error)) {
        case ReadOutcome::Read:
            return std::nullopt;
        case ReadOutcome::NotAFile:
            return Failure{ExitStatus::FileFailed, withStreamHint(name, notAFile(name))};
        // A failed read leaves the switch for the return below, the one place that uses the
        // `error` readFileStart was given to fill.
        case ReadOutcome::Failed:
            break;
    }
    return Failure{ExitStatus::FileFailed, formatText("%s : lecture impossible/cannot read (%s)",
                                                      name.c_str(), reasonText(error).c_str())};
}

std::string tooLong(const std::string& name, std::size_t limit) {
    const auto shown = static_cast<unsigned>(limit);
    // The number goes in twice, once for each language of the line.
    return formatText("%s : fait plus de %u octets/is longer than %u bytes", name.c_str(), shown,
                      shown);
}

std::string shorterThanItsHeader(const std::string& name, std::size_t held, std::size_t length) {
    return formatText(
        "%s : plus court que son header ne le dit/shorter than its header says (%u octets au "
        "lieu de/bytes instead of %u)",
        name.c_str(), static_cast<unsigned>(held), static_cast<unsigned>(length));
}

std::string headerWarning(const std::string& name, const AmsdosHeader& header) {
    const HeaderOddity oddity = headerOddity(header);
    return oddity == HeaderOddity::None ? std::string() : name + " : " + headerOddityText(oddity);
}

std::string headerInfoLines(const AmsdosHeader& header) {
    std::string lines = scriptedFieldLines(header);
    if (isBlankHeader(header)) {
        lines +=
            "Octets 0 à 68 tous nuls : un header que nul n'a écrit/Bytes 0 to 68 all zero: "
            "a header nobody wrote\n";
    }
    return lines;
}

std::string blankHeaderWarning(const std::string& name) {
    return formatText(
        "%s : attention, octets 0 à 68 nuls, que le CPC lit comme un header/warning: bytes 0 "
        "to 68 zero, which the CPC reads as a header",
        name.c_str());
}

// Without a &1A, `end` is the end of the bytes and the second test, over nothing, holds; an empty
// file is therefore a text. "A", CR, LF, &1A, &1A is one too, while "A", &1A, "B" is not, for the
// B after the end.
bool isCpcText(std::span<const std::uint8_t> bytes) {
    constexpr std::uint8_t TEXT_END = 0x1A;
    const auto end = std::find(bytes.begin(), bytes.end(), TEXT_END);
    const bool shown = std::all_of(bytes.begin(), end, [](std::uint8_t byte) {
        return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r';
    });
    return shown &&
           std::all_of(end, bytes.end(), [](std::uint8_t byte) { return byte == TEXT_END; });
}

std::string headerlessWarning(const std::string& name, std::span<const std::uint8_t> bytes,
                              bool onTape) {
    if (isCpcText(bytes)) return {};
    if (onTape) {
        return formatText(
            "%s : attention, binaire sans header : fichier ASCII (type &16) en &0 sur la "
            "cassette ; --load=ADR lui en donne un/warning: binary without a header: an ASCII "
            "file (type &16) at &0 on the tape; --load=ADR gives it one",
            name.c_str());
    }
    return formatText(
        "%s : attention, binaire sans header, que RUN\" ne lance pas ; --load=ADR lui en donne "
        "un/warning: binary without a header, which RUN\" cannot start; --load=ADR gives it one",
        name.c_str());
}

Check checkHeader(const std::string& name, std::span<const std::uint8_t> bytes,
                  AmsdosHeader& header) {
    // Tested first so that a short file gets its own message: 68 bytes are too short, and from 69
    // on the checksum decides.
    if (bytes.size() < HEADER_RULE_SIZE) {
        return Failure{
            ExitStatus::HeaderMismatch,
            formatText("%s : trop court pour un header Amsdos/too short for an AMSDOS header",
                       name.c_str())};
    }
    const std::optional<AmsdosHeader> found = leadingHeader(bytes);
    if (!found) {
        return Failure{ExitStatus::HeaderMismatch,
                       name + " : " + std::string(BAD_CHECKSUM_MESSAGE)};
    }
    // Reached only when the checksum holds; on a failure the caller's `header` keeps what it had.
    header = *found;
    return std::nullopt;
}

Check loadDosFile(const ScriptOptions& options, const std::string& dosName,
                  const std::string& nameInHeader, LoadedDosFile& loaded) {
    std::vector<std::uint8_t>& data = loaded.data;
    // readInput appends, so `loaded` must come in with no data: bytes already there would count in
    // the size and go under the new header.
    if (Check failure = readInput(dosName, MAX_DOS_SIZE, data)) return failure;
    // The read stops one byte past the limit, and that extra byte alone tells a file that is too
    // long: 65536 bytes pass, while 65537 or a million both show up here as 65537.
    if (data.size() > MAX_DOS_SIZE) {
        return Failure{ExitStatus::FileFailed, tooLong(dosName, MAX_DOS_SIZE)};
    }
    // Bytes 0 to 68 at zero meet the rule, yet a header in front of them makes no
    // second one.
    const std::optional<AmsdosHeader> present = leadingHeader(data);
    // With --force the old header is not taken off: it stays at the front of `data` as ordinary
    // bytes, counted in the length the new header gives.
    if (!options.force && present && !isBlankHeader(*present)) {
        return Failure{ExitStatus::HeaderMismatch, alreadyHasHeader(dosName)};
    }
    // --load must have been given, as its value is read without a test. The other fields have
    // defaults: --load=&4000 alone gives user 0, type 2 and an entry address of &4000 too.
    const std::uint32_t load = *options.load;
    // The option tables hold each value within its field's width.
    loaded.sum = buildHeader(loaded.header, static_cast<std::uint8_t>(options.user.value_or(0)),
                             static_cast<std::uint8_t>(options.type.value_or(DEFAULT_FILE_TYPE)),
                             static_cast<std::uint16_t>(load),
                             static_cast<std::uint16_t>(options.exec.value_or(load)), nameInHeader,
                             static_cast<std::uint32_t>(data.size()));
    // Running past &FFFF does not stop the job: the caller gets the header and data complete, with
    // a line to report.
    loaded.warning = pastEndWarning(dosName, load, data.size());
    return std::nullopt;
}

Check bytesAfterHeader(const std::string& name, std::span<const std::uint8_t> bytes,
                       std::span<const std::uint8_t>& data) {
    AmsdosHeader header{};
    if (Check failure = checkHeader(name, bytes, header)) return failure;
    const std::size_t length = headerFileLength(header);
    const std::span<const std::uint8_t> past = bytesPastHeader(bytes);
    // Compared before the cut below, since first() must not be asked for more bytes than the span
    // has.
    if (past.size() < length) {
        return Failure{ExitStatus::HeaderMismatch, shorterThanItsHeader(name, past.size(), length)};
    }
    // A view into `bytes`, not a copy, so it lasts only as long as they do. What follows the
    // stated length is left out: with a length of 100 and 128 bytes after the header, the last 28
    // are dropped.
    data = past.first(length);
    return std::nullopt;
}
