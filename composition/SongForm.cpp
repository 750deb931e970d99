#include "SongForm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <span>
#include <utility>

#include "Ending.h"

double roundArc(double x)
{
    return std::sin(std::numbers::pi * x * x); // the peak at about seven tenths of the round
}

FormPlan planForm(std::string_view letters, int bars)
{
    FormPlan plan;
    const int count = static_cast<int>(letters.size());
    if (bars <= 0 || count == 0)
        return plan;
    plan.phraseBars = bars >= longPhraseBars * count ? longPhraseBars : std::min(bars, shortPhraseBars);
    const int introduction = bars % plan.phraseBars;
    if (introduction > 0)
        plan.sections.push_back({0, 2 * introduction, '\0', 0, 0});

    std::map<std::pair<char, int>, int> heard; // (letter, round or 0 for the theme) -> its first section
    for (int phrase = 0; phrase < bars / plan.phraseBars; ++phrase)
    {
        const char letter = letters[phrase % count];
        const int round = letter == letters.front() ? 0 : phrase / count;
        const int index = static_cast<int>(plan.sections.size());
        const int first = heard.try_emplace({letter, round}, index).first->second;
        plan.sections.push_back({2 * (introduction + phrase * plan.phraseBars), 2 * plan.phraseBars, letter, first, 0});
    }

    // Each round of the form swells and relaxes; the arc is centred on the
    // sections' mean so that the piece's level stays.
    std::vector<double> heights;
    for (const FormSection& section : plan.sections)
    {
        const int phrase = (section.firstSegment / 2 - introduction) / plan.phraseBars;
        heights.push_back(section.letter == '\0' ? 0.0 : roundArc(((phrase % count) + 0.5) / count));
    }
    double mean = 0;
    for (const double height : heights)
        mean += height / static_cast<double>(heights.size());
    for (std::size_t s = 0; s < heights.size(); ++s)
        plan.sections[s].velocityShift = static_cast<int>(std::lround(roundDepth * (heights[s] - mean)));
    return plan;
}

