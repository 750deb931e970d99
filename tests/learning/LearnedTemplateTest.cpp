// Learning from the user's files: the key found, the chord heard in each
// segment, the compiled template labelled as its own chord text labels it,
// the learned performance and tokens, and the files refused with a reason.
#include <iostream>

#include <QDir>
#include <QFile>

#include "ChordRecognition.h"
#include "KeyFinding.h"
#include "LearnedTemplate.h"
#include "MidiFileReading.h"
#include "NamedCases.h"
#include "StageTestSupport.h"
#include "StyleCatalog.h"

namespace
{
using namespace stagetest;

LearnedFile asFile(const char* name, const Bytes& bytes)
{
    return {name, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))};
}

Bytes withDivision(Bytes bytes, int division)
{
    bytes[12] = static_cast<std::uint8_t>(division >> 8);
    bytes[13] = static_cast<std::uint8_t>(division);
    return bytes;
}

TrackEvent meter(int tick, int numerator, int denominatorPower)
{
    return {tick, {0xFF, 0x58, 4, static_cast<std::uint8_t>(numerator), static_cast<std::uint8_t>(denominatorPower), 24, 8}};
}

// One chord a segment, struck on its first beat and held to its end, with a
// melody note on its second beat; `segment` ticks to a segment (two beats).
Track chordTrack(const std::vector<std::vector<int>>& chords, int segment = 1920, Track before = {})
{
    Track track = std::move(before);
    for (std::size_t s = 0; s < chords.size(); ++s)
    {
        const int start = static_cast<int>(s) * segment;
        if (chords[s].empty())
            continue;
        for (int pitch : chords[s])
            track.push_back(noteOn(start, 1, pitch, 60));
        track.push_back(noteOn(start + segment / 2, 1, chords[s].back() + 12, 70));
        track.push_back(noteOff(start + segment - 1, 1, chords[s].back() + 12));
        for (int pitch : chords[s])
            track.push_back(noteOff(start + segment - 1, 1, pitch));
    }
    std::ranges::stable_sort(track, {}, &TrackEvent::tick);
    return track;
}

// I IV V I in the key a semitones above C major, twice.
std::vector<std::vector<int>> cadence(int a = 0)
{
    std::vector<std::vector<int>> chords;
    for (int round = 0; round < 2; ++round)
        for (const std::vector<int>& c : std::vector<std::vector<int>>{
                 {48, 64, 67, 72}, {41, 65, 69, 72}, {43, 62, 67, 71}, {48, 64, 67, 72}})
        {
            chords.emplace_back();
            for (int p : c)
                chords.back().push_back(p + a);
        }
    return chords;
}

// ---- the key and the chords ------------------------------------------------

std::vector<SoundingNote> notesOf(const std::vector<std::tuple<int, int, int>>& spans)
{
    std::vector<SoundingNote> notes;
    for (auto [start, end, pitch] : spans)
        notes.push_back({start, end, pitch});
    std::ranges::sort(notes, {}, &SoundingNote::start);
    return notes;
}

TEST(KeyFinding, FindsTheKeyOfACadenceAndMovesItToC)
{
    struct Case
    {
        int shift;
        Key key;
        int toC;
    };
    for (const Case c : {Case{0, {0, false}, 0}, Case{4, {4, false}, -4}, Case{7, {7, false}, 5},
                         Case{6, {6, false}, 6}, Case{-2, {10, false}, 2}})
    {
        std::vector<std::tuple<int, int, int>> spans;
        const auto chords = cadence(c.shift);
        for (std::size_t s = 0; s < chords.size(); ++s)
            for (int p : chords[s])
                spans.emplace_back(static_cast<int>(s) * 1920, static_cast<int>(s) * 1920 + 1900, p);
        const Key key = findKey(notesOf(spans));
        EXPECT_EQ(key.tonic, c.key.tonic) << c.shift;
        EXPECT_FALSE(key.minor) << c.shift;
        EXPECT_EQ(shiftToC(key), c.toC) << c.shift;
    }
}

