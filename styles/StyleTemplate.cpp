/*
 * Learns a style's template from its compiled-in performance and chord text, then sets the
 * catalog's notation path, mode and tempo range on it.
 */
#include "StyleTemplate.h"

std::optional<Template> learnStyle(const Style& style)
{
    std::optional<Template> model = learnTemplate(embeddedResource(QString::fromLatin1(style.performancePath)),
                                                  embeddedResource(QString::fromLatin1(style.chordTextPath)));
    // When learning fails, the empty optional goes back untouched.
    if (!model)
        return model;
    model->notationPath = QString::fromLatin1(style.notationPath);
    model->minor = style.mode == KeyMode::minor;
    model->tempos = {style.fastestTempo, style.slowestTempo};
    return model;
}