namespace
{
using TokenSet = std::vector<char>; // by token number

// The loudness of a phrase swells toward its middle and eases into its
// cadence: each segment's level is pulled part of the way to this arc around
// the phrase's own mean, its notes moved together so that the accents inside
// it stay.
constexpr double arcDepth = 8.0;  // velocity steps from the arc's ends to its peak
constexpr double arcPull = 0.85;  // share of the way to the arc

double arcShape(double x)
{
    return std::sin(std::numbers::pi * x);
}

// What a walked section leaves for its replays.
struct Heard
{
    juce::MidiMessageSequence walked;  // its walked segments' events
    juce::MidiMessageSequence cadence; // its cadence's
    std::vector<int> levelShift;       // per segment, the arc's
    std::vector<PlayedSegment> played; // per segment
    int older = 0;
    int newer = 0;
};

int clampedVelocity(int velocity)
{
    return std::clamp(velocity, 1, 127);
}

// The segment, of the `segments` from `firstSegment` on, that `message` falls in.
int segmentOf(const juce::MidiMessage& message, int firstSegment, int segments)
{
    return std::clamp(static_cast<int>(message.getTimeStamp()) / segmentTicks - firstSegment, 0, segments - 1);
}

std::vector<int> arcShifts(const Heard& heard, int firstSegment, int segments)
{
    std::vector<double> sum(static_cast<std::size_t>(segments)), count(sum.size());
    for (const juce::MidiMessageSequence* part : {&heard.walked, &heard.cadence})
        for (const auto* event : *part)
            if (event->message.isNoteOn())
            {
                const int k = segmentOf(event->message, firstSegment, segments);
                sum[k] += event->message.getVelocity();
                count[k] += 1;
            }
    double levels = 0, shapes = 0, sounding = 0;
    for (int k = 0; k < segments; ++k)
        if (count[k] > 0)
        {
            levels += sum[k] / count[k];
            shapes += arcShape((k + 0.5) / segments);
            sounding += 1;
        }
    std::vector<int> shifts(sum.size(), 0);
    if (sounding == 0)
        return shifts;
    for (int k = 0; k < segments; ++k)
        if (count[k] > 0)
        {
            const double arc = levels / sounding + arcDepth * (arcShape((k + 0.5) / segments) - shapes / sounding);
            shifts[k] = static_cast<int>(std::lround(arcPull * (arc - sum[k] / count[k])));
        }
    return shifts;
}

// Adds the events of `part`, played `offset` ticks later, with each note's
// velocity moved by its segment's level shift and `shift`.
void addShaped(juce::MidiMessageSequence& sequence, const juce::MidiMessageSequence& part, int offset,
               const std::vector<int>& levelShift, int firstSegment, int shift)
{
    const int segments = static_cast<int>(levelShift.size());
    for (const auto* event : part)
    {
        juce::MidiMessage message = event->message;
        if (message.isNoteOn())
        {
            const int k = segmentOf(message, firstSegment, segments);
            message = juce::MidiMessage::noteOn(message.getChannel(), message.getNoteNumber(),
                                                static_cast<juce::uint8>(clampedVelocity(
                                                    message.getVelocity() + levelShift[k] + shift)))
                          .withTimeStamp(message.getTimeStamp());
        }
        message.addToTimeStamp(offset);
        sequence.addEvent(std::move(message), 0.0);
    }
}

// The sound of a token: its Patterns' pitch classes, weighted by how long
// they sound in the segment.
using Profile = std::array<double, 12>;

Profile profileOf(const QList<Pattern>* patterns)
{
    Profile profile{};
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
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Tokens that sound like the closing's first chord and like its last, by
// their Patterns: a step from the one to the other inside a phrase would be
// a full close before the phrase's own, which the walk avoids.
constexpr double closeLikeness = 0.9;

struct CloseTokens
{
    TokenSet dominant;
    TokenSet tonic;
};

CloseTokens closeTokensOf(Chain& chain, const std::vector<int>& closingTokens)
{
    const int count = static_cast<int>(chain.tokens.size());
    CloseTokens close{TokenSet(static_cast<std::size_t>(count), 0), TokenSet(static_cast<std::size_t>(count), 0)};
    if (closingTokens.empty())
        return close;
    const Profile dominant = profileOf(chain.patterns[closingTokens.front()]);
    const Profile tonic = profileOf(chain.patterns[closingTokens.back()]);
    for (int t = 0; t < count; ++t)
    {
        const Profile profile = profileOf(chain.patterns[t]);
        close.dominant[t] = likeness(profile, dominant) >= closeLikeness;
        close.tonic[t] = likeness(profile, tonic) >= closeLikeness && !close.dominant[t];
    }
    return close;
}

struct Steering
{
    Chain& chain;
    int tokenCount;

    // The tokens with a successor in `goal`.
    TokenSet leadingTo(const TokenSet& goal)
    {
        TokenSet set(static_cast<std::size_t>(tokenCount), 0);
        for (int t = 0; t < tokenCount; ++t)
        {
            const int list = singleListOf(chain, t);
            if (list != Chain::none)
                set[t] = std::any_of(chain.lists[list].begin(), chain.lists[list].end(),
                                     [&](int s) { return goal[s] != 0; });
        }
        return set;
    }

    // For walked positions 0 to `walked` - 1, the tokens that can still reach
    // `goal` at position `walked`, each through successor lists.
    std::vector<TokenSet> wantedBefore(const TokenSet& goal, int walked)
    {
        std::vector<TokenSet> wanted(static_cast<std::size_t>(walked));
        const TokenSet* next = &goal;
        for (int p = walked - 1; p >= 0; --p)
        {
            wanted[p] = leadingTo(*next);
            next = &wanted[p];
        }
        return wanted;
    }

    TokenSet only(int token) const
    {
        TokenSet set(static_cast<std::size_t>(tokenCount), 0);
        set[token] = 1;
        return set;
    }

    TokenSet successorsOf(int token)
    {
        TokenSet set(static_cast<std::size_t>(tokenCount), 0);
        if (const int list = singleListOf(chain, token); list != Chain::none)
            for (const int s : chain.lists[list])
                set[s] = 1;
        return set;
    }
};

// One step of the walk from (older, newer) whose successor is drawn among
// the listed ones that are `wanted`, not to `avoid` and `favoured`; failing
// that, among those wanted and not to avoid; failing that, among the wanted
// ones; from the newer token's list when the pair's has none of them, and
// from the whole list looked up when neither has.
// Draws as the plain walk does.
int steeredStep(Chain& chain, int older, int newer, int fallback, const TokenSet* wanted, const TokenSet* avoid,
                const TokenSet* favoured)
{
    const int list = stepListOf(chain, older, newer, fallback);
    if (list == Chain::none)
        return newer;

    // From the narrowest tier on: the wanted ones, less those `shunned`,
    // kept to those `among` when it is set.
    struct Tier
    {
        const TokenSet* shunned;
        const TokenSet* among;
    };
    const std::array<Tier, 3> tiers{Tier{avoid, favoured}, Tier{avoid, nullptr}, Tier{nullptr, nullptr}};
    std::vector<int> candidates;
    for (const Tier& tier : std::span(tiers).subspan(favoured != nullptr ? 0 : 1))
        for (const int other : {list, singleListOf(chain, newer)})
        {
            if (other == Chain::none || !candidates.empty())
                continue;
            for (const int s : chain.lists[other])
                if ((wanted == nullptr || (*wanted)[s]) && (tier.shunned == nullptr || !(*tier.shunned)[s]) &&
                    (tier.among == nullptr || (*tier.among)[s]))
                    candidates.push_back(s);
        }
    if (candidates.empty())
        candidates = chain.lists[list];
    return candidates[chain.random.draw(static_cast<int>(candidates.size()))];
}
}

namespace
{
// A phrase's register: the theme keeps below the template's cadence, the
// contrasting phrases rise above it, so that the piece's top voice spans
// more than the theme's own compass. In semitones from the cadence's mean
// top key, measured on the learned Patterns.
constexpr double themeBelowCadence = 6.0;
constexpr double contrastAboveCadence = 4.0;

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

// Per token, the mean height of its Patterns; 0 when it has none.
std::vector<double> registersOf(const Chain& chain)
{
    std::vector<double> registers(chain.tokens.size(), 0.0);
    for (std::size_t t = 0; t < registers.size(); ++t)
        if (chain.patterns[t] != nullptr && !chain.patterns[t]->isEmpty())
        {
            std::vector<double> heights;
            for (const Pattern& pattern : *chain.patterns[t])
                heights.push_back(heightOf(pattern));
            registers[t] = meanOf(heights);
        }
    return registers;
}

// Where a phrase's top voice is aimed: at or below `height` (side -1), at or
// above it (+1), or anywhere (0).
struct Aim
{
    int side = 0;
    double height = 0;
    bool holds(double h) const { return side == 0 || (side < 0 ? h <= height : h >= height); }
};

// Plays one of `patterns` as playPattern does (one draw), drawn among those
// whose height `aim` holds when there are any.
int playPatternAimed(Chain& chain, int segmentStart, juce::MidiMessageSequence& sequence,
                     const QList<Pattern>& patterns, const Aim& aim)
{
    if (patterns.isEmpty())
        return -1;
    std::vector<int> chosen;
    for (int i = 0; i < patterns.size(); ++i)
        if (aim.holds(heightOf(patterns.at(i))))
            chosen.push_back(i);
    if (chosen.empty())
        for (int i = 0; i < patterns.size(); ++i)
            chosen.push_back(i);
    const int choice = chosen[static_cast<std::size_t>(chain.random.draw(static_cast<int>(chosen.size())))];
    playPatternEvents(segmentStart, sequence, patterns.at(choice), chain.random, chain.transposition);
    return choice;
}

// One form walk: the tables it steers by, where the walk stands, and the
// walked sections that later ones replay.
struct FormWalker
{
    const FormPlan& plan;
    FormWalk walk;
    juce::MidiMessageSequence& sequence;
    WalkReport& report;
    const WalkOptions& options;

