/*
 * Measures how high the learned Patterns reach and uses that to steer phrases into a register.
 * registersOf is computed once from the chain and the closing. aimOf turns a section's letter into
 * an Aim around the cadence height. aimedTokens and playPatternAimed then apply that Aim, first to
 * the choice of token and then to the choice of Pattern.
 */
#include "RegisterAims.h"

#include <algorithm>

namespace
{
// A Pattern's highest key; 0 when it has none.
double heightOf(const Pattern& pattern)
{
    int top = 0;
    for (const PatternNote& event : pattern)
        if (event.note != pedalMarker)
            top = std::max(top, event.note);
    return top;
}

double meanOf(const std::vector<double>& values)
{
    double sum = 0;
    for (const double value : values)
        sum += value;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}
}

// closingTokens runs in parallel with closing: entry c is the token number whose Patterns
// closing[c].pattern indexes. A closing segment whose token has no Patterns adds no height, so it
// cannot pull the cadence mean toward 0.
Registers registersOf(const Chain& chain, const std::vector<TemplateSegment>& closing,
                      const std::vector<int>& closingTokens)
{
    Registers registers;
    registers.ofToken.assign(chain.tokens.size(), 0.0);
    for (std::size_t t = 0; t < registers.ofToken.size(); ++t)
        if (chain.patterns[t] != nullptr && !chain.patterns[t]->isEmpty())
        {
            std::vector<double> heights;
            for (const Pattern& pattern : *chain.patterns[t])
                heights.push_back(heightOf(pattern));
            registers.ofToken[t] = meanOf(heights);
        }
    std::vector<double> heights;
    for (std::size_t c = 0; c < closing.size(); ++c)
        if (const auto* patterns = chain.patterns[closingTokens[c]]; patterns != nullptr)
            heights.push_back(heightOf(patterns->at(closing[c].pattern)));
    registers.cadence = meanOf(heights);
    registers.known = !closingTokens.empty();
    return registers;
}

Aim aimOf(const Registers& registers, char letter, char theme)
{
    if (letter == '\0' || !registers.known)
        return {};
    // Example: with a cadence mean of 72, the theme is aimed at keys 66 or below and any other
    // letter at 76 or above.
    return letter == theme ? Aim{-1, registers.cadence - themeBelowCadence}
                           : Aim{+1, registers.cadence + contrastAboveCadence};
}

TokenSet aimedTokens(const Registers& registers, const Aim& aim)
{
    TokenSet set(registers.ofToken.size(), 0);
    for (std::size_t t = 0; t < registers.ofToken.size(); ++t)
        set[t] = registers.ofToken[t] > 0 && aim.holds(registers.ofToken[t]);
    return set;
}

AimedPlay playPatternAimed(Chain& chain, int segmentStart, const QList<Pattern>& patterns, const Aim& aim)
{
    if (patterns.isEmpty())
        return {-1, {}};
    std::vector<int> chosen;
    for (int i = 0; i < patterns.size(); ++i)
        if (aim.holds(heightOf(patterns.at(i))))
            chosen.push_back(i);
    // When no Pattern lies where the aim holds, every Pattern becomes a candidate, so the segment
    // still plays.
    if (chosen.empty())
        for (int i = 0; i < patterns.size(); ++i)
            chosen.push_back(i);
    // Exactly one draw picks among the candidates, whatever the aim kept, and it comes before
    // performPattern uses the source. An empty list returns above without any draw.
    const int choice = chosen[static_cast<std::size_t>(chain.random.draw(static_cast<int>(chosen.size())))];
    return {choice, performPattern(segmentStart, patterns.at(choice), chain.random, chain.transposition)};
}
