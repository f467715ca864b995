// The right to change one disc image alone, shared between processes: a writer
// takes it before it reads the image and keeps it until its new image has been
// renamed into place, so that a second writer reads the first one's result
// instead of writing over it. Jobs that only read take nothing: the image is
// replaced by a rename, so they read the old image or the new one, whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// How long lockImage waits for another writer before it gives up.
inline constexpr int IMAGE_LOCK_WAIT_SECONDS = 10;

// What lockImage could do. HeldByAnotherProgram: what kept the image out of
// reach to the end of the wait cannot be a writer of ours (a read lock that a
// program of a user who may only read the image put on it, say).
enum class LockOutcome { Held, InUse, HeldByAnotherProgram, Failed };

// The hold on one image, given back when it is destroyed (and by the system when
// the process ends, however it ends: a kill leaves nothing held).
class ImageLock {
  public:
    ImageLock() = default;
    ~ImageLock();
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;

  private:
    friend LockOutcome lockImage(const std::string& name, bool mayCreate, ImageLock& lock,
                                 std::string& reason, std::chrono::milliseconds wait);
    // What the platform holds: a descriptor or a mutex; -1 for nothing.
    std::intptr_t handle_ = -1;
    // The name of the image that the lock made empty to hold it, or none.
    std::string made_;
};

// Waits, `wait` at most (IMAGE_LOCK_WAIT_SECONDS unless a test says less), until no other process
// holds the image `name`, then holds it in `lock`, which must hold nothing yet: Held. Only a
// process that may write the image can hold it. An image still to be made, when
// `mayCreate`, is made empty to be held (on POSIX systems: a process that may not
// make it holds nothing), and removed when the lock ends with it still empty; an
// empty image is a new one to the jobs that may make one. InUse when another
// writer still holds it after the wait, HeldByAnotherProgram when what holds it
// is none of ours; Failed with the system's reason in `reason` when the system
// cannot lock it. Nothing is held, and Held is returned, when the name denotes no
// file that could be locked (a folder, a pipe, a missing folder or image, a file
// the caller may not write): the job that follows cannot replace it either and
// says why.
LockOutcome lockImage(
    const std::string& name, bool mayCreate, ImageLock& lock, std::string& reason,
    std::chrono::milliseconds wait = std::chrono::seconds(IMAGE_LOCK_WAIT_SECONDS));