    Steering steering{walk.chain, static_cast<int>(walk.chain.tokens.size())};
    const std::vector<TemplateSegment>& closing = walk.chain.model.closing;
    std::vector<int> closingTokens;
    CloseTokens close;
    TokenSet afterCadence; // where a walk goes after the cadence
    int older = walk.older;
    int newer = walk.newer;
    int pieceEnd = 0;
    std::map<int, Heard> heardSections;
    std::vector<double> registers = registersOf(walk.chain);
    double cadenceRegister = 0; // the closing's mean top key

    FormWalker(const FormPlan& formPlan, FormWalk formWalk, juce::MidiMessageSequence& output,
               WalkReport& walkReport, const WalkOptions& walkOptions)
        : plan(formPlan), walk(formWalk), sequence(output), report(walkReport), options(walkOptions)
    {
        for (const TemplateSegment& segment : closing)
            closingTokens.push_back(numberOf(walk.chain, segment.token));
        // The piece starts as after a cadence.
        if (closingTokens.size() >= 2)
            std::tie(older, newer) = std::pair{closingTokens.end()[-2], closingTokens.back()};
        close = closeTokensOf(walk.chain, closingTokens);
        afterCadence = closingTokens.empty() ? TokenSet(walk.chain.tokens.size(), 1)
                                             : steering.successorsOf(closingTokens.back());
        std::vector<double> heights;
        for (std::size_t c = 0; c < closing.size(); ++c)
            if (const auto* patterns = walk.chain.patterns[closingTokens[c]]; patterns != nullptr)
                heights.push_back(heightOf(patterns->at(closing[c].pattern)));
        cadenceRegister = meanOf(heights);
        const FormSection& last = plan.sections.back();
        pieceEnd = (last.firstSegment + last.segments) * segmentTicks;
    }

