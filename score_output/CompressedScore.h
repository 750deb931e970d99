// MusicXML's compressed form, .mxl: a zip archive holding the score and
// META-INF/container.xml that names it, written in memory through libzip,
// the same bytes for the same score (fixed file times).
#pragma once

#include <QByteArray>
#include <QString>

// Whether `path` asks for the compressed form: its name ends in ".mxl".
bool namesCompressedScore(const char* path);

// The archive of `musicXml`; false, with libzip's reason in `error`, when it
// cannot be made.
bool packCompressedScore(const QByteArray& musicXml, QByteArray& archive, QString& error);
