#include "SongForm.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "Ending.h"
#include "FormDynamics.h"
#include "HarmonicSteering.h"
#include "RegisterAims.h"

namespace
{
// What a walked section leaves for its replays: its segments as played,
// before their loudness was shaped.
struct Heard
{
    std::vector<PlayedEvents> walked;  // its walked segments
    std::vector<PlayedEvents> cadence; // its cadence's, when it is not the piece's close
    std::vector<int> levelShift;       // per segment, the arc's
    std::vector<PlayedSegment> played; // per segment
    int older = 0;
    int newer = 0;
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
        const std::vector<PlayedEvents> walked(
            heard.walked.begin(),
            heard.walked.begin() + static_cast<std::ptrdiff_t>(std::min(
                                       heard.walked.size(), std::size_t(section.segments) - closingLength)));
        addShaped(walked, heard.levelShift, 0, section.velocityShift, offset);
        const std::size_t kept = heard.played.size() - closingLength;
        report.segments.insert(report.segments.end(), heard.played.begin(),
                               heard.played.begin() + static_cast<std::ptrdiff_t>(kept));
        if (closes)
        {
            const std::vector<TemplateSegment> last(closing.end() - static_cast<std::ptrdiff_t>(closingLength),
                                                    closing.end());
            addShapedClosing(playClosing(walk.chain, last, pieceEnd, report), section, heard.levelShift);
        }
        else
            addShaped(heard.cadence, heard.levelShift, static_cast<int>(heard.walked.size()), section.velocityShift,
                      offset);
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
        // The theme, heard most, is walked so that no full close comes in
        // the segments just before its cadence, where it would take the
        // cadence's place; other phrases may wander into one, as real
        // music's do now and then.
        std::vector<TokenSet> runUp = wanted;
        if (!close.dominant.empty() && section.letter == themeLetter())
            shunInnerCloses(steering, close, runUp, static_cast<std::size_t>(std::max(0, walked - 3)));

        const Aim aim = aimOf(registers, section.letter, themeLetter());
        const TokenSet aimed = aim.side != 0 ? aimedTokens(registers, aim) : TokenSet{};
        Heard heard;
        const ChordTokens& tokens = walk.chain.model.tokens;
        for (int p = 0; p < walked; ++p)
        {
            int token;
            if (options.opening && s == 0 && p < 2)
                token = numberOf(walk.chain, tokens.at(std::min<qsizetype>(p, tokens.size() - 1)));
            else
                token = steeredStep(walk.chain, older, newer, walk.fallback, wanted[p].empty() ? nullptr : &wanted[p],
                                    close.dominant[newer] ? &close.tonic : nullptr, aimed.empty() ? nullptr : &aimed,
                                    runUp[p].empty() ? nullptr : &runUp[p]);
            const QList<Pattern>* patterns = walk.chain.patterns[token];
            AimedPlay play = patterns != nullptr
                                 ? playPatternAimed(walk.chain, start + p * segmentTicks, *patterns, aim)
                                 : AimedPlay{-1, {}};
            report.segments.push_back({token, play.pattern});
            heard.played.push_back({token, play.pattern});
            heard.walked.push_back(std::move(play.events));
            older = std::exchange(newer, token);
        }
        // The cadence is the template's own closing; the piece's close also
        // slows and lets its final chord ring.
        const std::vector<TemplateSegment> cadence(closing.end() - cadenceLength, closing.end());
        PlayedClosing closed;
        if (closes)
            closed = playClosing(walk.chain, cadence, pieceEnd, report);
        for (int c = 0; c < cadenceLength; ++c)
        {
            const int token = closingTokens[available() - cadenceLength + c];
            if (!closes)
            {
                heard.cadence.push_back(performPattern(start + (walked + c) * segmentTicks,
                                                       walk.chain.patterns[token]->at(cadence[c].pattern),
                                                       walk.chain.random, walk.chain.transposition));
                report.segments.push_back({token, cadence[c].pattern});
            }
            heard.played.push_back({token, cadence[c].pattern});
            older = std::exchange(newer, token);
        }

        std::vector<PlayedEvents> all = heard.walked;
        const std::vector<PlayedEvents>& cadenceEvents = closes ? closed.segments : heard.cadence;
        all.insert(all.end(), cadenceEvents.begin(), cadenceEvents.end());
        heard.levelShift = section.letter == '\0' ? std::vector<int>(static_cast<std::size_t>(section.segments), 0)
                                                    : arcShifts(all);
        addShaped(heard.walked, heard.levelShift, 0, section.velocityShift);
        if (closes)
            addShapedClosing(std::move(closed), section, heard.levelShift);
        else
            addShaped(heard.cadence, heard.levelShift, walked, section.velocityShift);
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
