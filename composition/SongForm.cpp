/*
 * Walks a song-form plan into a MIDI sequence, one section at a time and in plan order. walkForm
 * makes one FormWalker; for each section it either composes a first hearing or replays an earlier
 * one. compose stores each first hearing's tokens, events, endings and level shifts in
 * heardSections so that later replays can use them. older and newer carry the walk's last two
 * tokens from one section into the next. sectionEvents is cleared before each section, so every
 * phrase's reported velocity covers that section alone.
 */
#include "SongForm.h"

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "FormDynamics.h"
#include "FormWalker.h"

FormWalker::FormWalker(const FormPlan& formPlan, FormWalk formWalk, juce::MidiMessageSequence& output,
                       WalkReport& walkReport, const WalkOptions& walkOptions)
    : plan(formPlan), walk(formWalk), sequence(output), report(walkReport), options(walkOptions)
{
    // The piece starts as after a cadence.
    if (closing.tokens.size() >= 2)
        std::tie(older, newer) = std::pair{closing.tokens.end()[-2], closing.tokens.back()};
    // afterCadence holds the tokens that may follow the closing's last token; with no closing,
    // every token is allowed.
    afterCadence = closing.tokens.empty() ? TokenSet(walk.chain.tokens.size(), 1)
                                          : steering.successorsOf(closing.tokens.back());
    registers = registersOf(walk.chain, closing.segments, closing.tokens);
    const FormSection& last = plan.sections.back();
    // pieceEnd is the last section's end tick: a last section starting at segment 24 with 8
    // segments ends at 32 * segmentTicks. plan.sections must not be empty, which walkForm checks
    // before constructing.
    pieceEnd = (last.firstSegment + last.segments) * segmentTicks;
}

int FormWalker::cadenceLengthOf(const FormSection& section, bool closes) const
{
    // Example: with available() at 6, an 8-segment section gets a 6-segment cadence if it ends the
    // piece and 4 otherwise; an introduction never gets one.
    return section.letter == '\0' ? 0
           : closes              ? std::min(available(), section.segments)
                                 : std::min(available(), section.segments / 2);
}

char FormWalker::themeLetter() const
{
    // The theme is the letter of the first section that has one; it is '\0' when every section is
    // an introduction.
    for (const FormSection& section : plan.sections)
        if (section.letter != '\0')
            return section.letter;
    return '\0';
}

void FormWalker::addShaped(const std::vector<PlayedEvents>& segments, const std::vector<int>& levelShift, int first,
                           int shift, int ticksLater)
{
    for (std::size_t k = 0; k < segments.size(); ++k)
    {
        // levelShift is read from `first`, so it must hold at least first + segments.size()
        // entries. Each shaped segment is also kept in sectionEvents for the phrase's mean
        // velocity.
        sectionEvents.push_back(shaped(segments[k], levelShift[first + k] + shift));
        addPlayedEvents(sequence, sectionEvents.back(), ticksLater);
    }
}

void FormWalker::addShapedClosing(PlayedClosing played, const FormSection& section, const std::vector<int>& levelShift)
{
    // The closing fills the section's last segments, so its shifts come after the walked ones:
    // with 8 segments and a 3-segment closing, they are entries 5 to 7.
    const int first = section.segments - static_cast<int>(played.segments.size());
    for (std::size_t c = 0; c < played.segments.size(); ++c)
    {
        played.segments[c] = shaped(played.segments[c], levelShift[first + c] + section.velocityShift);
        sectionEvents.push_back(played.segments[c]);
    }
    // `played` is a copy, reshaped in place and then added to the sequence as a whole.
    addClosing(sequence, played);
}

void FormWalker::step(int p, int start, const TokenSet& wanted, const TokenSet& runUp, const Aim& aim,
                      const TokenSet& aimed, std::vector<PlayedEvents>& events, std::vector<PlayedSegment>& played)
{
    // An empty set means no constraint and is passed as null. The close's tonic set is passed only
    // when the current token is one of the close's dominants.
    const int token = steeredStep(walk.chain, older, newer, walk.fallback, wanted.empty() ? nullptr : &wanted,
                                  closing.close.dominant[newer] ? &closing.close.tonic : nullptr,
                                  aimed.empty() ? nullptr : &aimed, runUp.empty() ? nullptr : &runUp);
    const QList<Pattern>* patterns = walk.chain.patterns[token];
    // A token without Patterns plays a silent segment, recorded with pattern -1 and no Pattern
    // draw.
    AimedPlay play = patterns != nullptr ? playPatternAimed(walk.chain, start + p * segmentTicks, *patterns, aim)
                                         : AimedPlay{-1, {}};
    played.push_back({token, play.pattern});
    // Events are only collected here; the caller adds them to the sequence once the phrase's level
    // shifts are known.
    events.push_back(std::move(play.events));
    older = std::exchange(newer, token);
}

