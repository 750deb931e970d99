/*
 * Builds a Template from a performance's bytes and a chord text's bytes, and lists its segments in
 * performance order. learnTemplate fills the tokens first, because learning the patterns, the
 * successions and the closing all read them. It sets the closing last, because the closing is read
 * off the patterns. templateSegments pairs each token's k-th occurrence with that token's Pattern
 * k.
 */
#include "Template.h"

#include <QMap>

std::optional<Template> learnTemplate(const QByteArray& performance, const QByteArray& chordText)
{
    juce::MidiFile file;
    Template model;
    model.tokens = loadChordTokens(chordText);
    if (!loadTemplatePerformance(performance, file) || !hasChordTokens(model.tokens))
        return std::nullopt;
    model.patterns = learnPatterns(prepareTemplateTrack(std::move(file)), model.tokens);
    model.successors = buildSuccessorTable(model.tokens);
    model.closing = lastTemplateSegments(model, closingSegments);
    return model;
}

std::vector<TemplateSegment> templateSegments(const Template& model)
{
    std::vector<TemplateSegment> segments;
    QMap<QString, int> seen; // labels met so far, per token
    for (const QString& token : model.tokens)
    {
        // For tokens C G C, the second C takes Pattern 1, and it is kept only if C learned two
        // Patterns.
        const int pattern = seen[token]++;
        const auto patterns = model.patterns.constFind(token);
        if (patterns != model.patterns.cend() && pattern < patterns->size())
            segments.push_back({token, pattern});
    }
    return segments;
}

std::vector<TemplateSegment> lastTemplateSegments(const Template& model, int count)
{
    std::vector<TemplateSegment> segments = templateSegments(model);
    if (segments.size() > static_cast<std::size_t>(count))
        segments.erase(segments.begin(), segments.end() - count);
    return segments;
}
