/*
 * Opens a WAV recording and gives out its samples piece by piece, so that a long one is never
 * whole in memory. openRecording must succeed first; next() is then called until it returns an
 * empty span, and rewind() starts over. That empty span means the end or a failed read alike, so
 * readFailure() has to be asked afterwards.
 */
#include "app/jobs/recording.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/fault_text.hpp"
#include "app/files.hpp"
#include "app/jobs/image_file.hpp"
#include "app/jobs/inputs.hpp"
#include "console/text_format.hpp"
#include "system/file_query.hpp"
#include "system/replace_file.hpp"
#include "system/safe_open.hpp"

namespace {

// The bytes of samples read at a time.
constexpr std::size_t PIECE_SIZE = std::size_t{256} * 1024;
// The bytes that tell a WAV: "RIFF", a size, "WAVE".
constexpr std::size_t WAV_MARK_SIZE = 12;

// A file called just ".wav" has no extension for std::filesystem, so only its contents can tell
// it.
bool endsInWav(const std::string& name) {
    std::string extension = std::filesystem::path(name).extension().string();
    for (char& character : extension) character = upperCaseAscii(character);
    return extension == ".WAV";
}

Check cannotRead(const std::string& name, int error) {
    return Failure{ExitStatus::FileFailed,
                   imageLine(name, "lecture impossible/cannot read (" + reasonText(error) + ")")};
}

}  // namespace

bool isRecording(const std::string& name) {
    // The name is enough, even for a missing file: openRecording then reports what is wrong.
    if (endsInWav(name)) return true;
    std::vector<std::uint8_t> start;
    int error = 0;
    if (readFileStart(name, WAV_MARK_SIZE, start, error) != ReadOutcome::Read) return false;
    return looksLikeWav(start);
}

Check openRecording(const std::string& name, Recording& recording) {
    bool notFile = fileKind(name, true) == FileKind::Other;
    // What is known to be no file is never opened.
    recording.stream_.reset(notFile ? nullptr : openInput(name, notFile));
    if (notFile) return Failure{ExitStatus::FileFailed, notAFile(name)};
    if (!recording.stream_) return cannotRead(name, errno);
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(name, sizeError);
    if (sizeError) return cannotRead(name, sizeError.value());
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uintmax_t>(size, WAV_HEAD_LIMIT)));
    const std::size_t got = std::fread(head.data(), 1, head.size(), recording.stream_.get());
    if (std::ferror(recording.stream_.get())) return cannotRead(name, errno);
    head.resize(got);
    WavReadFault fault;
    // `head` may be only the start of the file, so the full size goes along with it.
    if (!readWavFormat(head, size, recording.format_, fault)) {
        return Failure{ExitStatus::NotAnImage, imageLine(name, wavReadFaultReason(fault))};
    }
    recording.name_ = name;
    // The stream stands after the head just read. A failed seek is kept in `error_` and told by
    // readFailure(), not here.
    recording.rewind();
    return std::nullopt;
}

// The span points into `piece_`, which the next call overwrites. With 600 KiB left, the calls give
// 256, 256 and 88 KiB, then nothing.
std::span<const std::uint8_t> Recording::next() {
    if (left_ == 0 || error_ != 0) return {};
    piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left_, PIECE_SIZE)));
    const std::size_t got = std::fread(piece_.data(), 1, piece_.size(), stream_.get());
    if (got < piece_.size()) {
        // A file cut short while it is read ends there; a failing read is told.
        if (std::ferror(stream_.get())) error_ = errno == 0 ? EIO : errno;
        // The bytes read are still returned; the next call gives none.
        left_ = 0;
    } else {
        left_ -= got;
    }
    return std::span(piece_).first(got);
}

// `error_` is not cleared, so after a failed read next() stays empty.
void Recording::rewind() {
    left_ = format_.frames * format_.frameSize;
    if (std::fseek(stream_.get(), static_cast<long>(format_.dataStart), SEEK_SET) != 0) {
        error_ = errno == 0 ? EIO : errno;
    }
}

Check Recording::readFailure() const {
    if (error_ == 0) return std::nullopt;
    return cannotRead(name_, error_);
}
