#include "LearnedTemplate.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include <QFile>

#include "ChordRecognition.h"
#include "MidiFileReading.h"
#include "SoundingNotes.h"

namespace
{
std::string refusal(const std::string& name, const std::string& reason)
{
    return "Error: cannot learn " + name + ": " + reason + "!";
}

std::string meterText(const MeterChange& meter)
{
    return std::to_string(meter.numerator) + "/" + std::to_string(meter.denominator);
}

// Whether bars of `meter` hold whole two-beat segments (two quarter notes),
// beats of a quarter or a half: 2/4, 4/4, 2/2, 6/4, 3/2. A compound meter
// (6/8, 12/8) beats in dotted quarters, which two-beat segments would split.
bool holdsWholeSegments(const MeterChange& meter)
{
    const int eighths = meter.numerator * 8;
    if (meter.numerator <= 0 || eighths % meter.denominator != 0)
        return false;
    const int barEighths = eighths / meter.denominator;
    const bool compound = meter.denominator >= 8 && meter.numerator % 3 == 0;
    return barEighths % 4 == 0 && !compound;
}

std::string meterRefusal(const std::vector<MeterChange>& meters)
{
    for (const MeterChange& meter : meters)
    {
        if (!holdsWholeSegments(meter))
            return "it is in " + meterText(meter) +
                   ", and only meters whose bars hold whole two-beat segments (2/4, 4/4, 2/2, 6/4) are learned";
        if (meter.tick % segmentTicks != 0)
            return "it changes to " + meterText(meter) + " in the middle of a two-beat segment";
    }
    return {};
}

// The share of note starts more than a 24th of a quarter note from the grid
// of sixteenths and of eighth-note triplets.
double offGridShare(const std::vector<SoundingNote>& notes)
{
    constexpr int tolerance = quarterTicks / 24;
    std::size_t off = 0;
    for (const SoundingNote& n : notes)
    {
        const auto distance = [&](int step)
        {
            const auto r = static_cast<int>(n.start % step);
            return std::min(r, step - r);
        };
        if (std::min(distance(quarterTicks / 4), distance(quarterTicks / 3)) > tolerance)
            ++off;
    }
    return notes.empty() ? 0 : static_cast<double>(off) / static_cast<double>(notes.size());
}

// The tempo that holds over the most ticks up to `end`; 120 quarter notes a
// minute where the file names none.
std::map<int, std::int64_t> tempoSpans(const std::vector<TempoChange>& tempos, std::int64_t end)
{
    std::map<int, std::int64_t> spans;
    int tempo = 500000;
    std::int64_t from = 0;
    for (const TempoChange& change : tempos)
    {
        const std::int64_t at = std::min(change.tick, end);
        spans[tempo] += at - from;
        from = at;
        tempo = change.microsecondsPerQuarter;
    }
    spans[tempo] += std::max<std::int64_t>(end - from, 0);
    return spans;
}

// How a segment pedals: whether it lifts the pedal, whether the pedal is
// down at its end, and whether it begins with the pedal up and is not pressed
// at once. A segment without notes is left out, and its events are played at
// the start of the next one with notes: they count there.
struct Pedalling
{
    bool lifts = false;
    bool heldAtEnd = false;
    bool beginsUp = false;
    auto operator<=>(const Pedalling&) const = default;
};

// A press this close to a segment's start counts as its beginning.
constexpr int pressedAtOnce = quarterTicks / 16;

std::vector<Pedalling> segmentPedalling(const juce::MidiMessageSequence& events, const std::vector<bool>& struck)
{
    const std::size_t count = struck.size();
    // Per segment, its pedal events in order: (ticks from its start, pressed).
    std::vector<std::vector<std::pair<std::int64_t, bool>>> pedal(count);
    for (const auto* holder : events)
    {
        const juce::MidiMessage& m = holder->message;
        if (!m.isController() || m.getControllerNumber() != sustainPedal)
            continue;
        const auto tick = static_cast<std::int64_t>(m.getTimeStamp());
        auto s = static_cast<std::size_t>(tick / segmentTicks);
        std::int64_t offset = tick % segmentTicks;
        for (; s < count && !struck[s]; ++s)
            offset = 0;
        if (s < count)
            pedal[s].emplace_back(offset, m.getControllerValue() >= 64);
    }
    std::vector<Pedalling> pedalling(count);
    bool down = false;
    for (std::size_t s = 0; s < count; ++s)
    {
        const bool pressedAtStart = !pedal[s].empty() && pedal[s].front().second && pedal[s].front().first < pressedAtOnce;
        pedalling[s].beginsUp = !down && !pressedAtStart;
        for (const auto& [offset, pressed] : pedal[s])
        {
            pedalling[s].lifts = pedalling[s].lifts || (down && !pressed);
            down = pressed;
        }
        pedalling[s].heldAtEnd = down;
    }
    return pedalling;
}

// What a segment carries into its joins, by which the segments of one chord
// are told apart: where its top voice begins and ends (the highest key struck
// in its first quarter note, and the highest of its own keys down in its last:
// a key held on from an earlier segment sounds there only where the walk
// played that segment just before, and the pedal is told apart below); how
// loud it is, in steps of loudnessStep (its notes' mean velocity); and whether
// it lifts the pedal and holds it down at its end. Segments of one chord that
// differ in any of these get tokens of their own: the walk then joins a
// segment only to those that followed one like it in the file, and so leaps,
// swells and lets the strings ring at its joins as the file does at its own.
// Without the pedalling, a segment that holds the pedal through and one that
// lifts it would share a token, and a walk that drew the first again and again
// would ring one chord into the next.
constexpr int loudnessStep = 12;
using Contour = std::tuple<int, int, int, bool, bool>;

// The contours of segments whose notes, from key down to key up, are `keys`.
std::vector<Contour> segmentContours(const std::vector<SoundingNote>& keys, const std::vector<Pedalling>& pedalling)
{
    const std::size_t count = pedalling.size();
    std::vector<int> first(count, -1), last(count, -1), velocities(count, 0), struck(count, 0);
    for (const SoundingNote& n : keys)
    {
        const auto s = static_cast<std::size_t>(n.start / segmentTicks);
        const std::int64_t from = static_cast<std::int64_t>(s) * segmentTicks;
        if (n.start - from < quarterTicks)
            first[s] = std::max(first[s], n.pitch);
        if (n.end > from + segmentTicks - quarterTicks)
            last[s] = std::max(last[s], n.pitch);
        velocities[s] += n.velocity;
        ++struck[s];
    }
    std::vector<Contour> contours(count);
    for (std::size_t s = 0; s < count; ++s)
        contours[s] = {first[s], last[s], struck[s] == 0 ? -1 : velocities[s] / struck[s] / loudnessStep, pedalling[s].lifts,
                       pedalling[s].heldAtEnd};
    return contours;
}

// The token of a segment: its chord's symbol, and after the chord's first
// contour a number for each other one (C, C:2, C:3).
QString variantToken(const QString& symbol, const Contour& contour, std::map<std::pair<QString, Contour>, int>& variants)
{
    int count = 0;
    for (const auto& [key, number] : variants)
        count += key.first == symbol ? 1 : 0;
    const auto [at, added] = variants.try_emplace({symbol, contour}, count + 1);
    return at->second == 1 ? symbol : symbol + QLatin1Char(':') + QString::number(at->second);
}

juce::MidiMessage transposed(const juce::MidiMessage& m, int shift)
{
    juce::MidiMessage moved = m;
    moved.setNoteNumber(m.getNoteNumber() + shift);
    return moved;
}

// One file's performance moved to C and its segments labelled, appended to
// `learned` after the segments it holds already. An error reason or empty.
std::string learnFile(const LearnedFile& file, LearnedTemplate& learned, std::map<int, std::int64_t>& tempoTicks)
{
    const MidiPerformance performance =
        readMidiPerformance({reinterpret_cast<const std::uint8_t*>(file.bytes.constData()),
                             static_cast<std::size_t>(file.bytes.size())});
    if (!performance.error.empty())
        return performance.error;
    if (performance.noteStarts == 0)
        return "it holds no notes";
    if (std::string reason = meterRefusal(performance.meters); !reason.empty())
        return reason;

    const Key key = findKey(soundingNotes(performance.events));
    // The first file's mode is the template's.
    const bool minorTemplate = learned.keys.empty() ? key.minor : learned.keys.front().minor;
    const int shift = shiftToC(key, minorTemplate);
    juce::MidiMessageSequence moved;
    for (const auto* holder : performance.events)
    {
        const juce::MidiMessage& m = holder->message;
        if (!m.isNoteOnOrOff())
            moved.addEvent(m);
        else if (m.getNoteNumber() + shift >= 0 && m.getNoteNumber() + shift <= 127)
            moved.addEvent(transposed(m, shift));
    }
    const std::vector<SoundingNote> notes = soundingNotes(moved);
    if (notes.empty())
        return "it holds no notes";

    const double offGrid = offGridShare(notes);
    if (offGrid > offGridWarningShare)
    {
        char share[8];
        std::snprintf(share, sizeof share, "%d%%", static_cast<int>(offGrid * 100 + 0.5));
        learned.warnings.push_back("palimora: warning: " + file.name + ": " + share +
                                   " of its notes start off its beat grid; it is learned as it stands, "
                                   "though its segments may not fall on its beats");
    }

    // Segments without a note start are left out, and what follows moves up,
    // but for the first of a rest inside the file, kept as a silent segment:
    // a walk that goes on across the rest, as the file did, rests too, and
    // does not join the music before it straight onto the music after, a
    // leap the file never made. A rest after the file's last segment leads
    // back to its start, or on to the next file.
    const std::int64_t lastStart = std::ranges::max(notes, {}, &SoundingNote::start).start;
    const std::int64_t segments = lastStart / segmentTicks + 1;
    const std::vector<Chord> chords = recogniseChords(notes, segments, {(key.tonic + shift + 12) % 12, key.minor});
    std::vector<bool> struck(static_cast<std::size_t>(segments));
    for (const SoundingNote& n : notes)
        struck[static_cast<std::size_t>(n.start / segmentTicks)] = true;
    std::vector<bool> rest(struck.size());
    for (std::size_t s = 1; s < struck.size(); ++s)
        rest[s] = !struck[s] && struck[s - 1];
    // Per segment, the index it takes: a left-out one the index of the next
    // segment kept, where its events go.
    std::vector<std::int64_t> newIndex(static_cast<std::size_t>(segments) + 1);
    std::int64_t kept = 0;
    QStringList tokens;
    const std::vector<Pedalling> pedalling = segmentPedalling(moved, struck);
    juce::MidiMessageSequence keysOnly;
    for (const auto* holder : moved)
        if (holder->message.isNoteOnOrOff())
            keysOnly.addEvent(holder->message);
    const std::vector<Contour> contours = segmentContours(soundingNotes(keysOnly), pedalling);
    std::map<std::pair<QString, Contour>, int> variants;
    std::set<QString> chordsHeard;
    // A rest's token is the chord around it with a contour no segment with
    // notes has, so that it never has Patterns and its segments stay silent.
    const Contour silent{-1, -1, -1, false, false};
    for (std::size_t s = 0; s < struck.size(); ++s)
    {
        newIndex[s] = kept;
        if (struck[s])
        {
            ++kept;
            tokens.append(variantToken(chordSymbol(chords[s]), contours[s], variants));
            chordsHeard.insert(tokens.back());
        }
        else if (rest[s])
        {
            ++kept;
            tokens.append(variantToken(chordSymbol(chords[s]), silent, variants));
        }
    }
    newIndex[struck.size()] = kept;
    const auto withNotes = std::ranges::count(struck, true);
    if (withNotes < minLearnedSegments)
        return "it has " + std::to_string(withNotes) + " two-beat segment" + (withNotes == 1 ? "" : "s") +
               " with notes, and at least " + std::to_string(minLearnedSegments) + " are needed";
    if (chordsHeard.size() < static_cast<std::size_t>(minLearnedChords))
        return "its chords never change, and a walk needs successions between at least " +
               std::to_string(minLearnedChords) + " different chords";
    tokens.append(variantToken(chordSymbol(chords.back()), silent, variants));

    const auto base = static_cast<double>(learned.chordTokens.size()) * segmentTicks;
    for (const auto* holder : moved)
    {
        const juce::MidiMessage& m = holder->message;
        const auto tick = static_cast<std::int64_t>(m.getTimeStamp());
        const auto s = static_cast<std::size_t>(std::min(tick / segmentTicks, segments));
        const bool learnable = !m.isNoteOnOrOff();
        // A pedal event after the last segment belongs to none (nor to the
        // rest after it, which stays silent); note ends stay, the notes'
        // lengths.
        if (learnable && s == struck.size())
            continue;
        // An event in a left-out segment stands at the start of the next one
        // kept; a pedal event in a rest at the start of the segment after it.
        std::int64_t at = tick - (static_cast<std::int64_t>(s) - newIndex[s]) * segmentTicks;
        if (s < struck.size() && !struck[s])
            at = rest[s] && !learnable ? at : (newIndex[s] + (rest[s] ? 1 : 0)) * segmentTicks;
        learned.performance.addEvent(m.withTimeStamp(base + static_cast<double>(at)));
    }
    // In a file that pedals, a segment that begins with the pedal up lifts it
    // at its start: it changes nothing where the file had it, and elsewhere,
    // after a segment that ends with the pedal down, it keeps that one's
    // strings from ringing on into a segment played dry.
    const bool pedals = std::ranges::any_of(pedalling, &Pedalling::heldAtEnd);
    for (std::size_t s = 0; pedals && s < struck.size(); ++s)
        if (struck[s] && pedalling[s].beginsUp)
            learned.performance.addEvent(juce::MidiMessage::controllerEvent(1, sustainPedal, 0).withTimeStamp(
                base + static_cast<double>(newIndex[s] * segmentTicks)));
    learned.chordTokens.append(tokens);
    learned.keys.push_back(key);
    for (const auto& [tempo, ticks] : tempoSpans(performance.tempos, lastStart))
        tempoTicks[tempo] += ticks;
    return {};
}
}

