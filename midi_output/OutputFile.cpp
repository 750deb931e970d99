#include "OutputFile.h"

#include <utility>

#include "FileSaving.h"

juce::MidiFile newOutputMidiFile()
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote(quarterTicks);
    return file;
}

void labelPiece(juce::MidiMessageSequence& sequence, const PieceLabel& label)
{
    juce::MidiMessageSequence start;
    start.addEvent(juce::MidiMessage::textMetaEvent(3, juce::String::fromUTF8(label.name.c_str())), 0.0);
    start.addEvent(juce::MidiMessage::timeSignatureMetaEvent(4, 4), 0.0);
    start.addEvent(juce::MidiMessage::keySignatureMetaEvent(label.fifths, false), 0.0);
    start.addEvent(juce::MidiMessage::textMetaEvent(1, juce::String::fromUTF8(label.text.c_str())), 0.0);
    start.addSequence(sequence, 0.0);
    sequence.swapWith(start);
}

juce::MemoryBlock encodeOutputFile(juce::MidiFile& file, juce::MidiMessageSequence&& sequence)
{
    sequence.updateMatchedPairs();

    file.addTrack(juce::MidiMessageSequence());
    const_cast<juce::MidiMessageSequence*>(file.getTrack(file.getNumTracks() - 1))->swapWith(sequence);

    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream(bytes, false);
        file.writeTo(stream);
    } // the stream trims the block to the bytes written when it closes
    return bytes;
}

bool saveOutputFile(juce::MidiFile& file, juce::MidiMessageSequence&& sequence, const char* path)
{
    const juce::MemoryBlock bytes = encodeOutputFile(file, std::move(sequence));
    return saveFile(path, bytesContent(bytes.getData(), bytes.getSize()));
}
