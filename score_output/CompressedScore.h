// MusicXML's compressed form, .mxl: a zip archive holding the score and
// META-INF/container.xml that names it, written through libzip straight into
// the file being saved, the score deflated (zlib) as the writer hands over its
// bytes, so that neither the score nor the archive is ever held whole; the
// same bytes for the same score (fixed file times), and no entry that needs
// zip64.
#pragma once

#include <string>

#include "FileContent.h"

// Whether `path` asks for the compressed form: its name ends in ".mxl", in
// any letter case.
bool namesCompressedScore(const char* path);

// Puts the score's next bytes into `sink`; false once it has no more (or the
// sink refused them).
using ScoreBytes = std::function<bool(const ByteSink& sink)>;

// Writes the archive of the score `next` gives into `fd`, a regular file open
// for reading and writing, empty (FileContent::fill). False when it cannot:
// with errno set when writing the file failed, else with errno 0 and what
// failed (libzip's or zlib's reason, or the score's size) in `error`.
bool packCompressedScore(const ScoreBytes& next, int fd, std::string& error);
