#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "ChordWalk.h"
#include "CompositionTestSupport.h"
#include "EmbeddedResources.h"
#include "Ending.h"
#include "NamedCases.h"
#include "PatternLibrary.h"
#include "PhraseCloses.h"
#include "RandomSource.h"
#include "HarmonicSteering.h"
#include "SongForm.h"
#include "SuccessorTable.h"

namespace
{
using namespace stagetest;

// ---- The plan ----------------------------------------------------------------

struct PlanCase : testsupport::Named
{
    const char* letters;
    int bars;
    int phraseBars;
    std::string sections;   // a letter per section, '-' for the introduction
    std::string replays;    // per section: 'r' replays an earlier one, 'w' is walked
    int introductionBars;
};

class PlanCases : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P(PlanCases, PhrasesCoverThePieceAndReplayTheirLetter)
{
    const PlanCase& c = GetParam();
    const FormPlan plan = planForm(c.letters, c.bars);
    EXPECT_EQ(plan.phraseBars, c.phraseBars);
    std::string sections, replays;
    int segment = 0;
    for (std::size_t s = 0; s < plan.sections.size(); ++s)
    {
        const FormSection& section = plan.sections[s];
        sections += section.letter == '\0' ? '-' : section.letter;
        replays += section.firstHearing == static_cast<int>(s) ? 'w' : 'r';
        EXPECT_EQ(section.firstSegment, segment) << s;
        segment += section.segments;
        if (section.letter != '\0')
        {
            EXPECT_EQ(section.segments, 2 * c.phraseBars) << s;
        }
        const FormSection& first = plan.sections[section.firstHearing];
        EXPECT_EQ(first.letter, section.letter) << s;
        EXPECT_LE(section.firstHearing, static_cast<int>(s));
    }
    EXPECT_EQ(segment, 2 * std::max(c.bars, 0)); // every bar, and no more
    EXPECT_EQ(sections, c.sections);
    EXPECT_EQ(replays, c.replays);
    EXPECT_EQ(plan.sections.empty() || plan.sections.front().letter != '\0' ? 0 : plan.sections.front().segments / 2,
              c.introductionBars);
}

const PlanCase planCases[] = {
    {"AabaOnce", "AABA", 32, 8, "AABA", "wrwr", 0},
    {"ShortPhrasesWhenTheFormDoesNotFitInLongOnes", "AABA", 31, 4, "-AABAAAB", "wwrwrrrw", 3},
    // 100 bars: a 4-bar introduction, then three rounds; the theme stays,
    // the bridge is walked anew in each round.
    {"RoundsRenewAllButTheTheme", "AABA", 100, 8, "-AABAAABAAABA", "wwrwrrrwrrrwr", 4},
    {"OtherLettersReplayWithinTheirRound", "ABAB", 64, 8, "ABABABAB", "wwrrrwrr", 0},
    // A form longer than the piece plays what fits (and the run warns).
    {"FewerPhrasesThanLetters", "ABCD", 12, 4, "ABC", "www", 0},
    {"FormLongerThanThePiece", "ABCDEFGHIJ", 15, 4, "-ABC", "wwww", 3},
    {"APieceShorterThanAPhraseIsOne", "AABA", 3, 3, "A", "w", 0},
    {"AOneLetterForm", "A", 20, 8, "-AA", "wwr", 4},
    {"TheThemeNeedNotBeA", "BAB", 24, 8, "BAB", "wwr", 0},
    {"NoBars", "AABA", 0, 0, "", "", 0},
    {"NegativeBars", "AABA", -5, 0, "", "", 0},
};

PALIMORA_NAMED_CASES(SongForm, PlanCases, planCases);

// A form the piece does not hold whole, or one that stops inside the form
// on another letter than the theme, is told, naming what is played.
TEST(SongFormPlan, AFormThatDoesNotFitIsTold)
{
    const struct
    {
        const char* letters;
        int bars;
        const char* warning; // empty: none
    } cases[] = {
        {"AABA", 32, ""},
        {"AABA", 40, ""}, // a round cut short on the theme
        {"AABA", 0, ""},
        {"AABA", 31, "palimora: warning: --form AABA over 31 bars plays AABAAAB in phrases of 4 bars after 3 bars "
                     "of introduction, ending inside the form on B"},
        {"ABCDEFGHIJ", 15, "palimora: warning: --form ABCDEFGHIJ over 15 bars plays ABC in phrases of 4 bars after 3 "
                           "bars of introduction; the whole form needs at least 40 bars"},
        {"AABA", 12, "palimora: warning: --form AABA over 12 bars plays AAB in phrases of 4 bars; the whole form "
                     "needs at least 16 bars"},
        {"ABCDEFGHIJ", 32, "palimora: warning: --form ABCDEFGHIJ over 32 bars plays ABCDEFGH in phrases of 4 bars; "
                           "the whole form needs at least 40 bars"},
        {"AABA", 3, "palimora: warning: --form AABA over 3 bars plays A in phrases of 3 bars; the whole form needs "
                    "at least 16 bars"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formWarning(c.letters, c.bars), c.warning) << c.letters << " " << c.bars;
}

// A phrase closes openly when the next answers it: the first of two phrases
// of one letter. One before another letter, a round's last and the piece's
// last close fully.
TEST(SongFormPlan, AnsweredPhrasesCloseOpenly)
{
    const struct
    {
        const char* letters;
        int bars;
        const char* closes; // per section: 'o' open, 'c' full, '-' the introduction
    } cases[] = {
        {"AABA", 32, "occc"},
        {"AABA", 64, "occcoccc"},
        {"AABA", 36, "-occc"},
        {"ABAC", 64, "cccccccc"},
        {"AABACA", 48, "occccc"},
        {"AABA", 24, "occcoc"}, // the piece's last phrase closes, wherever the form stands
        {"ABBA", 32, "cocc"},
        {"A", 16, "cc"},
        {"AB", 6, "-c"},
    };
    for (const auto& c : cases)
    {
        const FormPlan plan = planForm(c.letters, c.bars);
        std::string closes;
        for (const FormSection& section : plan.sections)
            closes += section.letter == '\0' ? '-' : section.opens ? 'o' : 'c';
        EXPECT_EQ(closes, c.closes) << c.letters << " " << c.bars;
    }
}

// Each round of the form rises and falls: the loudest section is inside the
// round, and replays come back at another level than their first hearing.
TEST(SongFormPlan, EachRoundSwellsAndReplaysChangeLevelAsAWhole)
{
    const FormPlan plan = planForm("AABA", 32);
    ASSERT_EQ(plan.sections.size(), 4u);
    std::vector<int> shifts;
    for (const FormSection& section : plan.sections)
        shifts.push_back(section.velocityShift);
    EXPECT_LT(shifts.front(), shifts[2]);
    EXPECT_LT(shifts.back(), shifts[2]);
    EXPECT_NE(shifts[1], shifts[0]);
    EXPECT_NE(shifts[3], shifts[0]);
    EXPECT_LE(*std::max_element(shifts.begin(), shifts.end()) - *std::min_element(shifts.begin(), shifts.end()),
              static_cast<int>(roundDepth));
}

// ---- Walking a form with the embedded template -------------------------------

class FormOnTemplate : public EmbeddedTemplateTables
{
protected:
    void SetUp() override
    {
        EmbeddedTemplateTables::SetUp();
        for (const TemplateSegment& segment : templateSegments(model))
            templateOrder.push_back(segment.token);
    }

    struct Walked
    {
        std::vector<QString> tokens;               // per segment
        std::vector<std::pair<int, char>> phrases; // first segment, letter
        juce::MidiMessageSequence sequence;
    };

    Walked walk(std::uint32_t seed, int bars, const char* form, bool opening, bool ending)
    {
        random.seed(seed);
        Walked walked;
        WalkOptions options;
        options.transposition = random.draw(12) - 4;
        options.opening = opening;
        options.ending = ending;
        options.form = form;
        const WalkReport report = walkChords(model, random, bars, walked.sequence, options);
        for (const PlayedSegment& played : report.segments)
            walked.tokens.push_back(report.tokenOf(played));
        for (const Phrase& phrase : report.phrases)
            if (phrase.letter != '\0')
                walked.phrases.emplace_back(phrase.firstSegment, phrase.letter);
        return walked;
    }

    // A join the succession table allows, or one the template plays.
    bool allowed(const QString& from, const QString& to) const
    {
        if (model.successors.value(from).contains(to))
            return true;
        for (std::size_t i = 0; i + 1 < templateOrder.size(); ++i)
            if (templateOrder[i] == from && templateOrder[i + 1] == to)
                return true;
        return false;
    }

    std::vector<QString> templateOrder;
};

struct FormRun
{
    const char* form;
    int bars;
    bool opening;
    bool ending;
};

const FormRun runs[] = {{"AABA", 12, true, true},  {"AABA", 8, false, true},
                    {"AABA", 32, true, true},  {"AABA", 100, true, true}, {"AABA", 100, false, false},
                    {"ABAC", 37, false, true}, {"AABACA", 50, true, false}, {"AB", 13, true, true},
                    {"A", 10, false, true},    {"AABA", 6, true, true},  {"AABA", 7, false, true}};

TEST_F(FormOnTemplate, EveryJoinIsOneAWalkOrTheTemplateMakes)
{
    for (const FormRun& run : runs)
        for (std::uint32_t seed = 1; seed <= 20; ++seed)
        {
            SCOPED_TRACE(testing::Message() << run.form << " " << run.bars << " seed " << seed);
            const Walked walked = walk(seed, run.bars, run.form, run.opening, run.ending);
            ASSERT_EQ(walked.tokens.size(), static_cast<std::size_t>(2 * run.bars));
            for (std::size_t k = 0; k + 1 < walked.tokens.size(); ++k)
                EXPECT_TRUE(allowed(walked.tokens[k], walked.tokens[k + 1]))
                    << "segment " << k << ": " << walked.tokens[k].toStdString() << " -> "
                    << walked.tokens[k + 1].toStdString();
            if (run.opening)
            {
                EXPECT_EQ(walked.tokens.front(), model.tokens.front());
            }
        }
}

// A phrase that is answered closes openly, on the closing's first bar (its
// dominants), unless the walk could not reach that close or the next phrase
// could not follow it (then it closes fully, rarely); any other ends on the
// template's whole closing, the piece with --ending too. A replayed phrase plays its first hearing's chords up to its
// close, and the same close as well when it closes the same way.
TEST_F(FormOnTemplate, PhrasesCloseByTheirPlaceAndReplaysRepeatTheirChords)
{
    constexpr int dominants = 2; // the closing's first bar
    std::vector<QString> closing;
    for (const TemplateSegment& segment : lastTemplateSegments(model, closingSegments))
        closing.push_back(segment.token);
    int opened = 0;
    int answered = 0;
    for (const FormRun& run : runs)
        for (std::uint32_t seed = 1; seed <= 10; ++seed)
        {
            SCOPED_TRACE(testing::Message() << run.form << " " << run.bars << " seed " << seed);
            const Walked walked = walk(seed, run.bars, run.form, run.opening, run.ending);
            const FormPlan plan = planForm(run.form, run.bars);
            std::vector<std::pair<int, char>> phrases;
            for (const FormSection& section : plan.sections)
                if (section.letter != '\0')
                    phrases.emplace_back(section.firstSegment, section.letter);
            EXPECT_EQ(walked.phrases, phrases);
            for (std::size_t s = 0; s < plan.sections.size(); ++s)
            {
                SCOPED_TRACE(testing::Message() << "section " << s);
                const FormSection& section = plan.sections[s];
                const auto begin = walked.tokens.begin() + section.firstSegment;
                const auto end = begin + section.segments;
                if (section.letter != '\0' && section.segments >= 2 * closingSegments)
                {
                    const bool full = std::equal(closing.begin(), closing.end(), end - closingSegments);
                    const bool open = std::equal(closing.begin(), closing.begin() + dominants, end - dominants);
                    EXPECT_NE(open, full);
                    EXPECT_TRUE(section.opens || full);
                    opened += open;
                    answered += section.opens;
                }
                // The piece's close plays the closing over its last segments.
                const bool closes = run.ending && s + 1 == plan.sections.size();
                const FormSection& heard = plan.sections[section.firstHearing];
                const auto first = walked.tokens.begin() + heard.firstSegment;
                const bool sameClose = !closes && std::equal(begin, end, first);
                const int before =
                    section.letter == '\0' || sameClose ? section.segments
                                                        : section.segments - std::min(closingSegments, section.segments);
                EXPECT_TRUE(std::equal(begin, begin + before, first));
            }
        }
    EXPECT_GT(opened, 9 * answered / 10);
}

struct Note
{
    int start;
    int end;
    int pitch;
    bool operator<(const Note& other) const
    {
        return std::tie(start, pitch, end) < std::tie(other.start, other.pitch, other.end);
    }
    bool operator==(const Note&) const = default;
};

// Notes starting in [from, to), moved to start from 0, with their velocity.
std::vector<std::pair<Note, int>> notesIn(const juce::MidiMessageSequence& linked, int from, int to)
{
    std::vector<std::pair<Note, int>> notes;
    for (const auto* event : linked)
        if (event->message.isNoteOn() && event->noteOffObject != nullptr)
        {
            const int start = static_cast<int>(event->message.getTimeStamp());
            if (start >= from && start < to)
                notes.push_back({{start - from, static_cast<int>(event->noteOffObject->message.getTimeStamp()) - from,
                                  event->message.getNoteNumber()},
                                 event->message.getVelocity()});
        }
    std::sort(notes.begin(), notes.end());
    return notes;
}

// A replay plays its first hearing's notes at the same times; its velocities
// differ from them by one amount for the whole phrase (but where 1 or 127
// stops them).
TEST_F(FormOnTemplate, AReplayIsItsFirstHearingLouderOrSofterAsAWhole)
{
    for (const FormRun& run : runs)
        for (std::uint32_t seed = 1; seed <= 10; ++seed)
        {
            SCOPED_TRACE(testing::Message() << run.form << " " << run.bars << " seed " << seed);
            Walked walked = walk(seed, run.bars, run.form, run.opening, run.ending);
            walked.sequence.updateMatchedPairs();
            const FormPlan plan = planForm(run.form, run.bars);
            for (std::size_t s = 0; s < plan.sections.size(); ++s)
            {
                const FormSection& section = plan.sections[s];
                if (section.firstHearing == static_cast<int>(s))
                    continue;
                // The piece's close plays the closing anew over its last two
                // bars, and a phrase closing otherwise than its first hearing
                // plays its own close.
                const bool closes = run.ending && s + 1 == plan.sections.size();
                const FormSection& heard = plan.sections[section.firstHearing];
                const bool sameClose =
                    !closes && std::equal(walked.tokens.begin() + section.firstSegment,
                                          walked.tokens.begin() + section.firstSegment + section.segments,
                                          walked.tokens.begin() + heard.firstSegment);
                const int length =
                    (section.segments - (sameClose ? 0 : std::min(closingSegments, section.segments))) * segmentTicks;
                const int from = section.firstSegment * segmentTicks;
                const int firstFrom = plan.sections[section.firstHearing].firstSegment * segmentTicks;
                const auto replay = notesIn(walked.sequence, from, from + length);
                const auto first = notesIn(walked.sequence, firstFrom, firstFrom + length);
                ASSERT_EQ(replay.size(), first.size());
                if (length == 0)
                    continue; // all of it the piece's close
                ASSERT_FALSE(replay.empty());
                std::set<int> changes;
                for (std::size_t n = 0; n < replay.size(); ++n)
                {
                    EXPECT_EQ(replay[n].first, first[n].first);
                    if (replay[n].second > 1 && replay[n].second < 127 && first[n].second > 1 && first[n].second < 127)
                        changes.insert(replay[n].second - first[n].second);
                }
                EXPECT_EQ(changes.size(), 1u);
                EXPECT_EQ(*changes.begin(), section.velocityShift - plan.sections[section.firstHearing].velocityShift);
            }
        }
}

// The report tells each section as a phrase, the introduction too, with the
// mean velocity its notes were played at.
TEST_F(FormOnTemplate, EachPhraseIsReportedWithItsLoudness)
{
    for (const FormRun& run : runs)
    {
        SCOPED_TRACE(testing::Message() << run.form << " " << run.bars);
        random.seed(3);
        WalkOptions options;
        options.form = run.form;
        options.ending = run.ending;
        juce::MidiMessageSequence sequence;
        const WalkReport report = walkChords(model, random, run.bars, sequence, options);
        const FormPlan plan = planForm(run.form, run.bars);
        ASSERT_EQ(report.phrases.size(), plan.sections.size());
        for (std::size_t s = 0; s < plan.sections.size(); ++s)
        {
            const Phrase& phrase = report.phrases[s];
            EXPECT_EQ(phrase.firstSegment, plan.sections[s].firstSegment);
            EXPECT_EQ(phrase.segments, plan.sections[s].segments);
            EXPECT_EQ(phrase.letter, plan.sections[s].letter);
            double sum = 0, notes = 0;
            for (const auto* event : sequence)
            {
                const double tick = event->message.getTimeStamp();
                if (event->message.isNoteOn() && tick >= phrase.firstSegment * segmentTicks &&
                    tick < (phrase.firstSegment + phrase.segments) * segmentTicks)
                {
                    sum += event->message.getVelocity();
                    notes += 1;
                }
            }
            ASSERT_GT(notes, 0);
            EXPECT_EQ(phrase.velocity, static_cast<int>(std::lround(sum / notes))) << "section " << s;
        }
    }
}

// ---- No close in the run-up to a cadence --------------------------------------

// X, D (a dominant), S, T (a tonic) and the cadence's G: X goes to D or S,
// D only to T, S to T or G, T to G. Three walked positions before G.
class RunUp : public CompositionTables
{
protected:
    void SetUp() override
    {
        CompositionTables::SetUp();
        model.tokens = QStringList{"X", "D", "S", "T", "G"};
        model.successors[QStringLiteral("X")] = QStringList{"D", "S"};
        model.successors[QStringLiteral("D")] = QStringList{"T"};
        model.successors[QStringLiteral("S")] = QStringList{"T", "G"};
        model.successors[QStringLiteral("T")] = QStringList{"G"};
        model.successors[QStringLiteral("G")] = QStringList{"X"};
    }

    static std::string names(const TokenSet& set)
    {
        std::string out;
        for (std::size_t t = 0; t < set.size(); ++t)
            if (set[t] != 0)
                out += "XDSTG"[t];
        return out;
    }

    // The wanted sets before G after shunning from `first`, as letters.
    std::vector<std::string> shunned(std::size_t first, const CloseTokens& close)
    {
        Chain chain(model, random, 0);
        Steering steering{chain, 5};
        std::vector<TokenSet> wanted = steering.wantedBefore(steering.only(4), 3);
        shunInnerCloses(steering, close, wanted, first);
        std::vector<std::string> out;
        for (const TokenSet& set : wanted)
            out.push_back(names(set));
        return out;
    }
};

TEST_F(RunUp, ADominantLeadingOnlyToATonicIsLeftOut)
{
    const CloseTokens close{{0, 1, 0, 0, 0}, {0, 0, 0, 1, 0}};
    using Sets = std::vector<std::string>;
    // Unshunned, D may come second, and D -> T -> G closes before G.
    EXPECT_EQ(shunned(3, close), (Sets{"XG", "XDS", "ST"}));
    EXPECT_EQ(shunned(0, close), (Sets{"XG", "XS", "ST"}));
    // Only positions from `first` on are narrowed.
    EXPECT_EQ(shunned(1, close), (Sets{"XG", "XS", "ST"}));
    EXPECT_EQ(shunned(2, close), (Sets{"XG", "XDS", "ST"}));
    // A dominant with a successor that is no tonic stays.
    const CloseTokens openD{{0, 1, 0, 0, 0}, {0, 0, 0, 0, 0}};
    EXPECT_EQ(shunned(0, openD), (Sets{"XG", "XDS", "ST"}));
}

TEST_F(RunUp, APositionLeftWithoutTokensKeepsItsOwn)
{
    // Every token second is a dominant into tonics only: the second position
    // keeps all three.
    const CloseTokens close{{1, 1, 1, 0, 0}, {0, 0, 1, 1, 0}};
    EXPECT_EQ(shunned(0, close), (std::vector<std::string>{"XG", "XDS", "ST"}));
}

// A close inside the piece plays its dominant over another bass than the
// closing's own, in the closing's register as far as the tune can step there.
TEST(InvertedDominant, AnotherBassNearTheClosingsRegisterWithinAFifthOfTheTune)
{
    // A chord over `bass` with its top struck first at `top` and a last one.
    auto chord = [](int bass, int top) {
        return Pattern{{0, bass, 60, 960}, {0, top, 70, 480}, {960, top - 2, 70, 480}};
    };
    // G root position (own, top D5), over B (top G5), over D (top B4), over F (top F4).
    const QList<Pattern> patterns{chord(43, 74), chord(47, 79), chord(50, 71), chord(53, 65)};
    constexpr int rootG = 7;
    EXPECT_EQ(bassClassOf(patterns[1]), 11);
    EXPECT_EQ(firstTopOf(patterns[1]), 79);
    EXPECT_EQ(lastTopOf(patterns[1]), 77);
    const struct
    {
        int fromKey;
        int chosen;
    } cases[] = {
        {-1, 2},  // no tune before it: nearest D5 among the inverted ones
        {74, 2},  // B4 and G5 lie within a fifth of D5; B4 is nearer the close's D5
        {80, 1},  // only G5 lies within a fifth of G#5
        {50, 3},  // none within a fifth of D3: the nearest to it
        {66, 2},  // F4 and B4 within a fifth; B4 nearer D5
    };
    for (const auto& c : cases)
        EXPECT_EQ(invertedPattern(patterns, 0, rootG, c.fromKey), c.chosen) << c.fromKey;
    // Every pattern over the root: the own one stays.
    EXPECT_EQ(invertedPattern(QList<Pattern>{chord(43, 74), chord(55, 79)}, 0, rootG, 70), 0);
}

// Same arguments, same piece; and a form makes another piece than the same
// walk without it.
TEST_F(FormOnTemplate, TheSameSeedGivesTheSamePiece)
{
    const auto bytes = [](const juce::MidiMessageSequence& sequence) { return messagesOf(sequence); };
    EXPECT_EQ(bytes(walk(7, 40, "ABAC", true, true).sequence), bytes(walk(7, 40, "ABAC", true, true).sequence));
    EXPECT_NE(bytes(walk(7, 40, "ABAC", true, true).sequence), bytes(walk(7, 40, "", true, true).sequence));
}
}
