#include "PatternLibrary.h"

juce::MidiMessageSequence prepareTemplateTrack(juce::MidiFile templateFile)
{
    juce::MidiMessageSequence track;
    // The file hands its tracks out read-only, but this copy is ours to empty.
    if (templateFile.getNumTracks() > 0)
        const_cast<juce::MidiMessageSequence*>(templateFile.getTrack(0))->swapWith(track);
    track.updateMatchedPairs();
    return track;
}

namespace
{

bool isLearnable(const juce::MidiMessage& message)
{
    return message.isNoteOn() || (message.isController() && message.getControllerNumber() == sustainPedal);
}

PatternNote patternNoteOf(const juce::MidiMessageSequence::MidiEventHolder& event, double offset)
{
    const juce::MidiMessage& message = event.message;
    if (message.isController())
        return {offset, pedalMarker, message.getControllerValue(), pedalMarker};

    const double t = message.getTimeStamp();
    const double length =
        event.noteOffObject != nullptr ? event.noteOffObject->message.getTimeStamp() - t : double{quarterTicks};
    return {offset, message.getNoteNumber(), message.getVelocity(), length};
}
}

PatternLibrary learnPatterns(const juce::MidiMessageSequence& templateTrack, const ChordTokens& tokens)
{
    PatternLibrary library;
    // Per token, the index of the Pattern its current segment is filling.
    QMap<QString, int> SlotCounters;
    int segmentStart = 0;

    // The current segment's counter and Patterns, looked up once a segment
    // rather than once an event. The pointers stay good while both maps grow:
    // a QMap's values stay where they are when entries are added.
    int current = -1;
    int* counter = nullptr;
    QList<Pattern>* patterns = nullptr;

    for (int j = 0; j < templateTrack.getNumEvents(); ++j)
    {
        const auto* event = templateTrack.getEventPointer(j);
        if (event == nullptr || !isLearnable(event->message))
            continue;
        const double t = event->message.getTimeStamp();

        // Close every segment this event has passed. A segment that stored
        // nothing keeps its token's counter where it was.
        for (; segmentStart + segmentTicks <= t; segmentStart += segmentTicks)
        {
            const int closing = segmentStart / segmentTicks;
            if (closing >= tokens.size())
                continue;
            const QString& token = tokens.at(closing);
            int& closingCounter = closing == current ? *counter : SlotCounters[token];
            const QList<Pattern>& closingPatterns = closing == current ? *patterns : library[token];
            if (closingCounter < closingPatterns.size() && !closingPatterns.at(closingCounter).isEmpty())
                ++closingCounter;
        }

        const int segment = segmentStart / segmentTicks;
        if (segment >= tokens.size())
            break; // unlabelled segments: nothing later can be learned either

        if (segment != current)
        {
            const QString& token = tokens.at(segment);
            current = segment;
            counter = &SlotCounters[token];
            patterns = &library[token];
        }
        if (patterns->size() <= *counter)
            patterns->append(Pattern());
        (*patterns)[*counter].append(patternNoteOf(*event, t - segmentStart));
    }
    return library;
}
