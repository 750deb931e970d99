// How loud a song form's phrases are played: the loudness of a phrase swells
// toward its middle and eases into its cadence, each segment's level pulled
// part of the way to that arc around the phrase's own mean, its accents
// leaned on (its notes spread wider around their mean); and the whole phrase
// moved by where it stands on its round's arc (FormPlan.h). Applied to a
// phrase's played segments before they are added to the piece.
#pragma once

#include <vector>

#include "PatternRendering.h"

// The velocity steps, per segment, that pull `segments` (a phrase's played
// segments, in order) toward the phrase's arc. Silent segments move nothing.
std::vector<int> arcShifts(const std::vector<PlayedEvents>& segments);

// `events` with every note's velocity spread around the notes' mean and moved
// by `shift`, kept within 1 to 127; pedal events and note ends unchanged.
PlayedEvents shaped(const PlayedEvents& events, int shift);

// The mean velocity of the notes of `segments`, rounded; 0 without notes.
int meanVelocity(const std::vector<PlayedEvents>& segments);
