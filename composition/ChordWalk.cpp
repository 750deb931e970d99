#include "ChordWalk.h"

#include <algorithm>
#include <vector>

#include "Ending.h"
#include "SongForm.h"
#include "WalkChain.h"

namespace
{
// Where the walk goes when a key has no successors.
const QString fallbackKey = QStringLiteral("C");

// The last `count` segments of `closing`, or all of it when it has fewer.
std::vector<TemplateSegment> lastOf(const std::vector<TemplateSegment>& closing, int count)
{
    const std::size_t kept = std::min(closing.size(), static_cast<std::size_t>(std::max(count, 0)));
    return {closing.end() - static_cast<std::ptrdiff_t>(kept), closing.end()};
}

// A piece without form is heard in phrases of four bars from its start, at
// the template's own loudness.
std::vector<Phrase> plainPhrases(int segments)
{
    std::vector<Phrase> phrases;
    constexpr int phraseSegments = 2 * shortPhraseBars;
    for (int first = 0; first < segments; first += phraseSegments)
        phrases.push_back({first, std::min(phraseSegments, segments - first), '\0', 0});
    return phrases;
}
}

int tempoOfIndex(int index, TempoRange range)
{
    // Truncated, not rounded: the default range gives 450000 + index * 200000 / 9.
    return static_cast<int>((index * static_cast<double>(range.slowest - range.fastest)) / 9.0 + range.fastest);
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
WalkReport walkChords(const Template& model, RandomSource& random, std::int32_t beats,
                      juce::MidiMessageSequence& sequence, const WalkOptions& options)
{
    WalkReport report;
    const int drawnTempo = tempoOfIndex(random.draw(10), model.tempos);
    report.tempo = options.tempo > 0 ? options.tempo : drawnTempo;
    sequence.addEvent(juce::MidiMessage::tempoMetaEvent(report.tempo), 0.0);
    if (model.tokens.isEmpty())
        return report;

    Chain chain(model, random, options.transposition);
    const int olderAt = randomChordPosition(chain);
    const int drawnAt = randomChordPosition(chain);
    // A template that starts in order starts at the position drawn first,
    // with the token after it; the second draw is made all the same.
    const int newerAt = model.startsInOrder ? (olderAt + 1) % static_cast<int>(model.tokens.size()) : drawnAt;
    int older = numberOf(chain, model.tokens.at(olderAt));
    int newer = numberOf(chain, model.tokens.at(newerAt));
    if (options.opening)
    {
        older = numberOf(chain, model.tokens.first());
        newer = numberOf(chain, model.tokens.at(std::min<qsizetype>(1, model.tokens.size() - 1)));
    }
    const int fallback = numberOf(chain, fallbackKey);

    // Every segment start, and every event tick in it, fits 32 bits.
    const std::int32_t longest = options.ending ? maxEndingBeats : maxBeats;
    const int segments = beats > 0 && beats <= longest ? 2 * beats : 0;
    const std::vector<TemplateSegment> closing =
        options.ending ? lastOf(model.closing, segments) : std::vector<TemplateSegment>{};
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
            next = successors[random.draw(static_cast<int>(successors.size()))];
        }

        // A note may ring on into the next segment, as the template allows,
        // but none rings past the piece's last.
        const int soundsUntil = k + 1 < segments ? model.soundsUntil : lastSegmentTick;
        const QList<Pattern>* patterns = chain.patterns[older];
        const int pattern = patterns != nullptr ? playPattern(k * segmentTicks, sequence, *patterns, random,
                                                              chain.transposition, soundsUntil)
                                                : -1;
        report.segments.push_back({older, pattern});
        older = newer;
        newer = next;
    }

    if (options.ending && segments > 0)
        addClosing(sequence, playClosing(chain, closing, segments * segmentTicks, report));
    report.phrases = plainPhrases(segments);
    report.tokens = std::move(chain.tokens);
    return report;
}