void FormWalker::compose(std::size_t s, bool closes)
{
    const FormSection& section = plan.sections[s];
    const int start = section.firstSegment * segmentTicks;
    const int cadenceLength = cadenceLengthOf(section, closes);
    // The segments before the cadence are walked; the rest play the closing's last cadenceLength
    // segments.
    const int walked = section.segments - cadenceLength;
    const std::vector<TokenSet> wanted = wantedIn(s, cadenceLength, walked);
    const std::vector<int> cadenceTokens(closing.tokens.end() - cadenceLength, closing.tokens.end());
    // An open close walks up to the cadence's dominants in place of its
    // first segments; the walk before it is steered so that it can.
    const int half = closes ? 0 : halfCloseOf(closing, cadenceLength);
    // answered is set when some hearing of this phrase, this one included, opens. afterOpen is set
    // when some hearing directly follows a section that opens. Only sections from s onward are
    // scanned.
    bool answered = false;
    bool afterOpen = false;
    for (std::size_t t = s; t < plan.sections.size(); ++t)
        if (plan.sections[t].firstHearing == static_cast<int>(s))
        {
            answered = answered || plan.sections[t].opens;
            afterOpen = afterOpen || (t > 0 && plan.sections[t - 1].opens);
        }
    // The open ending is prepared only when a half close exists, some hearing needs it and there
    // are walked segments to steer toward it.
    const bool opens = half > 0 && answered && walked > 0;
    // The open run-up walks on until only the half close's segments remain. With 8 segments, a
    // 4-segment cadence and a half close of 2, openWalked is 6, so segments 4 and 5 are walked for
    // the open ending.
    const int openWalked = walked + cadenceLength - half;
    const std::vector<TokenSet> openWanted =
        opens ? steering.wantedBefore(steering.only(cadenceTokens.front()), openWalked) : std::vector<TokenSet>{};

    // The theme, heard most, is walked so that no full close comes in
    // the segments just before its cadence, where it would take the
    // cadence's place; other phrases may wander into one, as real
    // music's do now and then.
    std::vector<TokenSet> runUp = wanted;
    if (!closing.close.dominant.empty() && section.letter == themeLetter())
        shunInnerCloses(steering, closing.close, runUp, 0);
    // Keeps the intersection only when some token survives it; otherwise `set` stays as it was.
    // Example: {1,1,0} narrowed by {0,0,1} stays {1,1,0}, so a step is never left with nothing
    // allowed.
    auto narrow = [](TokenSet& set, const TokenSet& by) {
        TokenSet both = set;
        for (std::size_t t = 0; t < both.size() && t < by.size(); ++t)
            both[t] = both[t] && by[t];
        if (std::find(both.begin(), both.end(), 1) != both.end())
            set = std::move(both);
    };
    // Both endings share the walked segments, so those segments are also steered toward the open
    // run-up wherever that leaves a choice.
    for (int p = 0; opens && p < walked; ++p)
        narrow(runUp[p], openWanted[p]);
    // A phrase heard after an open close had best start where its
    // dominant goes too.
    if (afterOpen && walked > 0 && half > 0)
        narrow(runUp.front(), steering.successorsOf(cadenceTokens[half - 1]));

    const Aim aim = aimOf(registers, section.letter, themeLetter());
    // With no aim, the set is left empty, which step passes on as no constraint.
    const TokenSet aimed = aim.side != 0 ? aimedTokens(registers, aim) : TokenSet{};
    // operator[] creates the stored hearing on first use; walkForm erases it after its last
    // replay.
    HeardPhrase& heard = heardSections[static_cast<int>(s)];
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
    if (closes)
    {
        // The piece's last section ends on the template's own last cadenceLength segments. Its
        // level shifts span the walked and closing events together, and it stores no ending in
        // heard.
        const std::vector<TemplateSegment> cadence(closing.segments.end() - cadenceLength, closing.segments.end());
        PlayedClosing closed = playClosing(walk.chain, cadence, pieceEnd, report);
        std::vector<PlayedEvents> all = heard.walked;
        all.insert(all.end(), closed.segments.begin(), closed.segments.end());
        heard.levelShift = arcShifts(all);
        addShaped(heard.walked, heard.levelShift, 0, section.velocityShift);
        addShapedClosing(std::move(closed), section, heard.levelShift);
        return;
    }
    // The full close starts from the walk's current pair; playCadence also receives the last key
    // the walked segments played.
    PhraseEnd full{{}, {}, older, newer};
    playCadence(walk.chain, closing, cadenceLength, cadenceLength, start + walked * segmentTicks,
                lastKeyOf(walk.chain, heard.played), full);
    // The open ending is tried only when the last walked token lies in the run-up's wanted set, so
    // the run-up can go on from it.
    if (opens && openWanted[static_cast<std::size_t>(walked - 1)][newer])
    {
        // The run-up moves older and newer. They are put back to the pair at the close, so the
        // next section starts from the same pair whether or not the open ending was kept.
        const int atClose[2] = {older, newer};
        PhraseEnd open;
        for (int p = walked; p < openWalked; ++p)
            step(p, start, openWanted[p], openWanted[p], aim, aimed, open.events, open.played);
        open.older = older;
        open.newer = newer;
        // open.played now holds the run-up's cadenceLength - half segments. Its last token must
        // lead to the cadence's first token, or the open ending is not stored.
        playCadence(walk.chain, closing, cadenceLength, half, start + openWalked * segmentTicks, -1, open);
        // A run-up that could not reach the cadence leaves the phrase its full close.
        if (steering.successorsOf(open.played[static_cast<std::size_t>(cadenceLength - half - 1)].token)
                [cadenceTokens.front()])
            heard.open = std::move(open);
        std::tie(older, newer) = std::pair{atClose[0], atClose[1]};
    }
    if (cadenceLength > 0)
        heard.full = std::move(full);

    // endFor picks the stored ending this hearing plays, or none. The level shifts cover the
    // walked events plus that ending; an introduction gets all-zero shifts and keeps its level.
    const PhraseEnd* end = endFor(s, heard);
    std::vector<PlayedEvents> all = heard.walked;
    if (end != nullptr)
        all.insert(all.end(), end->events.begin(), end->events.end());
    heard.levelShift = section.letter == '\0' ? std::vector<int>(static_cast<std::size_t>(section.segments), 0)
                                                : arcShifts(all);
    addShaped(heard.walked, heard.levelShift, 0, section.velocityShift);
    if (end != nullptr)
        addEnd(*end, heard, walked, section.velocityShift, 0);
}

