// The MIDI part of JUCE's juce_audio_basics module: messages, sequences,
// buffers and files, all Palimora uses of it. The module's own unit compiles
// its audio buffers, synthesiser, MPE and sources too, about half of its
// compile for code no program of ours calls.
#include <juce_audio_basics/juce_audio_basics.h>

#include <juce_audio_basics/midi/juce_MidiBuffer.cpp>
#include <juce_audio_basics/midi/juce_MidiFile.cpp>
#include <juce_audio_basics/midi/juce_MidiMessage.cpp>
#include <juce_audio_basics/midi/juce_MidiMessageSequence.cpp>
