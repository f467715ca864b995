#include "app/jobs/failure.hpp"

namespace {

// How much a status outweighs the others: a file not read or written most, then
// damage, a full disc, a missing header, a name not on the disc, a wrong name.
int weight(ExitStatus status) {
    switch (status) {
        // Never met in a run: it ends the program where it happens.
        case ExitStatus::OutOfMemory:
            return 7;
        case ExitStatus::FileFailed:
            return 6;
        case ExitStatus::NotAnImage:
            return 5;
        case ExitStatus::DiscFull:
            return 4;
        case ExitStatus::HeaderMismatch:
            return 3;
        case ExitStatus::NotOnImage:
            return 2;
        case ExitStatus::WrongUsage:
            return 1;
        case ExitStatus::Done:
            break;
    }
    return 0;
}

}  // namespace

ExitStatus worseStatus(ExitStatus status, ExitStatus next) {
    return weight(next) > weight(status) ? next : status;
}
