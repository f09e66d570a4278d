#include "platform/FileSync.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

namespace
{
// syncFile for each, every write-back started first; each file's verdict into `each` when given.
bool syncEach (const int* descriptors, int count, bool* each)
{
    for (int i = 0; i < count; ++i)
        startSync (descriptors[i]);
    bool ok = true;
    for (int i = 0; i < count; ++i)
    {
        const bool good = syncFile (descriptors[i]);
        if (each != nullptr)
            each[i] = good;
        ok = good && ok;
    }
    return ok;
}
} // namespace

bool syncFiles (const int* descriptors, int count)
{
    return syncEach (descriptors, count, nullptr);
}

namespace
{
#if defined(__linux__)
// Waits for the file's write-back under way and reports the errors it met since the last look
// through this descriptor; writes back what is still dirty first.
bool writtenBack (int descriptor)
{
    if (descriptor < 0)
        return false;
    int result;
    do
        result = ::sync_file_range (descriptor, 0, 0,
                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    while (result != 0 && errno == EINTR);
    return result == 0;
}
#endif
} // namespace

bool syncTogether (const int* descriptors, int count, bool* each)
{
    bool ok = true;
    const auto give = [&] (int i, bool good) {
        if (each != nullptr)
            each[i] = good;
        ok = ok && good;
    };
#if defined(__linux__)
    // Each file system once, from the first of its regular files; its files then only waited
    // for. A file on a file system whose sync failed, or past the few this keeps, on its own.
    constexpr int most = 8;
    dev_t devices[most] {};
    bool synced[most] {};
    int known = 0;
    for (int i = 0; i < count; ++i)
    {
        struct stat info {};
        if (descriptors[i] < 0 || ::fstat (descriptors[i], &info) != 0 || ! S_ISREG (info.st_mode))
        {
            give (i, false); // nothing there to put on a disk
            continue;
        }
        int k = 0;
        while (k < known && devices[k] != info.st_dev)
            ++k;
        if (k == known && known < most)
        {
            int result;
            do
                result = ::syncfs (descriptors[i]);
            while (result != 0 && errno == EINTR);
            devices[known] = info.st_dev;
            synced[known++] = result == 0;
        }
        if (k < known && synced[k])
            give (i, writtenBack (descriptors[i]));
        else
        {
            startSync (descriptors[i]);
            give (i, syncFile (descriptors[i]));
        }
    }
    return ok;
#else
    (void) give;
    return syncEach (descriptors, count, each);
#endif
}

long long fileLength (int descriptor)
{
    struct stat info {};
    return descriptor >= 0 && ::fstat (descriptor, &info) == 0 ? (long long) info.st_size : -1;
}

void dropCached (int descriptor, long long from, long long to)
{
#if defined(__linux__)
    if (descriptor >= 0 && to > from && from >= 0)
        ::posix_fadvise (descriptor, (off_t) from, (off_t) (to - from), POSIX_FADV_DONTNEED);
#else
    (void) descriptor;
    (void) from;
    (void) to;
#endif
}

void closeForSync (int descriptor)
{
    if (descriptor >= 0)
        ::close (descriptor);
}
} // namespace orv
