// Replaying a walked section note for note, moved in time and shaped by
// where the replay stands, and choosing the close each hearing plays.
#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "FormWalker.h"

// The piece's last section has nothing after it, so any close may end the piece.
bool FormWalker::leadsOn(std::size_t s, int last)
{
    if (s + 1 >= plan.sections.size())
        return true;
    const FormSection& next = plan.sections[s + 1];
    // A walked next section draws its own first step from wherever this one ends, so it can follow
    // any close.
    if (next.firstHearing == static_cast<int>(s + 1))
        return true;
    const HeardPhrase& heard = heardSections.at(next.firstHearing);
    // A replayed next section starts on its first hearing's first token, which is already fixed.
    // The close's last token must therefore list that token among its successors. When the first
    // hearing played nothing, there is nothing to meet.
    return heard.played.empty() || steering.successorsOf(last)[heard.played.front().token] != 0;
}

const PhraseEnd* FormWalker::endFor(std::size_t s, const HeardPhrase& heard)
{
    return closeFor(heard, plan.sections[s].opens && heard.open && leadsOn(s, heard.open->newer));
}

void FormWalker::addEnd(const PhraseEnd& end, const HeardPhrase& heard, int first, int shift, int ticksLater)
{
    addShaped(end.events, heard.levelShift, first, shift, ticksLater);
    report.segments.insert(report.segments.end(), end.played.begin(), end.played.end());
    // The walk carries on from the close's last two tokens, as if it had just walked them.
    older = end.older;
    newer = end.newer;
}

void FormWalker::replay(std::size_t s, bool closes)
{
    const FormSection& section = plan.sections[s];
    const HeardPhrase& heard = heardSections.at(section.firstHearing);
    const FormSection& first = plan.sections[section.firstHearing];
    // The events move by the distance between the two sections' starts. A first hearing at segment
    // 4 replayed at segment 20 sounds 16 segmentTicks later.
    const int offset = (section.firstSegment - first.firstSegment) * segmentTicks;
    // The piece's close takes the section's last segments, as many as it
    // has, however few of them the first hearing's cadence took.
    const std::size_t closingLength = closes ? std::min(closing.segments.size(), std::size_t(section.segments)) : 0;
    // At the close, the walked segments are cut so that they and the closing together fill the
    // section. A 16-segment section with a 3-segment closing keeps at most 13.
    const std::size_t kept =
        closes ? std::min(heard.walked.size(), std::size_t(section.segments) - closingLength) : heard.walked.size();
    const std::vector<PlayedEvents> walked(heard.walked.begin(),
                                           heard.walked.begin() + static_cast<std::ptrdiff_t>(kept));
    addShaped(walked, heard.levelShift, 0, section.velocityShift, offset);
    report.segments.insert(report.segments.end(), heard.played.begin(),
                           heard.played.begin() + static_cast<std::ptrdiff_t>(kept));
    if (closes)
    {
        const std::vector<TemplateSegment> last(
            closing.segments.end() - static_cast<std::ptrdiff_t>(closingLength), closing.segments.end());
        addShapedClosing(playClosing(walk.chain, last, pieceEnd, report), section, heard.levelShift);
        if (closingLength >= 2)
            std::tie(older, newer) = std::pair{closing.tokens.end()[-2], closing.tokens.back()};
    }
    else if (const PhraseEnd* end = endFor(s, heard); end != nullptr)
        addEnd(*end, heard, static_cast<int>(kept), section.velocityShift, offset);
    else
    {
        // With neither close, the walk carries on from the first hearing's last two walked tokens.
        // It keeps its own tokens where fewer than two were played.
        older = heard.played.size() >= 2 ? heard.played.end()[-2].token : older;
        newer = heard.played.empty() ? newer : heard.played.back().token;
    }
}
