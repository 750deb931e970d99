// A piece as the studio's page asks for it: the settings of its address
// (bars, seed, style, key, tempo, form, opening, ending), checked, and the command
// line that makes the same piece. The settings are the only thing taken from
// a client: no path or file name ever comes from one.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include "StyleMenu.h"

// The longest piece the studio composes, in bars.
inline constexpr int studioMaxBars = 1000;

struct PieceSettings
{
    int bars = 16;
    qint64 seed = 1; // -2147483648 to 2147483647, as the program reads it
    QString style;   // empty: the default style, which the program takes without --style
    QString key;     // empty: the drawn key, else one in the style's mode
    int tempo = 0;   // quarter notes a minute; 0: the drawn tempo
    QString form;    // empty: no song form
    bool opening = false;
    bool ending = false;
};

// The settings of a query, or the one-line reason why they cannot be taken
// (a message for the page, naming the setting). A setting left out takes its
// default; a setting given twice or not known is refused. The style is one of
// `menu`, and left empty when it is the default, so that a piece has one
// address and one command line whether its style was named or not.
struct SettingsReading
{
    std::optional<PieceSettings> settings;
    QString error;
};
SettingsReading readPieceSettings(const QUrlQuery& query, const StyleMenu& menu);

// The arguments after the program's name of the run that writes the piece's
// MIDI file, .mxl score and Ogg Vorbis sound under the names piece.mid,
// piece.mxl and piece.ogg in the working directory.
QStringList pieceArguments(const PieceSettings& settings);

// The same run as one line to type: "palimora --style nocturne --key Cm ... piece.mid 16 7".
QString pieceCommandLine(const PieceSettings& settings);

// The settings as a query in a fixed order, so that equal pieces have equal
// keys, and so that the page's address reads the same each time.
QString pieceQuery(const PieceSettings& settings);
