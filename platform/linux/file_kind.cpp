// platform/linux/file_kind.cpp: what kind of entry a name is, for the words of the run-time error
// stop (POSIX).
#include <sys/stat.h>

#include "platform/platform.h"

bool Dos_Is_Directory(const char *name) {
    struct stat status;
    return stat(name, &status) == 0 && S_ISDIR(status.st_mode);
}