TEST(KeyFinding, FindsAMinorKeyAndMovesItToAMinor)
{
    // i iv V i in E minor, the dominant with its raised leading tone.
    std::vector<std::tuple<int, int, int>> spans;
    const std::vector<std::vector<int>> chords{{40, 55, 59, 64}, {45, 57, 60, 64}, {47, 54, 59, 63}, {40, 55, 59, 64}};
    for (std::size_t s = 0; s < chords.size(); ++s)
        for (int p : chords[s])
            spans.emplace_back(static_cast<int>(s) * 1920, static_cast<int>(s) * 1920 + 1900, p);
    const Key key = findKey(notesOf(spans));
    EXPECT_EQ(key.tonic, 4);
    EXPECT_TRUE(key.minor);
    EXPECT_EQ(shiftToC(key), 5); // E minor up to A minor
    // In a template in minor, a minor key goes to C minor and a major one to
    // E flat major, its relative, by the shorter way.
    EXPECT_EQ(shiftToC(key, true), -4);
    EXPECT_EQ(shiftToC({9, true}, true), 3);
    EXPECT_EQ(shiftToC({0, false}, true), 3);
    EXPECT_EQ(shiftToC({8, false}, true), -5);
}

struct HeardChord : testsupport::Named
{
    std::vector<std::tuple<int, int, int>> spans; // start, end, pitch within one segment
    const char* symbol;
};

class HeardChords : public ::testing::TestWithParam<HeardChord>
{
};

TEST_P(HeardChords, AreNamed)
{
    const std::vector<Chord> chords = recogniseChords(notesOf(GetParam().spans), 1, {0, false});
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chordSymbol(chords[0]).toStdString(), GetParam().symbol);
}

const HeardChord heardChords[] = {
    {"BrokenTriad", {{0, 1920, 48}, {0, 480, 64}, {480, 960, 67}, {960, 1920, 72}}, "C"},
    {"MinorSeventh", {{0, 1920, 45}, {0, 1920, 55}, {0, 1920, 60}, {0, 1920, 64}}, "Am7"},
    {"DominantSeventhOverItsThird", {{0, 1920, 47}, {0, 1920, 53}, {0, 1920, 62}, {0, 1920, 67}}, "G7/B"},
    {"FirstInversion", {{0, 1920, 45}, {0, 1920, 60}, {0, 1920, 65}}, "F/A"},
    {"Minor", {{0, 1920, 50}, {0, 1920, 57}, {0, 1920, 62}, {0, 1920, 65}}, "Dm"},
    {"Diminished", {{0, 1920, 47}, {0, 1920, 62}, {0, 1920, 65}}, "Bdim"},
    {"Augmented", {{0, 1920, 48}, {0, 1920, 64}, {0, 1920, 68}}, "Caug"},
    {"FlatSide", {{0, 1920, 46}, {0, 1920, 62}, {0, 1920, 65}}, "Bb"},
    // Three eighths of C, then one of G: the longer one names the segment.
    {"ChangeInTheMiddle",
     {{0, 1440, 48}, {0, 1440, 64}, {0, 1440, 67}, {1440, 1920, 43}, {1440, 1920, 62}, {1440, 1920, 71}}, "C"},
    // A melody running over a held chord is heard as passing.
    {"MelodyOverAChord",
     {{0, 1920, 41}, {0, 1920, 57}, {0, 1920, 60}, {0, 480, 77}, {480, 960, 79}, {960, 1440, 81}, {1440, 1920, 72}}, "F"},
};
PALIMORA_NAMED_CASES(ChordRecognition, HeardChords, heardChords);

TEST(ChordRecognition, SilentSegmentsTakeTheChordAround)
{
    const std::vector<Chord> chords =
        recogniseChords(notesOf({{1920, 3840, 43}, {1920, 3840, 59}, {1920, 3840, 62}, {5760, 7680, 48},
                                 {5760, 7680, 64}, {5760, 7680, 67}}),
                        4, {0, false});
    std::vector<std::string> symbols;
    for (const Chord& c : chords)
        symbols.push_back(chordSymbol(c).toStdString());
    EXPECT_EQ(symbols, (std::vector<std::string>{"G", "G", "G", "C"}));
}

// ---- the compiled template heard against its own chord text ---------------

struct RootAndTriad
{
    int root;
    ChordQuality triad;
    bool operator==(const RootAndTriad&) const = default;
};

