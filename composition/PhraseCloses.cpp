#include "PhraseCloses.h"

#include <utility>

FormClosing closingOf(Chain& chain)
{
    FormClosing closing{chain.model.closing, {}, {}, -1};
    for (const TemplateSegment& segment : closing.segments)
        closing.tokens.push_back(numberOf(chain, segment.token));
    closing.close = closeTokensOf(chain, closing.tokens);
    const QList<Pattern>* patterns = closing.segments.empty() ? nullptr : chain.patterns[closing.tokens.front()];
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
        const int key = end.played.empty() ? fromKey : lastKeyOf(chain, end.played);
        const int pattern =
            closing.close.dominant[token] ? invertedPattern(patterns, own, closing.dominantBass, key) : own;
        end.events.push_back(
            performPattern(at + c * segmentTicks, patterns.at(pattern), chain.random, chain.transposition));
        end.played.push_back({token, pattern});
        end.older = std::exchange(end.newer, token);
    }
}

const PhraseEnd* closeFor(const HeardPhrase& heard, bool open)
{
    if (open && heard.open)
        return &*heard.open;
    return heard.full ? &*heard.full : heard.open ? &*heard.open : nullptr;
}
