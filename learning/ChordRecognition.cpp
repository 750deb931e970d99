#include "ChordRecognition.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "MusicalClock.h"

namespace
{
struct Shape
{
    ChordQuality quality;
    std::array<int, 4> intervals; // from the root; -1 past the last
    const char* suffix;
};

constexpr std::array shapes{
    Shape{ChordQuality::major, {0, 4, 7, -1}, ""},
    Shape{ChordQuality::minor, {0, 3, 7, -1}, "m"},
    Shape{ChordQuality::diminished, {0, 3, 6, -1}, "dim"},
    Shape{ChordQuality::augmented, {0, 4, 8, -1}, "aug"},
    Shape{ChordQuality::dominantSeventh, {0, 4, 7, 10}, "7"},
    Shape{ChordQuality::majorSeventh, {0, 4, 7, 11}, "maj7"},
    Shape{ChordQuality::minorSeventh, {0, 3, 7, 10}, "m7"},
    Shape{ChordQuality::majorSixth, {0, 4, 7, 9}, "6"},
    Shape{ChordQuality::minorSixth, {0, 3, 7, 9}, "m6"},
};

const Shape& shapeOf(ChordQuality quality)
{
    return *std::ranges::find(shapes, quality, &Shape::quality);
}

// A segment is heard in quarter notes: the chord of each, then the chord
// that holds most of them. An eighth of a broken chord holds one or two of
// its notes, too few to name it: heard in eighths, the compiled styles'
// broken-chord segments were named for the wrong chord one time in six.
constexpr int windowTicks = quarterTicks;
constexpr int windows = segmentTicks / windowTicks;

// What sounds in one window: how long each pitch class sounds, and its
// lowest pitch that sounds through at least half of the window.
struct Hearing
{
    std::array<double, 12> weight{};
    int bass = -1;
    double total = 0;
};

bool inScale(int pitchClass, Key key)
{
    // The major scale, or the minor with its raised seventh.
    constexpr std::array<bool, 12> major{true, false, true, false, true, true, false, true, false, true, false, true};
    constexpr std::array<bool, 12> minor{true, false, true, true, false, true, false, true, true, false, false, true};
    const int degree = (pitchClass - key.tonic + 12) % 12;
    return (key.minor ? minor : major)[static_cast<std::size_t>(degree)];
}

double fit(const Hearing& h, int root, const Shape& shape, Key key)
{
    std::array<bool, 12> tone{};
    int size = 0;
    double missing = 0;
    bool diatonic = true;
    for (int interval : shape.intervals)
    {
        if (interval < 0)
            break;
        const int pc = (root + interval) % 12;
        tone[static_cast<std::size_t>(pc)] = true;
        ++size;
        diatonic = diatonic && inScale(pc, key);
        if (h.weight[static_cast<std::size_t>(pc)] <= 0)
            missing += interval == 0 ? 0.5 : interval == 7 ? 0.15 : 0.35;
    }
    double in = 0;
    for (int pc = 0; pc < 12; ++pc)
        if (tone[static_cast<std::size_t>(pc)])
            in += h.weight[static_cast<std::size_t>(pc)];
    const double share = in / h.total;
    double score = share - 0.7 * (1 - share) - missing;
    if (size == 4)
        score -= 0.12; // a seventh must earn its place against the triad
    if (h.bass >= 0 && h.bass % 12 == root)
        score += 0.15;
    if (diatonic)
        score += 0.06;
    return score;
}

struct Candidate
{
    Chord chord;
    double score = -1e9;
};

Candidate bestChord(const Hearing& h, Key key)
{
    Candidate best;
    for (int root = 0; root < 12; ++root)
        for (const Shape& shape : shapes)
        {
            const double score = fit(h, root, shape, key);
            if (score > best.score + 1e-9)
                best = {{root, shape.quality, root}, score};
        }
    return best;
}

// Adds what of `notes` sounds within [from, to) to `h`.
void hear(Hearing& h, std::span<const SoundingNote* const> notes, std::int64_t from, std::int64_t to)
{
    int lowest = 128;
    for (const SoundingNote* n : notes)
    {
        const std::int64_t overlap = std::min(n->end, to) - std::max(n->start, from);
        if (overlap <= 0)
            continue;
        h.weight[static_cast<std::size_t>(n->pitch % 12)] += static_cast<double>(overlap);
        h.total += static_cast<double>(overlap);
        if (2 * overlap >= to - from)
            lowest = std::min(lowest, n->pitch);
    }
    if (lowest < 128 && (h.bass < 0 || lowest < h.bass))
        h.bass = lowest;
}

// The chord of one segment from the notes that sound in it, or none.
std::optional<Chord> segmentChord(std::span<const SoundingNote* const> notes, std::int64_t start, Key key)
{
    std::array<std::optional<Chord>, windows> heard;
    Hearing whole;
    for (int w = 0; w < windows; ++w)
    {
        Hearing h;
        hear(h, notes, start + w * windowTicks, start + (w + 1) * windowTicks);
        hear(whole, notes, start + w * windowTicks, start + (w + 1) * windowTicks);
        if (h.total > 0)
            heard[static_cast<std::size_t>(w)] = bestChord(h, key).chord;
    }
    if (whole.total <= 0)
        return std::nullopt;

    // The chord heard in most windows; between chords heard equally long, the
    // one that fits the whole segment best.
    std::optional<Chord> chosen;
    int chosenCount = 0;
    double chosenFit = 0;
    for (const std::optional<Chord>& c : heard)
    {
        if (!c)
            continue;
        const auto count = static_cast<int>(std::ranges::count(heard, c));
        const double wholeFit = fit(whole, c->root, shapeOf(c->quality), key);
        if (count > chosenCount || (count == chosenCount && wholeFit > chosenFit))
        {
            chosen = c;
            chosenCount = count;
            chosenFit = wholeFit;
        }
    }

    // Its bass: the lowest of its tones that sounds through the windows it holds.
    Hearing held;
    for (int w = 0; w < windows; ++w)
        if (heard[static_cast<std::size_t>(w)] == chosen)
            hear(held, notes, start + w * windowTicks, start + (w + 1) * windowTicks);
    const Shape& shape = shapeOf(chosen->quality);
    if (held.bass >= 0 && std::ranges::count(shape.intervals, (held.bass % 12 - chosen->root + 12) % 12) > 0)
        chosen->bass = held.bass % 12;
    return chosen;
}
}

