#include "SongForm.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "Ending.h"
#include "FormDynamics.h"
#include "HarmonicSteering.h"
#include "RegisterAims.h"

namespace
{
// A phrase's close as played: its segments (before their loudness is
// shaped), what they played and the walk's last two tokens after them.
struct End
{
    std::vector<PlayedEvents> events;
    std::vector<PlayedSegment> played;
    int older = 0;
    int newer = 0;
};

// What a walked section leaves for its replays: the segments before its
// close, as played, and each way it may close: fully, on the closing's
// tonic, or openly, on its dominant.
struct Heard
{
    std::vector<PlayedEvents> walked;  // the segments before the close
    std::vector<PlayedSegment> played; // per segment before the close
    std::optional<End> full;           // none for the piece's close, which plays the closing anew
    std::optional<End> open;           // none when no hearing closes openly or the walk cannot reach it
    std::vector<int> levelShift;       // per segment, the arc's
};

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
    Registers registers;
    std::vector<PlayedEvents> sectionEvents; // the current section's segments as added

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
        registers = registersOf(walk.chain, closing, closingTokens);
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

    char themeLetter() const
    {
        for (const FormSection& section : plan.sections)
            if (section.letter != '\0')
                return section.letter;
        return '\0';
    }

    // Adds segment events shaped by the section's level shifts, each segment
    // by its own (the first at index `first`), `ticksLater` than played.
    void addShaped(const std::vector<PlayedEvents>& segments, const std::vector<int>& levelShift, int first,
                   int shift, int ticksLater = 0)
    {
        for (std::size_t k = 0; k < segments.size(); ++k)
        {
            sectionEvents.push_back(shaped(segments[k], levelShift[first + k] + shift));
            addPlayedEvents(sequence, sectionEvents.back(), ticksLater);
        }
    }

    // Adds a closing over the section's last segments, shaped as the
    // segments of the section `levelShift` belongs to.
    void addShapedClosing(PlayedClosing played, const FormSection& section, const std::vector<int>& levelShift)
    {
        const int first = section.segments - static_cast<int>(played.segments.size());
        for (std::size_t c = 0; c < played.segments.size(); ++c)
        {
            played.segments[c] = shaped(played.segments[c], levelShift[first + c] + section.velocityShift);
            sectionEvents.push_back(played.segments[c]);
        }
        addClosing(sequence, played);
    }

    // The closing's dominant bass and how many of a cadence's first segments
    // are dominants: an open close ends on those.
    int rootClass() const
    {
        const QList<Pattern>* patterns = closing.empty() ? nullptr : walk.chain.patterns[closingTokens.front()];
        return patterns == nullptr ? -1 : bassClassOf(patterns->at(closing.front().pattern));
    }
    int halfCloseOf(int cadenceLength) const
    {
        int half = 0;
        while (half + 1 < cadenceLength && close.dominant[closingTokens[available() - cadenceLength + half]])
            ++half;
        return half;
    }

    // Whether a close whose last token is `last` may be followed by section
    // s + 1: a walked one follows any; a replayed one only a close its first
    // token succeeds.
    bool leadsOn(std::size_t s, int last)
    {
        if (s + 1 >= plan.sections.size())
            return true;
        const FormSection& next = plan.sections[s + 1];
        if (next.firstHearing == static_cast<int>(s + 1))
            return true;
        const Heard& heard = heardSections.at(next.firstHearing);
        return heard.played.empty() || steering.successorsOf(last)[heard.played.front().token] != 0;
    }

    // The tune's last key in what `played` played last; -1 without one.
    int lastKeyOf(const std::vector<PlayedSegment>& played) const
    {
        if (played.empty() || played.back().pattern < 0)
            return -1;
        return lastTopOf(walk.chain.patterns[played.back().token]->at(played.back().pattern));
    }

    // Plays the first `count` segments of `tokens` with their closing
    // Patterns from the `first`-th segment of a section starting at `start`,
    // each dominant on its inverted Pattern (invertedPattern) taking up the
    // tune from `fromKey` or from the segment before, into `end`.
    void playCadence(const std::vector<int>& tokens, const std::vector<TemplateSegment>& cadence, int count,
                     int start, int first, int fromKey, End& end)
    {
        const int root = rootClass();
        for (int c = 0; c < count; ++c)
        {
            const int token = tokens[static_cast<std::size_t>(c)];
            const QList<Pattern>& patterns = *walk.chain.patterns[token];
            const int key = end.played.empty() ? fromKey : lastKeyOf(end.played);
            const int pattern = close.dominant[token] ? invertedPattern(patterns, cadence[c].pattern, root, key)
                                                      : cadence[c].pattern;
            end.events.push_back(performPattern(start + (first + c) * segmentTicks, patterns.at(pattern),
                                                walk.chain.random, walk.chain.transposition));
            end.played.push_back({token, pattern});
            end.older = std::exchange(end.newer, token);
        }
    }

