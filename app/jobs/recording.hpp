// A WAV recording of a cassette, read as a tape: opened, its format read, its samples
// given piece by piece as the file is read, so that a recording of any length costs
// the memory of one piece.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/jobs/failure.hpp"
#include "system/file_read.hpp"
#include "tape/wav_reader.hpp"
#include "tape/wav_signal.hpp"

class Recording final : public FrameSource {
  public:
    std::span<const std::uint8_t> next() override;
    void rewind() override;
    const WavFormat& format() const { return format_; }
    // The failure of a read of its samples, once one failed: they end there.
    Check readFailure() const;

  private:
    friend Check openRecording(const std::string& name, Recording& recording);

    std::string name_;
    FileStream stream_;
    WavFormat format_;
    std::uint64_t left_ = 0;  // bytes of samples not read yet
    std::vector<std::uint8_t> piece_;
    int error_ = 0;
};

// True when the tape `name` is a recording rather than a .cdt: a file whose bytes
// start as a WAV's, or whose name ends in ".wav" (any case), so that a WAV of
// another kind is told for what it is.
bool isRecording(const std::string& name);

// Opens the recording `name` in `recording`. Fails with status 1 when it cannot be
// read, 5 when it is no WAV that gorbel reads, saying what it is.
Check openRecording(const std::string& name, Recording& recording);