LearnedFile readLearnedFile(const std::string& path, std::string& error)
{
    LearnedFile file{path, {}};
    QFile source(QString::fromLocal8Bit(path.c_str()));
    if (!source.open(QIODevice::ReadOnly))
    {
        error = refusal(path, "it cannot be read (" + source.errorString().toStdString() + ")");
        return file;
    }
    // Read one byte past the limit, so that a file that grows or a device
    // without a size is refused all the same.
    file.bytes = source.read(maxLearnedFileBytes + 1);
    if (file.bytes.size() > maxLearnedFileBytes)
        error = refusal(path, "it is larger than the 4 MiB a learned file may have");
    else if (source.error() != QFileDevice::NoError)
        error = refusal(path, "it cannot be read (" + source.errorString().toStdString() + ")");
    return file;
}

LearnedTemplate learnFromFiles(const std::vector<LearnedFile>& files)
{
    LearnedTemplate learned;
    std::map<int, std::int64_t> tempoTicks;
    for (const LearnedFile& file : files)
    {
        if (std::string reason = learnFile(file, learned, tempoTicks); !reason.empty())
        {
            LearnedTemplate refused;
            refused.error = refusal(file.name, reason);
            return refused;
        }
    }
    learned.performance.updateMatchedPairs();
    std::int64_t longest = -1;
    for (const auto& [tempo, ticks] : tempoTicks)
        if (ticks > longest)
        {
            longest = ticks;
            learned.tempo = tempo;
        }
    return learned;
}

