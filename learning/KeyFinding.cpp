/*
 * Weights each pitch class by its total sounding ticks and correlates the weights with the major
 * and minor profiles rotated to each of the twelve tonics, keeping the best fit. shiftToC then
 * turns the found key into a transposition.
 */
#include "KeyFinding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace
{
// How well each degree, from the tonic up, fits a major and a minor key, as
// listeners rate it: the tonic triad highest, then the other scale degrees,
// the chromatic ones lowest.
constexpr std::array<double, 12> majorProfile{6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> minorProfile{6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

double correlation(const std::array<double, 12>& a, const std::array<double, 12>& profile, int tonic)
{
    const double meanA = std::accumulate(a.begin(), a.end(), 0.0) / 12;
    const double meanP = std::accumulate(profile.begin(), profile.end(), 0.0) / 12;
    double ab = 0, aa = 0, pp = 0;
    for (int pc = 0; pc < 12; ++pc)
    {
        const double x = a[static_cast<std::size_t>(pc)] - meanA;
        // Pitch class pc is degree (pc - tonic) mod 12 of the key, so the profile is rotated to
        // begin at the tonic.
        const double y = profile[static_cast<std::size_t>((pc - tonic + 12) % 12)] - meanP;
        ab += x * y;
        aa += x * x;
        pp += y * y;
    }
    // Equal weights, as with no notes, leave aa zero; the fit is then 0 and no division by zero
    // happens.
    return aa > 0 ? ab / std::sqrt(aa * pp) : 0;
}
}

Key findKey(const std::vector<SoundingNote>& notes)
{
    std::array<double, 12> weight{};
    for (const SoundingNote& n : notes)
        weight[static_cast<std::size_t>(n.pitch % 12)] += static_cast<double>(n.end - n.start);
    Key best;
    double bestFit = -2;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (const bool minor : {false, true})
        {
            const double fit = correlation(weight, minor ? minorProfile : majorProfile, tonic);
            // The margin keeps the first of tied fits, tried from C upward with major first, so no
            // notes gives C major.
            if (fit > bestFit + 1e-12)
            {
                bestFit = fit;
                best = {tonic, minor};
            }
        }
    return best;
}

int shiftToC(Key key, bool minorTemplate)
{
    const int major = key.minor ? (key.tonic + 3) % 12 : key.tonic;
    const int target = minorTemplate ? 3 : 0;
    const int up = (target - major + 12) % 12;
    // E major: up is (0 - 4 + 12) % 12 = 8, which is above 6, so the result is -4.
    return up > 6 ? up - 12 : up;
}
