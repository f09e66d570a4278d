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

// Closes a descriptor from openForSync; -1 is ignored.
void closeForSync (int descriptor);
} // namespace orv
