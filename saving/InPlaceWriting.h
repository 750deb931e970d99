// Writing an open file where it stands, so that every name of it sees the new
// bytes and its owner, permissions and attributes stay, without ever leaving
// it torn by what can fail or interrupt half way.
#pragma once

#include "Descriptor.h"
#include "FileContent.h"

// Writes `content` to the file open as `file` and closes it. A regular file
// is never emptied first: a content not yet whole is written aside first
// (an unnamed file in `directory`, or in memory where that cannot be made;
// `directory` may be -1), then the file's room is reserved and the bytes
// overwrite the old ones from the descriptor's offset (the end when it
// appends) and only then is it cut to their length and flushed, with every
// catchable signal held back throughout. So a failing writer, a lack of
// memory, a full disk, a file size limit or a signal leaves the old content
// whole. Before the write begins it takes this program's turn on the file
// (an exclusive lock), saying through `announceWait` when another program
// holds it. Devices, pipes and sockets are written as streams (a content
// that fills a file of its own made aside first), block devices flushed.
bool writeInPlace(Descriptor& file, const FileContent& content, int directory, const char* path);

// Who is told that a save waits for another program's lock on `path`; none
// by default.
void announceLockWaitsWith(void (*announce)(const char* path));

// Regular files and block devices hold the bytes lastingly only once flushed;
// pipes, sockets, terminals and other character devices cannot be flushed.
// Nothing is flushed while flushes are deferred.
bool flush(int fd);

// Whether each write is flushed to disk before it counts as done; off while a
// batch of saves defers its flushes (flushEachSaveNow in FileSaving.h).
bool flushesEachWrite();
void flushEachWrite(bool flushing);
