#include "platform/FileSync.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orv
{
int openForSync (const char* path)
{
    if (path == nullptr)
        return -1;
    int descriptor;
    do
        descriptor = ::open (path, O_RDONLY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

bool syncFile (int descriptor)
{
    if (descriptor < 0)
        return false;
    int result;
    do
#if defined(__linux__)
        // Skips only the time stamps: a grown length is flushed too, as reading the data needs it.
        result = ::fdatasync (descriptor);
#else
        result = ::fsync (descriptor);
#endif
    while (result != 0 && errno == EINTR);
    return result == 0;
}

void startSync (int descriptor)
{
#if defined(__linux__)
    if (descriptor >= 0)
        ::sync_file_range (descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void) descriptor;
#endif
}

bool syncFiles (const int* descriptors, int count)
{
    for (int i = 0; i < count; ++i)
        startSync (descriptors[i]);
    bool ok = true;
    for (int i = 0; i < count; ++i)
        ok = syncFile (descriptors[i]) && ok;
    return ok;
}

void closeForSync (int descriptor)
{
    if (descriptor >= 0)
        ::close (descriptor);
}
} // namespace orv
