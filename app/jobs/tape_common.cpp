/*
 * Reads a tape image and checks its container, turning a fault found there into a message line.
 */
#include "app/jobs/tape_common.hpp"

#include "app/fault_text.hpp"
#include "app/jobs/image_file.hpp"
#include "tape/cdt_container.hpp"

Check readTape(const std::string& name, bool mayBeMissing, std::vector<std::uint8_t>& tape) {
    bool exists = false;
    if (Check failure = readImage(name, ImageKind::Tape, mayBeMissing, tape, exists)) {
        return failure;
    }
    CdtFault fault;
    // `exists` is tested first, so a missing tape that was allowed never reaches the container
    // check.
    if (!exists || checkCdt(tape, fault)) return std::nullopt;
    return Failure{ExitStatus::NotAnImage, imageLine(name, "pas une cassette .cdt/no .cdt tape (" +
                                                               cdtFaultReason(fault) + ")")};
}
