#include "ChordWalk.h"

#include <algorithm>
#include <vector>

#include "EmbeddedResources.h"
#include "Ending.h"
#include "PatternLibrary.h"
#include "RandomSource.h"
#include "SongForm.h"
#include "WalkChain.h"

namespace
{
// Where the walk goes when a key has no successors.
const QString fallbackKey = QStringLiteral("C");
}

int tempoOfIndex(int index, int fastest, int slowest)
{
    return static_cast<int>((index * double(slowest - fastest)) / 9.0 + double(fastest)); // truncated, not rounded
}

void playClosing(Chain& chain, const std::vector<TemplateSegment>& closing, int pieceEnd,
                 juce::MidiMessageSequence& sequence, WalkReport& report)
{
    report.tempoChanges = slowDown(sequence, pieceEnd - 2 * segmentTicks, report.tempo);
    const int lift = pieceEnd + ringTicks(report.tempoChanges.back().microsecondsPerQuarter);
    int start = pieceEnd - static_cast<int>(closing.size()) * segmentTicks;
    for (std::size_t i = 0; i < closing.size(); ++i, start += segmentTicks)
    {
        const Pattern& pattern = PatternLibrary.constFind(closing[i].token)->at(closing[i].pattern);
        if (i + 1 < closing.size())
            playPatternEvents(start, sequence, pattern);
        else
            playPatternEvents(start, sequence, pattern, segmentTicks - eighthTicks, lift - start);
        report.segments.push_back({numberOf(chain, closing[i].token), closing[i].pattern});
    }
    liftPedal(sequence, lift);
    report.finalPedalLift = lift;
}

// The order of the random draws, which with the seed and the embedded
// template fixes every byte of a piece:
//   1. the transposition, modulus 12 (drawn by the run before the walk);
//   2. the tempo index, modulus 10;
//   3. and 4. the older and the newer start token, modulus the number of
//      chord tokens;
//   then for each walked segment in turn:
//   5. the order draw, modulus 10;
//   6. the successor, modulus the length of the list looked up (no draw
//      when not even the fallback key has successors);
//   7. the Pattern, modulus the token's number of Patterns (no draw, and no
//      draw 8, for a token without Patterns);
//   8. one timing offset, modulus 30, for each event of that Pattern in its
//      order, played or left out.
// An ending's closing segments follow the walked ones with draws 8 only.
// Options never add or remove a draw, and nothing else draws; but a song
// form (SongForm.h) walks its own way after draw 4.
WalkReport walkAndReport(std::int32_t beats, juce::MidiMessageSequence& sequence, const WalkOptions& options)
{
    WalkReport report;
    const int drawnTempo = tempoOfIndex(RandomSource::draw(10), options.fastestTempo, options.slowestTempo);
    report.tempo = options.tempo > 0 ? options.tempo : drawnTempo;
    sequence.addEvent(juce::MidiMessage::tempoMetaEvent(report.tempo), 0.0);
    if (ChordTokens.isEmpty())
        return report;

    Chain chain;
    int older = randomChordToken(chain);
    int newer = randomChordToken(chain);
    if (options.opening)
    {
        older = numberOf(chain, ChordTokens.first());
        newer = numberOf(chain, ChordTokens.at(std::min<qsizetype>(1, ChordTokens.size() - 1)));
    }
    const int fallback = numberOf(chain, fallbackKey);

    // Every segment start, and every event tick in it, fits 32 bits.
    const std::int32_t longest = options.ending ? maxEndingBeats : maxBeats;
    const int segments = beats > 0 && beats <= longest ? 2 * beats : 0;
    const std::vector<TemplateSegment> closing =
        options.ending ? lastTemplateSegments(std::min(segments, closingSegments)) : std::vector<TemplateSegment>{};
    if (!options.form.empty())
    {
        walkForm(planForm(options.form, segments / 2), FormWalk{chain, older, newer, fallback}, sequence, report,
                 options);
        report.tokens = std::move(chain.tokens);
        return report;
    }
    const int walked = segments - static_cast<int>(closing.size());
    report.segments.reserve(static_cast<std::size_t>(segments));
    for (int k = 0; k < walked; ++k)
    {
        const int list = stepListOf(chain, older, newer, fallback);
        int next = newer; // nothing anywhere to go to: the chain holds
        if (list != Chain::none)
        {
            const std::vector<int>& successors = chain.lists[list];
            next = successors[RandomSource::draw(static_cast<int>(successors.size()))];
        }

        const QList<Pattern>* patterns = chain.patterns[older];
        const int pattern = patterns != nullptr ? playPattern(k * segmentTicks, sequence, *patterns) : -1;
        report.segments.push_back({older, pattern});
        older = newer;
        newer = next;
    }

    if (options.ending && segments > 0)
        playClosing(chain, closing, segments * segmentTicks, sequence, report);
    report.tokens = std::move(chain.tokens);
    return report;
}

void walkChords(std::int32_t beats, juce::MidiMessageSequence& sequence, const WalkOptions& options)
{
    walkAndReport(beats, sequence, options);
}
