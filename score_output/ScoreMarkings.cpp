#include "ScoreMarkings.h"

#include <optional>

Anchor anchorFor(const Marking& m, const MeasureLayout& layout)
{
    if (m.tick >= measureTicks)
        return {layout.voices.size() - 1, layout.voices.last().elements.size(), 0};
    std::optional<Anchor> fallback;
    for (int pass = 0; pass < 2; ++pass)
        for (qsizetype v = 0; v < layout.voices.size(); ++v)
        {
            const VoiceLine& line = layout.voices[v];
            if ((line.staff == m.staff) != (pass == 0))
                continue;
            for (qsizetype e = 0; e < line.elements.size(); ++e)
            {
                const Element& el = line.elements[e];
                if (el.start == m.tick)
                    return {v, e, 0};
                if (!fallback && line.staff == m.staff && el.start < m.tick && m.tick < el.start + el.duration)
                    fallback = Anchor{v, e, m.tick - el.start};
            }
        }
    return fallback.value_or(Anchor{0, 0, m.tick});
}