    int available() const { return static_cast<int>(closing.size()); }

    // The segments of a walked section's cadence: none in the introduction,
    // half the phrase, or all of the closing at the piece's close.
    int cadenceLengthOf(const FormSection& section, bool closes) const
    {
        return section.letter == '\0' ? 0
               : closes              ? std::min(available(), section.segments)
                                     : std::min(available(), section.segments / 2);
    }

    // The theme (the form's first letter) below the cadence, other letters
    // above it; the introduction anywhere.
    Aim aimOf(const FormSection& section) const
    {
        if (section.letter == '\0' || closingTokens.empty())
            return {};
        return section.letter == themeLetter() ? Aim{-1, cadenceRegister - themeBelowCadence}
                                       : Aim{+1, cadenceRegister + contrastAboveCadence};
    }

    char themeLetter() const
    {
        for (const FormSection& section : plan.sections)
            if (section.letter != '\0')
                return section.letter;
        return '\0';
    }

    // The tokens whose Patterns lie, on the mean, where `aim` holds.
    TokenSet aimedTokens(const Aim& aim) const
    {
        TokenSet set(registers.size(), 0);
        for (std::size_t t = 0; t < registers.size(); ++t)
            set[t] = registers[t] > 0 && aim.holds(registers[t]);
        return set;
    }

    // Plays the first hearing of section `s` again; the piece's close plays
    // the template's closing, slowing and ringing, in place of its cadence.
    void replay(std::size_t s, bool closes)
    {
        const FormSection& section = plan.sections[s];
        const Heard& heard = heardSections.at(section.firstHearing);
        const FormSection& first = plan.sections[section.firstHearing];
        const int start = section.firstSegment * segmentTicks;
        const int offset = start - first.firstSegment * segmentTicks;
        addShaped(sequence, heard.walked, offset, heard.levelShift, first.firstSegment, section.velocityShift);
        const std::size_t kept = heard.played.size() - (closes ? closing.size() : 0);
        report.segments.insert(report.segments.end(), heard.played.begin(),
                               heard.played.begin() + static_cast<std::ptrdiff_t>(kept));
        if (closes)
        {
            juce::MidiMessageSequence part;
            playClosing(walk.chain, closing, pieceEnd, part, report);
            addShaped(sequence, part, 0, heard.levelShift, section.firstSegment, section.velocityShift);
        }
        else
            addShaped(sequence, heard.cadence, offset, heard.levelShift, first.firstSegment, section.velocityShift);
        older = heard.older;
        newer = heard.newer;
    }

    // For each walked position of section `s`, the tokens that can still
    // reach what follows: its cadence, or after an introduction a token that
    // both follows a cadence and reaches the first phrase's own.
    std::vector<TokenSet> wantedIn(std::size_t s, int cadenceLength, int walked)
    {
        const FormSection& section = plan.sections[s];
        TokenSet goal;
        if (cadenceLength > 0)
            goal = steering.only(closingTokens[available() - cadenceLength]);
        else if (s + 1 < plan.sections.size())
        {
            const FormSection& next = plan.sections[s + 1];
            const bool nextCloses = options.ending && s + 2 == plan.sections.size();
            const int nextCadence = cadenceLengthOf(next, nextCloses);
            const int nextWalked = next.segments - nextCadence;
            goal = afterCadence;
            if (nextCadence > 0 && nextWalked > 0)
            {
                const TokenSet reaching =
                    steering.wantedBefore(steering.only(closingTokens[available() - nextCadence]), nextWalked).front();
                for (std::size_t t = 0; t < goal.size(); ++t)
                    goal[t] = goal[t] && reaching[t];
            }
        }
        std::vector<TokenSet> wanted =
            goal.empty() ? std::vector<TokenSet>(static_cast<std::size_t>(walked)) : steering.wantedBefore(goal, walked);
        // A phrase that others replay starts where a walk goes after the cadence.
        if (section.letter != '\0' && walked > 0 && !closingTokens.empty())
            for (std::size_t t = 0; t < wanted.front().size(); ++t)
                wanted.front()[t] = wanted.front()[t] && afterCadence[t];
        return wanted;
    }

