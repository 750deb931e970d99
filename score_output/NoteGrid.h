// Where a measure's notes start and end on the written grid: how each beat of
// a voice divides (sixteenths or triplet eighths), notes snapped to it, a
// key struck again ending the note that holds it, and notes held on under
// the pedal or together with those struck with them.
#pragma once

#include <QList>

#include <array>

#include "MeasureLayout.h"

inline constexpr int halfBar = barTicks / 2;
inline constexpr int sixteenth = quarterTicks / 4;
inline constexpr int tripletEighth = quarterTicks / 3;

// How a voice divides one beat: in sixteenths or in triplet eighths.
enum class Grid { Sixteenths, Triplets };
using VoiceGrid = std::array<Grid, 4>; // one a beat

// Each beat's division, chosen by where `notes` start and end inside it.
VoiceGrid voiceGrid(const QList<MeasureNote*>& notes);

// The grid's unit at `tick`: a sixteenth or a triplet eighth.
int gridUnit(const VoiceGrid& grid, int tick);

// Moves the starts and ends of `notes` to the nearest point of `grid`; a
// note keeps at least one unit.
void snapToGrid(const QList<MeasureNote*>& notes, const VoiceGrid& grid);

// A key struck again while another note of it still sounds ends that note
// first, as the MIDI file does; a key struck twice at once is written once,
// as long as it sounds: until the earlier of the two releases. `grids` are
// the four voices' (upper staff first).
void endHeldNotesAtRestrikes(QList<MeasureNote>& notes, const std::array<VoiceGrid, 4>& grids);

// Notes of one voice (`notes`, among `all` of the measure) struck together
// end together where they part inside one beat or under the pedal; under
// the pedal, a note that leaves a rest inside a beat is written on to the
// voice's next onset.
void holdUnderPedal(const QList<MeasureNote*>& notes, const QList<MeasureNote>& all, const QList<HeldSpan>& pedal);

// Whether a staff's notes read as chords of one voice: any two that sound
// at once start and end together.
bool oneRhythm(const QList<MeasureNote*>& notes);