    // Adds a close as heard, shaped from the section's `first`-th segment.
    void addEnd(const End& end, const Heard& heard, int first, int shift, int ticksLater)
    {
        addShaped(end.events, heard.levelShift, first, shift, ticksLater);
        report.segments.insert(report.segments.end(), end.played.begin(), end.played.end());
        older = end.older;
        newer = end.newer;
    }

    // The close section `s` plays of those `heard` holds: openly when it
    // should and the next section may follow it, else fully.
    const End* endFor(std::size_t s, const Heard& heard)
    {
        if (plan.sections[s].opens && heard.open && leadsOn(s, heard.open->newer))
            return &*heard.open;
        return heard.full ? &*heard.full : heard.open ? &*heard.open : nullptr;
    }

    // Plays the first hearing of section `s` again; the piece's close plays
    // the template's closing, slowing and ringing, in place of its cadence.
    void replay(std::size_t s, bool closes)
    {
        const FormSection& section = plan.sections[s];
        const Heard& heard = heardSections.at(section.firstHearing);
        const FormSection& first = plan.sections[section.firstHearing];
        const int offset = (section.firstSegment - first.firstSegment) * segmentTicks;
        // The piece's close takes the section's last segments, as many as it
        // has, however few of them the first hearing's cadence took.
        const std::size_t closingLength = closes ? std::min(closing.size(), std::size_t(section.segments)) : 0;
        const std::size_t kept =
            closes ? std::min(heard.walked.size(), std::size_t(section.segments) - closingLength) : heard.walked.size();
        const std::vector<PlayedEvents> walked(heard.walked.begin(),
                                               heard.walked.begin() + static_cast<std::ptrdiff_t>(kept));
        addShaped(walked, heard.levelShift, 0, section.velocityShift, offset);
        report.segments.insert(report.segments.end(), heard.played.begin(),
                               heard.played.begin() + static_cast<std::ptrdiff_t>(kept));
        if (closes)
        {
            const std::vector<TemplateSegment> last(closing.end() - static_cast<std::ptrdiff_t>(closingLength),
                                                    closing.end());
            addShapedClosing(playClosing(walk.chain, last, pieceEnd, report), section, heard.levelShift);
            if (closingLength >= 2)
                std::tie(older, newer) = std::pair{closingTokens.end()[-2], closingTokens.back()};
        }
        else if (const End* end = endFor(s, heard); end != nullptr)
            addEnd(*end, heard, static_cast<int>(kept), section.velocityShift, offset);
        else
        {
            older = heard.played.size() >= 2 ? heard.played.end()[-2].token : older;
            newer = heard.played.empty() ? newer : heard.played.back().token;
        }
    }

    // Walks one segment at position `p` of a section starting at `start`,
    // steered by `wanted` and `runUp` (either may be empty: no condition) and
    // aimed by `aim`; what it played goes to `events` and `played`.
    void step(int p, int start, const TokenSet& wanted, const TokenSet& runUp, const Aim& aim, const TokenSet& aimed,
              std::vector<PlayedEvents>& events, std::vector<PlayedSegment>& played)
    {
        const int token = steeredStep(walk.chain, older, newer, walk.fallback, wanted.empty() ? nullptr : &wanted,
                                      close.dominant[newer] ? &close.tonic : nullptr, aimed.empty() ? nullptr : &aimed,
                                      runUp.empty() ? nullptr : &runUp);
        const QList<Pattern>* patterns = walk.chain.patterns[token];
        AimedPlay play = patterns != nullptr ? playPatternAimed(walk.chain, start + p * segmentTicks, *patterns, aim)
                                             : AimedPlay{-1, {}};
        played.push_back({token, play.pattern});
        events.push_back(std::move(play.events));
        older = std::exchange(newer, token);
    }

