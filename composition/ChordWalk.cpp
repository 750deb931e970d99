#include "ChordWalk.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <QHashFunctions>

#include "EmbeddedResources.h"
#include "Ending.h"
#include "PatternLibrary.h"
#include "RandomSource.h"
#include "SuccessorTable.h"

namespace
{
// Where the walk goes when a key has no successors.
const QString fallbackKey = QStringLiteral("C");

// The walk takes one step per segment, up to a million of them, over a few
// hundred tokens: each token, pair key and successor list is looked up in the
// string-keyed tables once, the first time the walk meets it, and the steps
// work on token numbers.
struct Chain
{
    static constexpr int unresolved = -2;
    static constexpr int none = -1; // no list, or an empty one

    std::unordered_map<QString, int> numbers;
    std::vector<QString> tokens;
    std::vector<const QList<Pattern>*> patterns;  // per token; null when it has none
    std::vector<int> singleList;                   // per token; index into lists
    std::vector<std::vector<int>> lists;           // successor lists as token numbers
    std::unordered_map<std::uint64_t, int> pairList; // (older, newer) to index into lists
    QString pairKey;                               // reused buffer for "older newer"
};

int numberOf(Chain& chain, const QString& token)
{
    const auto found = chain.numbers.find(token);
    if (found != chain.numbers.end())
        return found->second;
    const int number = static_cast<int>(chain.tokens.size());
    chain.numbers.emplace(token, number);
    chain.tokens.push_back(token);
    const auto patterns = PatternLibrary.constFind(token);
    chain.patterns.push_back(patterns != PatternLibrary.cend() ? &*patterns : nullptr);
    chain.singleList.push_back(Chain::unresolved);
    return number;
}

// The successors of `key` as an index into chain.lists, or none.
int listOf(Chain& chain, const QString& key)
{
    const auto found = SuccessorTable.constFind(key);
    if (found == SuccessorTable.cend() || found->isEmpty())
        return Chain::none;
    std::vector<int> list;
    list.reserve(static_cast<std::size_t>(found->size()));
    for (const QString& token : *found)
        list.push_back(numberOf(chain, token));
    chain.lists.push_back(std::move(list));
    return static_cast<int>(chain.lists.size() - 1);
}

int singleListOf(Chain& chain, int token)
{
    if (chain.singleList[token] == Chain::unresolved)
    {
        const QString key = chain.tokens[token]; // a copy: listOf may grow chain.tokens
        chain.singleList[token] = listOf(chain, key);
    }
    return chain.singleList[token];
}

int pairListOf(Chain& chain, int older, int newer)
{
    const std::uint64_t pair = (std::uint64_t{static_cast<std::uint32_t>(older)} << 32) |
                               static_cast<std::uint32_t>(newer);
    const auto found = chain.pairList.find(pair);
    if (found != chain.pairList.end())
        return found->second;
    chain.pairKey.truncate(0);
    chain.pairKey += chain.tokens[older];
    chain.pairKey += QLatin1Char(' ');
    chain.pairKey += chain.tokens[newer];
    const int list = listOf(chain, chain.pairKey);
    chain.pairList.emplace(pair, list);
    return list;
}

int randomChordToken(Chain& chain)
{
    return numberOf(chain, ChordTokens.at(RandomSource::draw(static_cast<int>(ChordTokens.size()))));
}
}

int tempoOfIndex(int index)
{
    return static_cast<int>((index * 200000.0) / 9.0 + 450000.0); // truncated, not rounded
}

namespace
{
// Plays `closing` over the piece's last segments up to `pieceEnd`, slows the
// last bar down, and holds the keys still down in the final segment's last
// eighth, the final chord, until they and the pedal are lifted together.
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
// Options never add or remove a draw, and nothing else draws.
WalkReport walkAndReport(std::int32_t beats, juce::MidiMessageSequence& sequence, const WalkOptions& options)
{
    WalkReport report;
    const int drawnTempo = tempoOfIndex(RandomSource::draw(10));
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
    const int walked = segments - static_cast<int>(closing.size());
    report.segments.reserve(static_cast<std::size_t>(segments));
    for (int k = 0; k < walked; ++k)
    {
        // The pair's successors on a high order draw, else the newer token's,
        // else those of the fallback key. The order draw comes before any
        // lookup, so that a low one skips the pair's.
        const int order = RandomSource::draw(10);
        int list = order >= 5 ? pairListOf(chain, older, newer) : Chain::none;
        if (list == Chain::none)
            list = singleListOf(chain, newer);
        if (list == Chain::none)
            list = singleListOf(chain, fallback);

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