std::vector<TokenSet> FormWalker::wantedIn(std::size_t s, int cadenceLength, int walked)
{
    const FormSection& section = plan.sections[s];
    TokenSet goal;
    // With a cadence of its own, the walk is steered to arrive at the closing token at available()
    // - cadenceLength.
    if (cadenceLength > 0)
        goal = steering.only(closing.tokens[available() - cadenceLength]);
    else if (s + 1 < plan.sections.size())
    {
        const FormSection& next = plan.sections[s + 1];
        const bool nextCloses = options.ending && s + 2 == plan.sections.size();
        const int nextCadence = cadenceLengthOf(next, nextCloses);
        const int nextWalked = next.segments - nextCadence;
        // Without a cadence, the goal is whatever may follow a cadence. When the next section
        // walks into a cadence, the goal is narrowed to tokens from which that walk can reach it
        // in nextWalked steps.
        goal = afterCadence;
        if (nextCadence > 0 && nextWalked > 0)
        {
            const TokenSet reaching =
                steering.wantedBefore(steering.only(closing.tokens[available() - nextCadence]), nextWalked).front();
            for (std::size_t t = 0; t < goal.size(); ++t)
                goal[t] = goal[t] && reaching[t];
        }
    }
    // With no goal, as for a last section without a cadence, each walked segment gets an empty
    // set, that is, no constraint, and the loop below does nothing.
    std::vector<TokenSet> wanted =
        goal.empty() ? std::vector<TokenSet>(static_cast<std::size_t>(walked)) : steering.wantedBefore(goal, walked);
    // A phrase that others replay starts where a walk goes after the cadence.
    if (section.letter != '\0' && walked > 0 && !closing.tokens.empty())
        for (std::size_t t = 0; t < wanted.front().size(); ++t)
            wanted.front()[t] = wanted.front()[t] && afterCadence[t];
    return wanted;
}

void walkForm(const FormPlan& plan, FormWalk walk, juce::MidiMessageSequence& sequence, WalkReport& report,
              const WalkOptions& options)
{
    // An empty plan adds nothing to the sequence or the report.
    if (plan.sections.empty())
        return;
    FormWalker walker(plan, walk, sequence, report, options);

    // The last section to play each first hearing, after which it is let go.
    std::vector<std::size_t> lastHearing(plan.sections.size());
    // Later sections overwrite earlier ones, so each entry ends as the highest section hearing
    // that phrase. firstHearing must be a valid section index.
    for (std::size_t s = 0; s < plan.sections.size(); ++s)
        lastHearing[plan.sections[s].firstHearing] = s;
    for (std::size_t s = 0; s < plan.sections.size(); ++s)
    {
        const FormSection& section = plan.sections[s];
        // Only the plan's last section closes the piece, and only when the ending option is set.
        const bool closes = options.ending && s + 1 == plan.sections.size();
        walker.sectionEvents.clear();
        if (section.firstHearing != static_cast<int>(s))
            walker.replay(s, closes);
        else
            walker.compose(s, closes);
        report.phrases.push_back(
            {section.firstSegment, section.segments, section.letter, meanVelocity(walker.sectionEvents)});
        // Erasing after the last hearing frees the stored events; no later section needs them.
        if (lastHearing[section.firstHearing] == s)
            walker.heardSections.erase(section.firstHearing);
    }
}