// The root and triad of a symbol as the notation writes it ("Fm6", "G7/F",
// "C@960"): a letter and accidental, then the quality.
RootAndTriad rootAndTriad(const QString& symbol)
{
    static const QString letters = QStringLiteral("C D EF G A B");
    int root = static_cast<int>(letters.indexOf(symbol.at(0)));
    qsizetype at = 1;
    if (symbol.size() > 1 && (symbol.at(1) == QLatin1Char('b') || symbol.at(1) == QLatin1Char('#')))
        root += symbol.at(at++) == QLatin1Char('b') ? -1 : 1;
    const QString rest = symbol.mid(at);
    const ChordQuality triad = rest.startsWith(QStringLiteral("dim"))   ? ChordQuality::diminished
                               : rest.startsWith(QStringLiteral("aug")) ? ChordQuality::augmented
                               : rest.startsWith(QStringLiteral("maj")) ? ChordQuality::major
                               : rest.startsWith(QLatin1Char('m'))      ? ChordQuality::minor
                                                                        : ChordQuality::major;
    return {(root + 12) % 12, triad};
}

// Per segment of a notation resource, the chords that sound longest in it.
std::vector<std::vector<RootAndTriad>> notatedChords(const QString& path)
{
    QFile notation(path);
    EXPECT_TRUE(notation.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<std::vector<RootAndTriad>> segments;
    for (const QByteArray& line : notation.readAll().split('\n'))
    {
        const QStringList fields = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 5 || fields[0] != QStringLiteral("segment"))
            continue;
        std::vector<std::pair<int, RootAndTriad>> starts;
        for (qsizetype f = 4; f < fields.size(); ++f)
        {
            const QStringList parts = fields[f].split(QLatin1Char('@'));
            starts.emplace_back(parts.size() > 1 ? parts[1].toInt() : 0, rootAndTriad(parts[0]));
        }
        std::vector<std::pair<int, RootAndTriad>> lengths;
        for (std::size_t c = 0; c < starts.size(); ++c)
            lengths.emplace_back((c + 1 < starts.size() ? starts[c + 1].first : 1920) - starts[c].first,
                                 starts[c].second);
        const int longest = std::ranges::max(lengths, {}, &std::pair<int, RootAndTriad>::first).first;
        segments.emplace_back();
        for (const auto& [length, chord] : lengths)
            if (length == longest)
                segments.back().push_back(chord);
    }
    return segments;
}

// Each compiled performance, today's template and every style's, given as a
// file and heard in order: the chord the recogniser names in a segment (moved
// back from C, or A minor, to the performance's own key) is one its notation
// writes for the longest time there, in nine segments of ten.
class CompiledPerformances : public testing::TestWithParam<Style>
{
};

TEST_P(CompiledPerformances, AreHeardWithTheirOwnChordTextInNineSegmentsOfTen)
{
    const Style& style = GetParam();
    QFile resource(QString::fromLatin1(style.performancePath));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const LearnedTemplate learned = learnFromFiles({{std::string(style.name), resource.readAll()}});
    ASSERT_EQ(learned.error, "");
    const std::vector<std::vector<RootAndTriad>> truth = notatedChords(QString::fromLatin1(style.notationPath));
    // Every segment has notes: a token each, and one for the rest after the last.
    ASSERT_EQ(learned.chordTokens.size(), static_cast<qsizetype>(truth.size()) + 1);
    const int back = 12 - shiftToC(learned.keys.front(), learned.keys.front().minor);
    int agreeing = 0;
    for (std::size_t s = 0; s < truth.size(); ++s)
    {
        RootAndTriad heard = rootAndTriad(learned.chordTokens.at(static_cast<qsizetype>(s)));
        heard.root = (heard.root + back) % 12;
        if (std::ranges::find(truth[s], heard) != truth[s].end())
            ++agreeing;
    }
    std::cout << style.name << ": " << agreeing << " of " << truth.size()
              << " segments heard with their chord text's root and quality ("
              << (1000 * agreeing / static_cast<int>(truth.size())) / 10.0 << "%)\n";
    EXPECT_GE(agreeing * 10, static_cast<int>(truth.size()) * 9);
}

INSTANTIATE_TEST_SUITE_P(ChordRecognition, CompiledPerformances, testing::ValuesIn(styles().begin(), styles().end()),
                         [](const testing::TestParamInfo<Style>& param) { return std::string(param.param.name); });

// ---- the learned template ---------------------------------------------------

LearnedTemplate learnedFrom(const std::vector<Track>& tracks, int division = 960, int format = 1)
{
    return learnFromFiles({asFile("mine.mid", withDivision(midiFileBytes(tracks, format), division))});
}

