#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "FileSaving.h"

namespace
{
// The stream the file is written through into a save: the few small writes
// of the headers are gathered, the track (which the writer encodes whole in
// a buffer of its own first) is passed on in one piece, so the encoded file
// is never held a second time.
class SinkStream final : public juce::OutputStream
{
public:
    explicit SinkStream(const ByteSink& into) : sink(into) {}

    // Whether every byte reached the sink; when not, errno as the failed
    // write left it.
    bool finish()
    {
        flushGathered();
        if (failed)
            errno = failure;
        return !failed;
    }

    void flush() override { flushGathered(); }

    bool setPosition(juce::int64) override { return false; } // the writer only appends

    juce::int64 getPosition() override { return written; }

    bool write(const void* data, std::size_t size) override
    {
        written += static_cast<juce::int64>(size);
        if (size == 0) // no bytes, and perhaps no pointer to them
            return !failed;
        if (gatheredBytes + size <= sizeof gathered)
        {
            std::memcpy(gathered + gatheredBytes, data, size);
            gatheredBytes += size;
            return !failed;
        }
        flushGathered();
        pass(data, size);
        return !failed;
    }

private:
    void flushGathered()
    {
        pass(gathered, gatheredBytes);
        gatheredBytes = 0;
    }

    void pass(const void* data, std::size_t size)
    {
        if (failed || size == 0)
            return;
        if (!sink(data, size))
        {
            failed = true;
            failure = errno;
        }
    }

    const ByteSink& sink;
    char gathered[256];
    std::size_t gatheredBytes = 0;
    juce::int64 written = 0;
    bool failed = false;
    int failure = 0;
};

// Links the note pairs and moves the events into the file as its last
// track, without copying them.
void addOutputTrack(juce::MidiFile& file, juce::MidiMessageSequence&& sequence)
{
    sequence.updateMatchedPairs();
    file.addTrack(juce::MidiMessageSequence());
    const_cast<juce::MidiMessageSequence*>(file.getTrack(file.getNumTracks() - 1))->swapWith(sequence);
}
}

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
    start.addEvent(juce::MidiMessage::keySignatureMetaEvent(label.fifths, label.minor), 0.0);
    start.addEvent(juce::MidiMessage::textMetaEvent(1, juce::String::fromUTF8(label.text.c_str())), 0.0);
    start.addSequence(sequence, 0.0);
    sequence.swapWith(start);
}

juce::MemoryBlock encodeOutputFile(juce::MidiFile& file, juce::MidiMessageSequence&& sequence)
{
    addOutputTrack(file, std::move(sequence));
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream(bytes, false);
        file.writeTo(stream);
    } // the stream trims the block to the bytes written when it closes
    return bytes;
}

bool saveOutputFile(juce::MidiFile& file, juce::MidiMessageSequence&& sequence, const char* path)
{
    // The track is added before the save starts: a later stage (the audio)
    // reads the events from the file, whatever became of the save.
    addOutputTrack(file, std::move(sequence));
    FileContent content;
    content.write = [&file](const ByteSink& sink) {
        SinkStream stream(sink);
        const bool written = file.writeTo(stream);
        return stream.finish() && written;
    };
    return saveFile(path, content);
}
