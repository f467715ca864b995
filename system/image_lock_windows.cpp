// The image is locked by a named mutex of the session whose name is made from
// the image's full path: a mutex outlives no process that owns it (Windows gives
// it back, abandoned, when its owner ends) and leaves no file behind. The path
// goes through the folder's final path, so that another spelling of the same
// folder (a relative path, a link, letter case) names the same mutex.
#include <windows.h>

#include <cstdint>
#include <string>
#include <system_error>

#include "system/image_lock.hpp"
#include "system/image_lock_platform.hpp"

namespace {

std::string lowerCase(std::string text) {
    for (char& letter : text) {
        if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
        if (letter == '/') letter = '\\';
    }
    return text;
}

// The full path of `name` as the system resolves it, or as written when it cannot.
std::string fullPath(const std::string& name) {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(name.c_str(), sizeof buffer, buffer, nullptr);
    if (length == 0 || length >= sizeof buffer) return name;
    return std::string(buffer, length);
}

// The folder's final path (links and drive substitutes resolved), then the leaf.
std::string imageKey(const std::string& name) {
    const std::string full = fullPath(name);
    const std::size_t cut = full.find_last_of("/\\");
    if (cut == std::string::npos) return lowerCase(full);
    const HANDLE folder = CreateFileA(full.substr(0, cut + 1).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return lowerCase(full);
    char buffer[MAX_PATH * 4];
    const DWORD length =
        GetFinalPathNameByHandleA(folder, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    CloseHandle(folder);
    if (length == 0 || length >= sizeof buffer) return lowerCase(full);
    return lowerCase(std::string(buffer, length) + "\\" + full.substr(cut + 1));
}

// A mutex name holds no backslash past its namespace: the key goes in as a hash.
std::string mutexName(const std::string& key) { return "Local\\gorbel-image-" + keyHash(key); }

}  // namespace

ImageLock::~ImageLock() {
    if (handle_ == -1) return;
    const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

LockOutcome lockImage(const std::string& name, bool /*mayCreate*/, ImageLock& lock,
                      std::string& reason, std::chrono::milliseconds wait) {
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName(imageKey(name)).c_str());
    if (mutex == nullptr) {
        reason = std::system_category().message(static_cast<int>(GetLastError()));
        return LockOutcome::Failed;
    }
    switch (WaitForSingleObject(mutex, static_cast<DWORD>(wait.count()))) {
        // Abandoned: its owner ended while it held the image, which it replaces
        // whole or not at all; the image is sound either way.
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            lock.handle_ = reinterpret_cast<std::intptr_t>(mutex);
            return LockOutcome::Held;
        case WAIT_TIMEOUT:
            CloseHandle(mutex);
            return LockOutcome::InUse;
        default:
            reason = std::system_category().message(static_cast<int>(GetLastError()));
            CloseHandle(mutex);
            return LockOutcome::Failed;
    }
}