std::vector<std::string> tokensOf(const LearnedTemplate& learned)
{
    std::vector<std::string> tokens;
    for (const QString& t : learned.chordTokens)
        tokens.push_back(t.toStdString());
    return tokens;
}

std::vector<double> noteStartTimes(const LearnedTemplate& learned)
{
    std::vector<double> times;
    for (const auto* e : learned.performance)
        if (e->message.isNoteOn())
            times.push_back(e->message.getTimeStamp());
    return times;
}

std::vector<std::pair<double, int>> pedalEvents(const LearnedTemplate& learned)
{
    std::vector<std::pair<double, int>> events;
    for (const auto* e : learned.performance)
        if (e->message.isController() && e->message.getControllerNumber() == 64)
            events.emplace_back(e->message.getTimeStamp(), e->message.getControllerValue());
    return events;
}

TEST(LearnedTemplate, MovesAPieceToCAndLabelsEverySegment)
{
    const LearnedTemplate learned = learnedFrom({chordTrack(cadence(2), 480)}, 240);
    ASSERT_EQ(learned.error, "");
    ASSERT_EQ(learned.keys.size(), 1u);
    EXPECT_EQ(learned.keys[0].tonic, 2);
    // After the last segment, a rest of its own, silent, before the walk
    // goes on from the first.
    EXPECT_EQ(tokensOf(learned), (std::vector<std::string>{"C", "F", "G", "C", "C", "F", "G", "C", "C:2"}));
    // Scaled from 240 to 960 ticks to the quarter, and down a tone.
    EXPECT_EQ(noteStartTimes(learned)[4], 960.0);
    EXPECT_EQ(learned.performance.getEventPointer(0)->message.getNoteNumber(), 48);
    EXPECT_TRUE(learned.warnings.empty());
}

// A rest inside the file is kept as one silent segment, with a token of its
// own that has no Patterns, and the walk goes on across it as the file did;
// the rest of the silence, and silence before the first notes, is left out.
TEST(LearnedTemplate, LeavesOutSegmentsWithoutNotesButARestsFirst)
{
    auto chords = cadence();
    chords.insert(chords.begin() + 2, 2, std::vector<int>{}); // a bar's rest after two segments
    chords.insert(chords.begin(), std::vector<int>{});        // and a silent first segment
    Track track = chordTrack(chords);
    track.push_back(pedal(3 * 1920 + 500, 1, 127)); // pressed in the rest: from the segment after it
    track.push_back(pedal(6 * 1920 + 100, 1, 0));
    std::ranges::stable_sort(track, {}, &TrackEvent::tick);
    const LearnedTemplate learned = learnedFrom({track});
    ASSERT_EQ(learned.error, "");
    ASSERT_EQ(learned.chordTokens.size(), 10); // eight with notes, the rest, and the rest after the end
    const std::vector<double> starts = noteStartTimes(learned);
    EXPECT_EQ(starts.front(), 0.0);
    EXPECT_EQ(starts.back(), 8 * 1920.0 + 960);
    EXPECT_EQ(starts[10], 3 * 1920.0); // the G after the rest
    const auto pedalling = pedalEvents(learned);
    EXPECT_NE(std::ranges::find(pedalling, std::pair<double, int>{3 * 1920.0, 127}), pedalling.end());

    const Template model = templateOfLearned(learned);
    const QString rest = learned.chordTokens.at(2);
    EXPECT_TRUE(model.patterns.value(rest).isEmpty());
    EXPECT_NE(rest, learned.chordTokens.at(1));
    EXPECT_TRUE(model.successors.value(learned.chordTokens.at(1)).contains(rest));
    EXPECT_TRUE(model.successors.value(rest).contains(learned.chordTokens.at(3)));
    EXPECT_TRUE(model.patterns.value(learned.chordTokens.at(9)).isEmpty());
}

TEST(LearnedTemplate, LearnsFilesOneAfterTheOther)
{
    const Bytes first = midiFileBytes({chordTrack(cadence(0))});
    const Bytes second = midiFileBytes({chordTrack(cadence(7))}, 0);
    const LearnedTemplate learned = learnFromFiles({asFile("a.mid", first), asFile("b.mid", second)});
    ASSERT_EQ(learned.error, "");
    EXPECT_EQ(learned.chordTokens.size(), 18); // each file with the rest after it
    EXPECT_EQ(learned.chordTokens.mid(0, 9), learned.chordTokens.mid(9, 9)); // both moved to C
    EXPECT_EQ(noteStartTimes(learned)[40], 9 * 1920.0); // five note starts a segment
    EXPECT_EQ(learned.keys[1].tonic, 7);
}

