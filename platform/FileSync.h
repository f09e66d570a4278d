#pragma once

/** Puts a file's written data on the disk from a descriptor of its own, so that the thread
    doing it need not be the one writing. */
namespace orv
{
// A read-only descriptor of the existing file at `path`, or -1.
int openForSync (const char* path);

// Waits until everything written to the file so far, and its length, is on the disk.
// False on failure, or when `descriptor` is -1.
bool syncFile (int descriptor);

// Starts the write-back of what was written to the file, without waiting for it (where the
// system allows; elsewhere nothing): a syncFile that follows then finds it under way.
void startSync (int descriptor);

// syncFile for each of `count` descriptors, every file's write-back started before waiting on
// any: waited on in turn, the disk would idle between them. False when any of them failed.
bool syncFiles (const int* descriptors, int count);

// syncFiles for files that lie on one file system, where the system can do better (Linux): the
// file system synced at once, its write-back done by the system's own flusher threads, then
// each file's write-back errors read from its descriptor. One journal commit and one flush of
// the disk's cache for all, where a sync per file costs one each, and none of the writing on
// the caller's thread. `each`, when given, receives every file's own verdict.
bool syncTogether (const int* descriptors, int count, bool* each = nullptr);

// The length of the file now, or -1.
long long fileLength (int descriptor);

// Lets the system drop from its cache the file's bytes in [from, to), once they are on the disk
// (where it can; elsewhere nothing): a recording is not read back, and left there it would push
// everything else out of memory, hour after hour.
void dropCached (int descriptor, long long from, long long to);

// Closes a descriptor from openForSync; -1 is ignored.
void closeForSync (int descriptor);
} // namespace orv
