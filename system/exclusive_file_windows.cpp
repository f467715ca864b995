#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "system/exclusive_file.hpp"

// _O_EXCL fails on any existing name, a link's included.
int createExclusive(int /*folder*/, const std::string& name) {
    return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
