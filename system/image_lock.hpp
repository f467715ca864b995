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
// reach to the end of the wait cannot be a writer of ours (a lock that another
// program of a user who may write the image put on its hold, say).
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
    // The name of the file that the platform holds, removed as the hold ends; none
    // where it holds no file.
    std::string lockFile_;
    // The guard that removes that file on a signal that ends the program, or -1.
    int guard_ = -1;
};

// Waits, `wait` at most (IMAGE_LOCK_WAIT_SECONDS unless a test says less), until no other process
// holds the image `name`, then holds it in `lock`, which must hold nothing yet: Held. Only a
// process that may write the image can hold it, or keep another from holding it: a
// user who may only read the image cannot. An image still to be made is held when
// `mayCreate` (on POSIX systems: by a process that may make files in its folder);
// nothing of the hold is left once it ends, and what a killed holder leaves keeps
// no later writer out. InUse when another
// writer still holds it after the wait, HeldByAnotherProgram when what holds it
// is none of ours; Failed with the system's reason in `reason` when the system
// cannot lock it. Nothing is held, and Held is returned, when the name denotes no
// file that could be locked (a folder, a pipe, a missing folder or image, a file
// the caller may not write): the job that follows cannot replace it either and
// says why.
LockOutcome lockImage(
    const std::string& name, bool mayCreate, ImageLock& lock, std::string& reason,
    std::chrono::milliseconds wait = std::chrono::seconds(IMAGE_LOCK_WAIT_SECONDS));