Template templateOfLearned(const LearnedTemplate& learned)
{
    Template model;
    model.tokens = learned.chordTokens;
    model.patterns = learnPatterns(learned.performance, model.tokens);
    // After the last segment the files begin again, as a piece is played
    // again from its start: the last chords then have successors too, and a
    // walk that reaches them goes on from the first instead of falling back
    // to a chord of its own choosing.
    model.tokens.append(learned.chordTokens.mid(0, 2));
    model.successors = buildSuccessorTable(model.tokens);
    model.closing = lastTemplateSegments(model, closingSegments);
    model.minor = !learned.keys.empty() && learned.keys.front().minor;
    // A note the file held over a join rings on when played, through the
    // next segment at most: cut at its own segment's end, a held melody
    // note would leave the accompaniment's top to meet the next segment's,
    // a leap the file never made.
    model.soundsUntil = 2 * segmentTicks - 1;
    // Two tokens drawn apart would begin a piece on a join the file never
    // made, a leap one time in three.
    model.startsInOrder = true;
    // The files were moved to C by some semitones; the drawn transpositions
    // count from the first file's own register, as the built-in ones from
    // the built-in performance's, and not from where the move left it: a
    // file moved down a fourth and then drawn down a third would growl an
    // octave lower than it was written.
    if (!learned.keys.empty())
        model.lowestTransposition = -4 - shiftToC(learned.keys.front(), model.minor);
    // The built-in tempos span 450000 to 650000 microseconds a quarter
    // around 550000: the same spread around the file's own.
    const TempoRange builtIn;
    const std::int64_t middle = (builtIn.fastest + builtIn.slowest) / 2;
    model.tempos = {static_cast<int>(learned.tempo * std::int64_t{builtIn.fastest} / middle),
                    static_cast<int>(learned.tempo * std::int64_t{builtIn.slowest} / middle)};
    return model;
}
