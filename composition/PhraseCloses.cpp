/*
 * Derives the form's closing from the template's and plays its cadences into PhraseEnds. The
 * closing's tokens are numbered and marked as dominant-like or tonic-like. A cadence is then
 * played segment by segment, each dominant swapping its Pattern for an inverted one chosen from
 * the tune's last key. closeFor picks which stored close a hearing plays, and small helpers read a
 * Pattern's bass and top keys.
 */
#include "PhraseCloses.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace
{
// The widest step of the tune into a close that still reads as a step of a
// line rather than a leap (a perfect fifth).
constexpr int leapWithinFifth = 7;

// The highest key among those struck first (`last`: last).
int topStruck(const Pattern& pattern, bool last)
{
    double when = 0;
    int top = -1;
    for (const PatternNote& event : pattern)
        if (event.note != pedalMarker)
        {
            // A note more than a tick before the time held (or, for `last`, after it) starts a new
            // group. A note within a tick of that time is struck with it, keeping the higher key.
            // With 60 at offset 0, 67 at 1 and 64 at 480, the first top is 67 and the last is 64.
            if (top < 0 || (last ? event.offset > when + 1 : event.offset < when - 1))
                std::tie(when, top) = std::pair{event.offset, event.note};
            else if (std::abs(event.offset - when) <= 1)
                top = std::max(top, event.note);
        }
    return top;
}
}

FormClosing closingOf(Chain& chain)
{
    FormClosing closing{chain.model.closing, {}, {}, -1};
    for (const TemplateSegment& segment : closing.segments)
        closing.tokens.push_back(numberOf(chain, segment.token));
    closing.close = closeTokensOf(chain, closing.tokens);
    const QList<Pattern>* patterns = closing.segments.empty() ? nullptr : chain.patterns[closing.tokens.front()];
    // The dominant's bass comes from the closing's own Pattern on its first segment; it is -1
    // without a closing.
    closing.dominantBass = patterns == nullptr ? -1 : bassClassOf(patterns->at(closing.segments.front().pattern));
    return closing;
}

int halfCloseOf(const FormClosing& closing, int cadenceLength)
{
    const int first = static_cast<int>(closing.segments.size()) - cadenceLength;
    int half = 0;
    while (half + 1 < cadenceLength && closing.close.dominant[closing.tokens[first + half]])
        ++half;
    return half;
}

int lastKeyOf(const Chain& chain, const std::vector<PlayedSegment>& played)
{
    if (played.empty() || played.back().pattern < 0)
        return -1;
    return lastTopOf(chain.patterns[played.back().token]->at(played.back().pattern));
}

void playCadence(Chain& chain, const FormClosing& closing, int cadenceLength, int count, int at, int fromKey,
                 PhraseEnd& end)
{
    const std::size_t first = closing.segments.size() - static_cast<std::size_t>(cadenceLength);
    for (int c = 0; c < count; ++c)
    {
        const int token = closing.tokens[first + static_cast<std::size_t>(c)];
        const int own = closing.segments[first + static_cast<std::size_t>(c)].pattern;
        const QList<Pattern>& patterns = *chain.patterns[token];
        // The first segment takes up the tune from `fromKey`, and each later one from the segment
        // just put into `end`.
        const int key = end.played.empty() ? fromKey : lastKeyOf(chain, end.played);
        const int pattern =
            closing.close.dominant[token] ? invertedPattern(patterns, own, closing.dominantBass, key) : own;
        end.events.push_back(
            performPattern(at + c * segmentTicks, patterns.at(pattern), chain.random, chain.transposition));
        end.played.push_back({token, pattern});
        // older takes the previous newer, so the pair ends on the cadence's last two tokens.
        end.older = std::exchange(end.newer, token);
    }
}

const PhraseEnd* closeFor(const HeardPhrase& heard, bool open)
{
    if (open && heard.open)
        return &*heard.open;
    return heard.full ? &*heard.full : heard.open ? &*heard.open : nullptr;
}

int bassClassOf(const Pattern& pattern)
{
    int bass = -1;
    for (const PatternNote& event : pattern)
        if (event.note != pedalMarker && (bass < 0 || event.note < bass))
            bass = event.note;
    return bass < 0 ? -1 : bass % 12;
}

int firstTopOf(const Pattern& pattern)
{
    return topStruck(pattern, false);
}

int lastTopOf(const Pattern& pattern)
{
    return topStruck(pattern, true);
}

int invertedPattern(const QList<Pattern>& patterns, int own, int rootClass, int fromKey)
{
    // Nearest the closing's own register, among those the tune reaches from
    // `fromKey` by no more than a fifth when there are any.
    const int height = firstTopOf(patterns.at(own));
    int chosen = -1;
    int nearest = 0;
    bool reached = false;
    for (int i = 0; i < patterns.size(); ++i)
    {
        const int bass = bassClassOf(patterns.at(i));
        // Silent Patterns and root-position ones are passed over.
        if (bass < 0 || bass == rootClass)
            continue;
        const int top = firstTopOf(patterns.at(i));
        const bool reaches = fromKey < 0 || std::abs(top - fromKey) <= leapWithinFifth;
        const int distance = std::abs(top - (reaches ? height : fromKey));
        // A Pattern the tune reaches beats one it does not. Among equals the nearer wins, and the
        // earlier one on a tie. With fromKey 67 and own height 72, tops 74 (distance 2) and 60
        // (distance 12) both reach and 76 does not, so 74 is chosen.
        if (chosen < 0 || (reaches && !reached) || (reaches == reached && distance < nearest))
        {
            chosen = i;
            nearest = distance;
            reached = reaches;
        }
    }
    // When every Pattern is silent or on the root bass, the closing's own Pattern is kept.
    return chosen < 0 ? own : chosen;
}
