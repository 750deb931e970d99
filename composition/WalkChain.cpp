/*
 * Turns the template's string-keyed successor tables into numbered lists as the walk needs them.
 * Tokens are numbered in the order they are first met, and tokens, patterns and singleList grow
 * together, so one number indexes all three. Each successor list is converted once and cached by
 * token in singleList or by pair in pairList. stepListOf makes a step's one order draw before any
 * lookup.
 */
#include "WalkChain.h"

namespace
{
// The successors of `key` as an index into chain.lists, or none.
int listOf(Chain& chain, const QString& key)
{
    const auto found = chain.model.successors.constFind(key);
    if (found == chain.model.successors.cend() || found->isEmpty())
        return Chain::none;
    std::vector<int> list;
    list.reserve(static_cast<std::size_t>(found->size()));
    for (const QString& token : *found)
        list.push_back(numberOf(chain, token));
    // Each call appends a new list, so callers cache the index rather than convert one key twice.
    chain.lists.push_back(std::move(list));
    return static_cast<int>(chain.lists.size() - 1);
}
}

Chain::Chain(const Template& walked, RandomSource& source, int semitones)
    : model(walked), random(source), transposition(semitones)
{
    for (const QString& token : model.tokens)
        numberOf(*this, token);
}

int numberOf(Chain& chain, const QString& token)
{
    const auto found = chain.numbers.find(token);
    if (found != chain.numbers.end())
        return found->second;
    const int number = static_cast<int>(chain.tokens.size());
    chain.numbers.emplace(token, number);
    chain.tokens.push_back(token);
    const auto patterns = chain.model.patterns.constFind(token);
    chain.patterns.push_back(patterns != chain.model.patterns.cend() ? &*patterns : nullptr);
    // Chain::unresolved marks a single list not yet looked up; a result of Chain::none is cached
    // too, so a token without successors is looked up only once.
    chain.singleList.push_back(Chain::unresolved);
    return number;
}

int singleListOf(Chain& chain, int token)
{
    if (chain.singleList[token] == Chain::unresolved)
    {
        const QString key = chain.tokens[token]; // a copy: listOf may grow chain.tokens
        // C++17 evaluates the right side of = first, so the element is indexed only after listOf
        // may have grown singleList.
        chain.singleList[token] = listOf(chain, key);
    }
    return chain.singleList[token];
}

int pairListOf(Chain& chain, int older, int newer)
{
    // older fills the high 32 bits and newer the low 32: older 3 and newer 5 give
    // 0x0000000300000005.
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
    // A miss is cached as Chain::none as well, so each pair's string key is built at most once.
    chain.pairList.emplace(pair, list);
    return list;
}

int stepListOf(Chain& chain, int older, int newer, int fallback)
{
    // The order draw comes before any lookup, so that a low one skips the pair's.
    const int order = chain.random.draw(10);
    // draw(10) gives 0 to 9, and 5 to 9 try the pair. Since 32768 values split unevenly, 0 to 7
    // each get one more; the pair is tried for 16383 of 32768 next() values, just under half.
    int list = order >= 5 ? pairListOf(chain, older, newer) : Chain::none;
    if (list == Chain::none)
        list = singleListOf(chain, newer);
    if (list == Chain::none)
        list = singleListOf(chain, fallback);
    return list;
}

int randomChordPosition(Chain& chain)
{
    // Gives an index into model.tokens, not a token number. The text must not be empty, because
    // the modulus must be positive.
    return chain.random.draw(static_cast<int>(chain.model.tokens.size()));
}
