// How a song form's walk is steered through the chord chain: toward the
// template's closing cadence at a phrase's end, away from a full close
// inside a phrase, and toward tokens a caller favours, drawing as the plain
// walk draws. Sets of tokens are flags by token number.
#pragma once

#include <vector>

#include "WalkChain.h"

using TokenSet = std::vector<char>; // by token number

// Tokens that sound like the closing's first chord (dominant) and like its
// last (tonic), by their Patterns' pitch classes: a step from the one to the
// other inside a phrase would be a full close before the phrase's own.
struct CloseTokens
{
    TokenSet dominant;
    TokenSet tonic;
};

CloseTokens closeTokensOf(const Chain& chain, const std::vector<int>& closingTokens);

// Sets over the chain's first `tokenCount` tokens, reached through their
// one-token successor lists.
struct Steering
{
    Chain& chain;
    int tokenCount;

    // The tokens with a successor in `goal`.
    TokenSet leadingTo(const TokenSet& goal);

    // For walked positions 0 to `walked` - 1, the tokens that can still reach
    // `goal` at position `walked`, each through successor lists.
    std::vector<TokenSet> wantedBefore(const TokenSet& goal, int walked);

    TokenSet only(int token) const;
    TokenSet successorsOf(int token);
};

// Narrows wanted sets (as wantedBefore gives them) to the run-up a walk
// prefers, one that need not close before the phrase's cadence: from the end
// back, a position keeps the tokens that reach the next position's set, and
// from position `first` on, less dominants whose every successor there is a
// tonic. A position that would be left empty keeps its set.
void shunInnerCloses(Steering& steering, const CloseTokens& close, std::vector<TokenSet>& wanted,
                     std::size_t first);

// One step of the walk from (older, newer) whose successor is drawn among
// the listed ones that are in `runUp` (when set; see shunInnerCloses), not to
// `avoid` and `favoured`; failing that, among those in `runUp` and not to
// avoid; failing those, the same tiers with `wanted` in place of `runUp`,
// then among the wanted ones; from the newer token's list when the pair's
// has none of them, and from the whole list looked up when neither has. Any
// of the sets may be null: no condition (`runUp`: no such tiers). Draws as
// the plain walk does.
int steeredStep(Chain& chain, int older, int newer, int fallback, const TokenSet* wanted, const TokenSet* avoid,
                const TokenSet* favoured, const TokenSet* runUp = nullptr);