    // Walks section `s`, steered into its cadence, then plays the cadence:
    // the piece's close plays the closing itself; a phrase keeps both a full
    // close and, when one of its hearings is answered, an open one, and plays
    // the one its place asks for.
    void compose(std::size_t s, bool closes)
    {
        const FormSection& section = plan.sections[s];
        const int start = section.firstSegment * segmentTicks;
        const int cadenceLength = cadenceLengthOf(section, closes);
        const int walked = section.segments - cadenceLength;
        const std::vector<TokenSet> wanted = wantedIn(s, cadenceLength, walked);
        const std::vector<int> cadenceTokens(closingTokens.end() - cadenceLength, closingTokens.end());
        // An open close walks up to the cadence's dominants in place of its
        // first segments; the walk before it is steered so that it can.
        const int half = closes ? 0 : halfCloseOf(cadenceLength);
        bool answered = false;
        bool afterOpen = false;
        for (std::size_t t = s; t < plan.sections.size(); ++t)
            if (plan.sections[t].firstHearing == static_cast<int>(s))
            {
                answered = answered || plan.sections[t].opens;
                afterOpen = afterOpen || (t > 0 && plan.sections[t - 1].opens);
            }
        const bool opens = half > 0 && answered && walked > 0;
        const int openWalked = walked + cadenceLength - half;
        const std::vector<TokenSet> openWanted =
            opens ? steering.wantedBefore(steering.only(cadenceTokens.front()), openWalked) : std::vector<TokenSet>{};

        // The theme, heard most, is walked so that no full close comes in
        // the segments just before its cadence, where it would take the
        // cadence's place; other phrases may wander into one, as real
        // music's do now and then.
        std::vector<TokenSet> runUp = wanted;
        if (!close.dominant.empty() && section.letter == themeLetter())
            shunInnerCloses(steering, close, runUp, 0);
        auto narrow = [](TokenSet& set, const TokenSet& by) {
            TokenSet both = set;
            for (std::size_t t = 0; t < both.size() && t < by.size(); ++t)
                both[t] = both[t] && by[t];
            if (std::find(both.begin(), both.end(), 1) != both.end())
                set = std::move(both);
        };
        for (int p = 0; opens && p < walked; ++p)
            narrow(runUp[p], openWanted[p]);
        // A phrase heard after an open close had best start where its
        // dominant goes too.
        if (afterOpen && walked > 0 && half > 0)
            narrow(runUp.front(), steering.successorsOf(cadenceTokens[half - 1]));

        const Aim aim = aimOf(registers, section.letter, themeLetter());
        const TokenSet aimed = aim.side != 0 ? aimedTokens(registers, aim) : TokenSet{};
        Heard& heard = heardSections[static_cast<int>(s)];
        const ChordTokens& tokens = walk.chain.model.tokens;
        for (int p = 0; p < walked; ++p)
            if (options.opening && s == 0 && p < 2)
            {
                const int token = numberOf(walk.chain, tokens.at(std::min<qsizetype>(p, tokens.size() - 1)));
                const QList<Pattern>* patterns = walk.chain.patterns[token];
                AimedPlay play = patterns != nullptr
                                     ? playPatternAimed(walk.chain, start + p * segmentTicks, *patterns, aim)
                                     : AimedPlay{-1, {}};
                heard.played.push_back({token, play.pattern});
                heard.walked.push_back(std::move(play.events));
                older = std::exchange(newer, token);
            }
            else
                step(p, start, wanted[p], runUp[p], aim, aimed, heard.walked, heard.played);
        report.segments.insert(report.segments.end(), heard.played.begin(), heard.played.end());

        // The cadence is the template's own closing; the piece's close also
        // slows and lets its final chord ring.
        const std::vector<TemplateSegment> cadence(closing.end() - cadenceLength, closing.end());
        if (closes)
        {
            PlayedClosing closed = playClosing(walk.chain, cadence, pieceEnd, report);
            std::vector<PlayedEvents> all = heard.walked;
            all.insert(all.end(), closed.segments.begin(), closed.segments.end());
            heard.levelShift = arcShifts(all);
            addShaped(heard.walked, heard.levelShift, 0, section.velocityShift);
            addShapedClosing(std::move(closed), section, heard.levelShift);
            return;
        }
        End full{{}, {}, older, newer};
        playCadence(cadenceTokens, cadence, cadenceLength, start, walked, lastKeyOf(heard.played), full);
        if (opens && openWanted[static_cast<std::size_t>(walked - 1)][newer])
        {
            const int atClose[2] = {older, newer};
            End open;
            for (int p = walked; p < openWalked; ++p)
                step(p, start, openWanted[p], openWanted[p], aim, aimed, open.events, open.played);
            open.older = older;
            open.newer = newer;
            playCadence(cadenceTokens, cadence, half, start, openWalked, -1, open);
            // A run-up that could not reach the cadence leaves the phrase its full close.
            if (steering.successorsOf(open.played[static_cast<std::size_t>(cadenceLength - half - 1)].token)
                    [cadenceTokens.front()])
                heard.open = std::move(open);
            std::tie(older, newer) = std::pair{atClose[0], atClose[1]};
        }
        if (cadenceLength > 0)
            heard.full = std::move(full);

        const End* end = endFor(s, heard);
        std::vector<PlayedEvents> all = heard.walked;
        if (end != nullptr)
            all.insert(all.end(), end->events.begin(), end->events.end());
        heard.levelShift = section.letter == '\0' ? std::vector<int>(static_cast<std::size_t>(section.segments), 0)
                                                    : arcShifts(all);
        addShaped(heard.walked, heard.levelShift, 0, section.velocityShift);
        if (end != nullptr)
            addEnd(*end, heard, walked, section.velocityShift, 0);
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
        walker.sectionEvents.clear();
        if (section.firstHearing != static_cast<int>(s))
            walker.replay(s, closes);
        else
            walker.compose(s, closes);
        report.phrases.push_back(
            {section.firstSegment, section.segments, section.letter, meanVelocity(walker.sectionEvents)});
        if (lastHearing[section.firstHearing] == s)
            walker.heardSections.erase(section.firstHearing);
    }
}
