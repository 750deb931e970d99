#include "PieceRun.h"

#include "Album.h"
#include "ChordWalk.h"
#include "OutputFile.h"
#include "Provenance.h"
#include "RandomSource.h"
#include "StyleTemplate.h"

PieceRun pieceRun(const CommandLine& commandLine, std::uint32_t firstSeed, int index)
{
    const bool many = commandLine.count > 0;
    PieceRun piece{pieceSeed(firstSeed, index), outputPaths(commandLine, many ? index : -1), {}};
    piece.line = singleRunLine(commandLine, piece.seed, outputNames(piece.outputs));
    piece.line.front() = piece.line.front().substr(piece.line.front().rfind('/') + 1);
    return piece;
}

namespace
{
// The options whose choices the plain arguments do not fix; a piece made
// with any of them says in its MIDI file how it was made.
bool optionsChangeTheMidiFile(const CommandLine& commandLine)
{
    return commandLine.transposition || commandLine.tempo > 0 || commandLine.opening || commandLine.ending ||
           !commandLine.form.empty() || commandLine.style != &defaultStyle();
}

// The key the piece is in: the one of its transposition, in the style's
// mode, spelled the other way (G flat major, D sharp, A flat or A sharp
// minor) when that was asked for.
const MajorKey& keyOf(int semitones, bool flatKey, bool minor)
{
    semitones = (semitones + 4 + 12 * 12) % 12 - 4; // an octave higher or lower is the same key
    if (minor)
    {
        const MajorKey* usual = nullptr;
        for (const MajorKey& key : minorKeys)
            if (key.semitones == semitones)
            {
                if (usual == nullptr)
                    usual = &key;
                else if (flatKey)
                    return key;
            }
        return usual != nullptr ? *usual : minorKeys.front();
    }
    for (const MajorKey& key : majorKeys)
        if (key.semitones == semitones && (semitones != 6 || (key.fifths < 0) == flatKey))
            return key;
    return majorKeys.front();
}

// "Piece in E♭ major" for the default style or learned files, "Nocturne in
// C# minor" for another style.
std::string pieceTitle(const Style& style, const MajorKey& key, bool minor)
{
    const std::string_view tonic = minor ? key.name.substr(0, key.name.size() - 1) : key.name;
    return joined({&style == &defaultStyle() ? "Piece" : style.title, " in ", tonic, minor ? " minor" : " major"});
}

}

// The random draws of a piece start from its seed; the transposition is the
// first of them, drawn even when a key is asked for.
ComposedPiece composePiece(const Template& model, const PieceRun& piece, const CommandLine& commandLine,
                           std::optional<ScoreRecording>& score, juce::MidiMessageSequence& outputSequence)
{
    RandomSource random(piece.seed);
    WalkOptions walkOptions;
    walkOptions.transposition = random.draw(12) + model.lowestTransposition;
    if (commandLine.transposition)
        walkOptions.transposition = *commandLine.transposition;
    const bool minor = model.minor;
    const MajorKey& key = keyOf(walkOptions.transposition, commandLine.flatKey, minor);
    const AudioLabel label{pieceTitle(*commandLine.style, key, minor), joined({"Palimora ", programVersion()}),
                           shellLine(piece.line)};
    if (optionsChangeTheMidiFile(commandLine))
        labelPiece(outputSequence, {label.title, key.fifths, joined({label.software, ": ", label.comment}), minor});

    walkOptions.opening = commandLine.opening;
    walkOptions.ending = commandLine.ending;
    walkOptions.tempo = commandLine.tempo;
    walkOptions.form = commandLine.form;
    const WalkReport walk = walkChords(model, random, commandLine.beats, outputSequence, walkOptions);
    if (score)
    {
        score->piece = {};
        describePiece(*score, piece.line, walkOptions.transposition, commandLine.flatKey);
        score->piece.minor = minor;
        const Style& style = *commandLine.style;
        if (&style != &defaultStyle()) // the default's score keeps its "Piece in ..." title
            score->piece.style = QString::fromUtf8(style.title.data(), static_cast<qsizetype>(style.title.size()));
        recordWalk(*score, walk);
    }
    return {&key, walk.tempo, label};
}