    // Walks section `s`, steered into its cadence, then plays the cadence.
    void compose(std::size_t s, bool closes)
    {
        const FormSection& section = plan.sections[s];
        const int start = section.firstSegment * segmentTicks;
        const int cadenceLength = cadenceLengthOf(section, closes);
        const int walked = section.segments - cadenceLength;
        const std::vector<TokenSet> wanted = wantedIn(s, cadenceLength, walked);

        const Aim aim = aimOf(section);
        const TokenSet aimed = aim.side != 0 ? aimedTokens(aim) : TokenSet{};
        Heard heard;
        const ChordTokens& tokens = walk.chain.model.tokens;
        for (int p = 0; p < walked; ++p)
        {
            int token;
            if (options.opening && s == 0 && p < 2)
                token = numberOf(walk.chain, tokens.at(std::min<qsizetype>(p, tokens.size() - 1)));
            else
                token = steeredStep(walk.chain, older, newer, walk.fallback, wanted[p].empty() ? nullptr : &wanted[p],
                                    close.dominant[newer] ? &close.tonic : nullptr, aimed.empty() ? nullptr : &aimed);
            const QList<Pattern>* patterns = walk.chain.patterns[token];
            const int pattern = patterns != nullptr ? playPatternAimed(walk.chain, start + p * segmentTicks,
                                                                       heard.walked, *patterns, aim)
                                                    : -1;
            report.segments.push_back({token, pattern});
            heard.played.push_back({token, pattern});
            older = std::exchange(newer, token);
        }
        // The cadence is the template's own closing; the piece's close also
        // slows and lets its final chord ring.
        const std::vector<TemplateSegment> cadence(closing.end() - cadenceLength, closing.end());
        if (closes)
            playClosing(walk.chain, cadence, pieceEnd, heard.cadence, report);
        for (int c = 0; c < cadenceLength; ++c)
        {
            const int token = closingTokens[available() - cadenceLength + c];
            if (!closes)
            {
                playPatternEvents(start + (walked + c) * segmentTicks, heard.cadence,
                                  walk.chain.patterns[token]->at(cadence[c].pattern), walk.chain.random,
                                  walk.chain.transposition);
                report.segments.push_back({token, cadence[c].pattern});
            }
            heard.played.push_back({token, cadence[c].pattern});
            older = std::exchange(newer, token);
        }

        heard.levelShift = section.letter == '\0' ? std::vector<int>(static_cast<std::size_t>(section.segments), 0)
                                                   : arcShifts(heard, section.firstSegment, section.segments);
        addShaped(sequence, heard.walked, 0, heard.levelShift, section.firstSegment, section.velocityShift);
        addShaped(sequence, heard.cadence, 0, heard.levelShift, section.firstSegment, section.velocityShift);
        heard.older = older;
        heard.newer = newer;
        heardSections.emplace(static_cast<int>(s), std::move(heard));
    }
};
}

void walkForm(const FormPlan& plan, FormWalk walk, juce::MidiMessageSequence& sequence, WalkReport& report,
              const WalkOptions& options)
{
    if (plan.sections.empty())
        return;
    FormWalker walker(plan, walk, sequence, report, options);

    // The last section to play each first hearing, after which it is let go.
    std::vector<std::size_t> lastHearing(plan.sections.size());
    for (std::size_t s = 0; s < plan.sections.size(); ++s)
        lastHearing[plan.sections[s].firstHearing] = s;
    for (std::size_t s = 0; s < plan.sections.size(); ++s)
    {
        const FormSection& section = plan.sections[s];
        const bool closes = options.ending && s + 1 == plan.sections.size();
        if (section.letter != '\0')
        {
            report.phraseStarts.push_back(section.firstSegment);
            report.phraseLetters.push_back(section.letter);
        }
        if (section.firstHearing != static_cast<int>(s))
            walker.replay(s, closes);
        else
            walker.compose(s, closes);
        if (lastHearing[section.firstHearing] == s)
            walker.heardSections.erase(section.firstHearing);
    }
}
