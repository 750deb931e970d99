/*
 * Builds the token sets that steer a song form's walk through the chain, and draws its steps by
 * them. Close tokens are found by comparing pitch-class profiles. wantedBefore and shunInnerCloses
 * then work back from a cadence to find which tokens each walked position may take. steeredStep
 * draws each step from the narrowest tier that the successor lists can meet. Every set holds one
 * flag per token, tokenCount long.
 */
#include "HarmonicSteering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace
{
// The sound of a token: its Patterns' pitch classes, weighted by how long
// they sound in the segment.
using Profile = std::array<double, 12>;

Profile profileOf(const QList<Pattern>* patterns)
{
    Profile profile{};
    // A token without Patterns gets an all-zero profile, which likeness finds alike nothing.
    if (patterns != nullptr)
        for (const Pattern& pattern : *patterns)
            for (const PatternNote& event : pattern)
                if (event.note != pedalMarker)
                    profile[((event.note % 12) + 12) % 12] +=
                        std::max(1.0, std::min(event.length, segmentTicks - event.offset));
    return profile;
}

double likeness(const Profile& a, const Profile& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // This is the cosine of the two profiles, and 0 when either is silent. Equal weights on C, E
    // and G against C, E, G and B give 3 / √12 ≈ 0.87. That is below closeLikeness, so neither
    // chord stands for the other.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// How alike two chords sound for one to stand for the other in a close.
constexpr double closeLikeness = 0.9;
}

CloseTokens closeTokensOf(const Chain& chain, const std::vector<int>& closingTokens)
{
    const int count = static_cast<int>(chain.tokens.size());
    CloseTokens close{TokenSet(static_cast<std::size_t>(count), 0), TokenSet(static_cast<std::size_t>(count), 0)};
    // Without a closing, no token counts as a dominant or a tonic.
    if (closingTokens.empty())
        return close;
    const Profile dominant = profileOf(chain.patterns[closingTokens.front()]);
    const Profile tonic = profileOf(chain.patterns[closingTokens.back()]);
    for (int t = 0; t < count; ++t)
    {
        const Profile profile = profileOf(chain.patterns[t]);
        close.dominant[t] = likeness(profile, dominant) >= closeLikeness;
        // A token alike both chords counts only as a dominant. A one-token closing, whose first
        // and last chord are the same, therefore marks no tonics.
        close.tonic[t] = likeness(profile, tonic) >= closeLikeness && !close.dominant[t];
    }
    return close;
}

TokenSet Steering::leadingTo(const TokenSet& goal)
{
    TokenSet set(static_cast<std::size_t>(tokenCount), 0);
    for (int t = 0; t < tokenCount; ++t)
    {
        const int list = singleListOf(chain, t);
        // A token with no one-token successor list leads nowhere and stays out of the set.
        if (list != Chain::none)
            set[t] = std::any_of(chain.lists[list].begin(), chain.lists[list].end(),
                                 [&](int s) { return goal[s] != 0; });
    }
    return set;
}

std::vector<TokenSet> Steering::wantedBefore(const TokenSet& goal, int walked)
{
    std::vector<TokenSet> wanted(static_cast<std::size_t>(walked));
    const TokenSet* next = &goal;
    // The sets are built from the goal back, since each position's set is what reaches the next
    // one's. The pointer stays valid because the vector never grows. With walked 0 the result is
    // empty.
    for (int p = walked - 1; p >= 0; --p)
    {
        wanted[p] = leadingTo(*next);
        next = &wanted[p];
    }
    return wanted;
}

TokenSet Steering::only(int token) const
{
    TokenSet set(static_cast<std::size_t>(tokenCount), 0);
    set[token] = 1;
    return set;
}

TokenSet Steering::successorsOf(int token)
{
    TokenSet set(static_cast<std::size_t>(tokenCount), 0);
    if (const int list = singleListOf(chain, token); list != Chain::none)
        for (const int s : chain.lists[list])
            set[s] = 1;
    return set;
}

void shunInnerCloses(Steering& steering, const CloseTokens& close, std::vector<TokenSet>& wanted,
                     std::size_t first)
{
    // The loop runs from the last pair back, so each position narrows against a next set that is
    // already narrowed.
    for (std::size_t p = wanted.size(); p-- > 1;)
    {
        const TokenSet& next = wanted[p];
        TokenSet& here = wanted[p - 1];
        // An empty set is left as it is and narrows nothing before it.
        if (next.empty() || here.empty())
            continue;
        TokenSet narrowed = steering.leadingTo(next);
        bool any = false;
        for (int t = 0; t < steering.tokenCount; ++t)
        {
            auto opens = [&](int s) { return next[s] != 0 && close.tonic[s] == 0; };
            // This applies only from position `first` on. A dominant stays just when one of its
            // successors in the next set is not a tonic, so the walk need not close there.
            if (p > first && narrowed[t] != 0 && here[t] != 0 && close.dominant[t] != 0)
            {
                const TokenSet successors = steering.successorsOf(t);
                bool open = false;
                for (int s = 0; s < steering.tokenCount && !open; ++s)
                    open = successors[s] != 0 && opens(s);
                narrowed[t] = open;
            }
            narrowed[t] = narrowed[t] != 0 && here[t] != 0;
            any = any || narrowed[t] != 0;
        }
        // If nothing would be left, the position keeps its old set rather than one no step could
        // meet.
        if (any)
            here = std::move(narrowed);
    }
}

int steeredStep(Chain& chain, int older, int newer, int fallback, const TokenSet* wanted, const TokenSet* avoid,
                const TokenSet* favoured, const TokenSet* runUp)
{
    const int list = stepListOf(chain, older, newer, fallback);
    // With no list to draw from, the walk stays on its newer token.
    if (list == Chain::none)
        return newer;

    // From the narrowest tier on: the wanted ones (those of the run-up
    // first, when it is set), less those `shunned`, kept to those `among`
    // when it is set.
    struct Tier
    {
        const TokenSet* wanted;
        const TokenSet* shunned;
        const TokenSet* among;
    };
    // Without a run-up, the first two tiers would set no wanted condition at all, so the draw
    // starts at the third. The last tier drops `avoid`, so an avoided but wanted token still beats
    // any unwanted one.
    const std::array<Tier, 5> tiers{Tier{runUp, avoid, favoured}, Tier{runUp, avoid, nullptr},
                                    Tier{wanted, avoid, favoured}, Tier{wanted, avoid, nullptr},
                                    Tier{wanted, nullptr, nullptr}};
    std::vector<int> candidates;
    // (A tier `among` no set repeats the next one, and finds what it finds.)
    for (const Tier& tier : std::span(tiers).subspan(runUp != nullptr ? 0 : 2))
    {
        // Each tier tries the pair's list before the newer token's own list. Once any tier finds
        // candidates, every later pass is skipped.
        for (const int other : {list, singleListOf(chain, newer)})
        {
            if (other == Chain::none || !candidates.empty())
                continue;
            for (const int s : chain.lists[other])
                if ((tier.wanted == nullptr || (*tier.wanted)[s]) && (tier.shunned == nullptr || !(*tier.shunned)[s]) &&
                    (tier.among == nullptr || (*tier.among)[s]))
                    candidates.push_back(s);
        }
    }
    // When no tier is met, the draw uses the pair's whole list, wanted or not.
    if (candidates.empty())
        candidates = chain.lists[list];
    // The draw is uniform over entries, so a token listed twice is twice as likely.
    return candidates[chain.random.draw(static_cast<int>(candidates.size()))];
}
