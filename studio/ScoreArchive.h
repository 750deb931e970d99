// The MusicXML score inside a compressed (.mxl) score, for the page's
// engraver, which reads it uncompressed.
#pragma once

#include <QByteArray>

// The score's MusicXML text, or empty when `archive` holds none.
QByteArray musicXmlOfArchive(const QByteArray& archive);