TEST(LearnedTemplate, KeepsTheTempoHeldLongest)
{
    const Track track = chordTrack(cadence(), 1920,
                                   {{0, {0xFF, 0x51, 3, 0x09, 0x27, 0xC0}}, {1920, {0xFF, 0x51, 3, 0x06, 0x1A, 0x80}}});
    EXPECT_EQ(learnedFrom({track}).tempo, 400000);
}

TEST(LearnedTemplate, BecomesATemplateThatBeginsAgainAfterItsEnd)
{
    const Track track = chordTrack({{48, 64, 67}, {45, 60, 64}, {41, 60, 65}, {43, 59, 62}, {48, 64, 67}}, 1920,
                                   {{0, {0xFF, 0x51, 3, 0x06, 0x1A, 0x80}}});
    const LearnedTemplate learned = learnedFrom({track});
    ASSERT_EQ(learned.error, "");
    const Template model = templateOfLearned(learned);
    EXPECT_EQ(model.tokens, learned.chordTokens + learned.chordTokens.mid(0, 2));
    ASSERT_EQ(model.closing.size(), 4u);
    EXPECT_EQ(model.closing.front().token, learned.chordTokens.at(1));
    EXPECT_EQ(model.closing.back().token, learned.chordTokens.at(4));
    // The last chord goes on, after a rest, to the first, as the piece played
    // again would.
    EXPECT_TRUE(model.successors.value(learned.chordTokens.at(4)).contains(learned.chordTokens.at(5)));
    EXPECT_TRUE(model.successors.value(learned.chordTokens.at(5)).contains(learned.chordTokens.at(0)));
    EXPECT_TRUE(model.patterns.value(learned.chordTokens.at(5)).isEmpty());
    // 400000 microseconds a quarter: the built-in spread around it.
    EXPECT_EQ(model.tempos.fastest, 400000 * 450 / 550);
    EXPECT_EQ(model.tempos.slowest, 400000 * 650 / 550);
    EXPECT_FALSE(model.minor);
}

// Pieces are transposed from the file's own register, from a major third down
// to a fifth up, wherever the move to C took it; its notes held over a join
// keep their length and may ring through the next segment when played. The
// built-in template keeps its notes within their segments.
TEST(LearnedTemplate, BecomesATemplatePlayedAroundTheFilesOwnRegister)
{
    const struct
    {
        int key; // semitones above C
        int lowestTransposition;
    } cases[] = {{0, -4}, {2, -2}, {5, 1}, {6, -10}, {7, -9}, {-1, -5}};
    for (const auto& c : cases)
    {
        Track track = chordTrack(cadence(c.key));
        track.push_back(noteOn(1440, 1, 79 + c.key, 70));
        track.push_back(noteOff(2400, 1, 79 + c.key));
        std::ranges::stable_sort(track, {}, &TrackEvent::tick);
        const LearnedTemplate learned = learnedFrom({track});
        ASSERT_EQ(learned.error, "") << c.key;
        const Template model = templateOfLearned(learned);
        EXPECT_EQ(model.lowestTransposition, c.lowestTransposition) << c.key;
        EXPECT_EQ(model.soundsUntil, 2 * 1920 - 1) << c.key;
        EXPECT_TRUE(model.startsInOrder) << c.key;
        const QList<Pattern> patterns = model.patterns.value(learned.chordTokens.at(0));
        ASSERT_FALSE(patterns.isEmpty()) << c.key;
        const Pattern& first = patterns.at(0);
        const auto held = std::ranges::find(first, 1440.0, &PatternNote::offset);
        ASSERT_NE(held, first.end()) << c.key;
        EXPECT_EQ(held->length, 960.0) << c.key;
    }
    const std::optional<Template> builtIn = learnStyle(defaultStyle());
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->lowestTransposition, -4);
    EXPECT_EQ(builtIn->soundsUntil, 1919);
    EXPECT_FALSE(builtIn->startsInOrder);
}


