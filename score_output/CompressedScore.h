// MusicXML's compressed form, .mxl: a zip archive holding the score and
// META-INF/container.xml that names it, made in memory through libzip, the
// score deflated (zlib) as its bytes are pulled a part at a time, so that
// only compressed bytes are held whole; the same bytes for the same score
// (fixed file times), and no entry that needs zip64.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Whether `path` asks for the compressed form: its name ends in ".mxl".
bool namesCompressedScore(const char* path);

// Appends the score's next bytes to `bytes`; false once it has no more.
using ScoreBytes = std::function<bool(QByteArray& bytes)>;

// The archive of the score `next` gives; false, with libzip's reason in
// `error`, when it cannot be made.
bool packCompressedScore(const ScoreBytes& next, QByteArray& archive, QString& error);