ChordQuality triadOf(ChordQuality quality)
{
    switch (quality)
    {
    case ChordQuality::dominantSeventh:
    case ChordQuality::majorSeventh:
    case ChordQuality::majorSixth:
        return ChordQuality::major;
    case ChordQuality::minorSeventh:
    case ChordQuality::minorSixth:
        return ChordQuality::minor;
    default:
        return quality;
    }
}

std::vector<Chord> recogniseChords(const std::vector<SoundingNote>& notes, std::int64_t segments, Key key)
{
    std::vector<std::optional<Chord>> heard(static_cast<std::size_t>(std::max<std::int64_t>(segments, 0)));
    // The notes sounding in the current segment: those started before its end
    // and not ended before its start.
    std::vector<const SoundingNote*> active;
    std::size_t next = 0;
    for (std::size_t s = 0; s < heard.size(); ++s)
    {
        const auto start = static_cast<std::int64_t>(s) * segmentTicks;
        std::erase_if(active, [&](const SoundingNote* n) { return n->end <= start; });
        for (; next < notes.size() && notes[next].start < start + segmentTicks; ++next)
            if (notes[next].end > start)
                active.push_back(&notes[next]);
        heard[s] = segmentChord(active, start, key);
    }

    std::vector<Chord> chords(heard.size(), Chord{key.minor ? (key.tonic + 3) % 12 : key.tonic});
    // Silent segments: the chord before, or at the start the first one heard.
    const auto firstHeard = std::ranges::find_if(heard, [](const auto& c) { return c.has_value(); });
    std::optional<Chord> previous = firstHeard == heard.end() ? std::nullopt : *firstHeard;
    for (std::size_t s = 0; s < heard.size(); ++s)
    {
        if (heard[s])
            previous = heard[s];
        if (previous)
            chords[s] = *previous;
    }
    return chords;
}

QString chordSymbol(const Chord& chord)
{
    static const char* const names[12] = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    QString symbol = QString::fromLatin1(names[chord.root % 12]) + QString::fromLatin1(shapeOf(chord.quality).suffix);
    if (chord.bass != chord.root)
        symbol += QLatin1Char('/') + QString::fromLatin1(names[chord.bass % 12]);
    return symbol;
}

QString symbolOfToken(const QString& token)
{
    return token.section(QLatin1Char(':'), 0, 0);
}