TEST(LearnedTemplate, TellsApartSegmentsOfOneChordThatPedalDifferently)
{
    // The first C of each round pressed and lifted under its chord, the last
    // played dry: the dry one must not stand for the other in a walk, nor
    // the other for it.
    const Track track = chordTrack(cadence(), 1920, {pedal(100, 1, 127), pedal(1800, 1, 0),
                                                     pedal(4 * 1920 + 100, 1, 127), pedal(4 * 1920 + 1800, 1, 0)});
    const LearnedTemplate learned = learnedFrom({track});
    ASSERT_EQ(learned.error, "");
    EXPECT_EQ(tokensOf(learned), (std::vector<std::string>{"C", "F", "G", "C:2", "C", "F", "G", "C:2", "C:3"}));
}

TEST(LearnedTemplate, LiftsThePedalWhereASegmentBeginsWithItUp)
{
    // Pressed 100 ticks into the first segment, lifted in the second, pressed
    // again at once in the fourth and lifted in the sixth: every segment that
    // begins with the pedal up and is not pressed at once lifts it at its
    // start, so that a walk never rings the segment before into it.
    const Track pedalled = chordTrack(cadence(), 1920, {pedal(100, 1, 127), pedal(2420, 1, 0), pedal(5770, 1, 127),
                                                        pedal(9610, 1, 0)});
    EXPECT_EQ(pedalEvents(learnedFrom({pedalled})),
              (std::vector<std::pair<double, int>>{{0, 0}, {100, 127}, {2420, 0}, {3840, 0}, {5770, 127}, {9610, 0},
                                                   {11520, 0}, {13440, 0}}));
    // A file that never pedals is learned without pedal events.
    EXPECT_EQ(pedalEvents(learnedFrom({chordTrack(cadence())})), (std::vector<std::pair<double, int>>{}));
}

TEST(LearnedTemplate, WarnsOfNotesOffTheBeatGrid)
{
    Track played;
    for (int n = 0; n < 32; ++n)
    {
        const int tick = n * 480 + (n % 4 == 0 ? 0 : 100); // three notes in four off the grid
        const int pitch = cadence()[static_cast<std::size_t>(n / 4)][static_cast<std::size_t>(n % 4)];
        played.push_back(noteOn(tick, 1, pitch, 60));
        played.push_back(noteOff(tick + 300, 1, pitch));
    }
    const LearnedTemplate learned = learnedFrom({played});
    ASSERT_EQ(learned.error, "");
    ASSERT_EQ(learned.warnings.size(), 1u);
    EXPECT_EQ(learned.warnings[0], "palimora: warning: mine.mid: 75% of its notes start off its beat grid; it is "
                                   "learned as it stands, though its segments may not fall on its beats");
}

struct Refused : testsupport::Named
{
    Bytes bytes;
    const char* error;
};

Bytes inMeter(int numerator, int denominatorPower)
{
    return midiFileBytes({chordTrack(cadence(), 1920, {meter(0, numerator, denominatorPower)})});
}

const Refused refused[] = {
    {"NotMidi", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, "Error: cannot learn mine.mid: it is not a MIDI file!"},
    {"Truncated", firstBytes(midiFileBytes({chordTrack(cadence())}), 40),
     "Error: cannot learn mine.mid: it is truncated!"},
    {"NoNotes", midiFileBytes({{meter(0, 4, 2), pedal(0, 1, 127)}}), "Error: cannot learn mine.mid: it holds no notes!"},
    {"DrumsOnly", midiFileBytes({{noteOn(0, 10, 36, 90), noteOff(100, 10, 36)}}),
     "Error: cannot learn mine.mid: it holds no notes!"},
    {"TooFewSegments", midiFileBytes({chordTrack({{48, 64, 67}, {43, 62, 67}, {48, 64, 67}})}),
     "Error: cannot learn mine.mid: it has 3 two-beat segments with notes, and at least 4 are needed!"},
    {"OneChordOnly", midiFileBytes({chordTrack(std::vector<std::vector<int>>(6, {48, 64, 67}))}),
     "Error: cannot learn mine.mid: its chords never change, and a walk needs successions between at least 2 "
     "different chords!"},
    {"ThreeFour", inMeter(3, 2),
     "Error: cannot learn mine.mid: it is in 3/4, and only meters whose bars hold whole two-beat segments (2/4, "
     "4/4, 2/2, 6/4) are learned!"},
    {"SixEight", inMeter(6, 3),
     "Error: cannot learn mine.mid: it is in 6/8, and only meters whose bars hold whole two-beat segments (2/4, "
     "4/4, 2/2, 6/4) are learned!"},
    {"TwelveEight", inMeter(12, 3),
     "Error: cannot learn mine.mid: it is in 12/8, and only meters whose bars hold whole two-beat segments (2/4, "
     "4/4, 2/2, 6/4) are learned!"},
    {"ThreeFourLater", midiFileBytes({chordTrack(cadence(), 1920, {meter(0, 4, 2), meter(7680, 3, 2)})}),
     "Error: cannot learn mine.mid: it is in 3/4, and only meters whose bars hold whole two-beat segments (2/4, "
     "4/4, 2/2, 6/4) are learned!"},
    {"MeterOffTheSegments", midiFileBytes({chordTrack(cadence(), 1920, {meter(0, 4, 2), meter(960, 2, 2)})}),
     "Error: cannot learn mine.mid: it changes to 2/4 in the middle of a two-beat segment!"},
};

class RefusedFiles : public ::testing::TestWithParam<Refused>
{
};

TEST_P(RefusedFiles, AreNamedWithTheirReason)
{
    const LearnedTemplate learned = learnFromFiles({asFile("ok.mid", midiFileBytes({chordTrack(cadence())})),
                                                    asFile("mine.mid", GetParam().bytes)});
    EXPECT_EQ(learned.error, GetParam().error);
    EXPECT_TRUE(learned.chordTokens.isEmpty());
    EXPECT_EQ(learned.performance.getNumEvents(), 0);
}
PALIMORA_NAMED_CASES(LearnedTemplate, RefusedFiles, refused);

TEST(LearnedTemplate, LearnsMetersWhoseBarsHoldWholeSegments)
{
    for (const auto& [numerator, power] : {std::pair{2, 2}, {4, 2}, {2, 1}, {6, 2}, {3, 1}, {4, 3}})
    {
        const LearnedTemplate learned = learnFromFiles({asFile("m.mid", inMeter(numerator, power))});
        EXPECT_EQ(learned.error, "") << numerator << "/" << (1 << power);
    }
}

TEST(LearnedTemplate, RefusesAFileOverTheLimitBeforeReadingIt)
{
    const QString path = QDir::temp().filePath(QStringLiteral("palimora-learned-limit.mid"));
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(maxLearnedFileBytes + 1));
    big.close();
    std::string error;
    readLearnedFile(path.toStdString(), error);
    EXPECT_EQ(error, "Error: cannot learn " + path.toStdString() +
                         ": it is larger than the 4 MiB a learned file may have!");
    QFile::remove(path);
    readLearnedFile("/nonexistent/palimora.mid", error);
    EXPECT_EQ(error.rfind("Error: cannot learn /nonexistent/palimora.mid: it cannot be read (", 0), 0u) << error;
}

// Mutations of a learnable file: each is learned or refused with a reason,
// never read outside its bytes (the sanitizer build watches), and in
// bounded time.
TEST(LearnedTemplate, SurvivesMutatedFiles)
{
    const Bytes valid = withDivision(midiFileBytes({chordTrack(cadence(), 1920, {meter(0, 4, 2), pedal(0, 1, 127)})}), 480);
    std::uint32_t state = 2024;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    int learned = 0;
    int refusedCount = 0;
    for (int round = 0; round < 3000; ++round)
    {
        Bytes bytes = valid;
        for (int c = 1 + static_cast<int>(next() % 3); c > 0 && !bytes.empty(); --c)
        {
            const std::size_t at = next() % bytes.size();
            if (next() % 4 == 0)
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(next() >> 24));
            else
                bytes[at] = static_cast<std::uint8_t>(next() >> 24);
        }
        const LearnedTemplate result = learnFromFiles({asFile("fuzz.mid", bytes)});
        if (result.error.empty())
        {
            ++learned;
            EXPECT_GE(result.chordTokens.size(), minLearnedSegments);
            EXPECT_EQ(templateOfLearned(result).closing.size(), std::size_t{closingSegments});
        }
        else
        {
            ++refusedCount;
            EXPECT_EQ(result.error.rfind("Error: cannot learn fuzz.mid: ", 0), 0u);
        }
    }
    EXPECT_GT(learned, 100);
    EXPECT_GT(refusedCount, 100);
}
}
