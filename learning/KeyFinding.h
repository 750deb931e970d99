// The key a performance is in, found from how long each pitch class sounds,
// held against how strongly each degree belongs to a major or a minor key.
#pragma once

#include <vector>

#include "SoundingNotes.h"

struct Key
{
    int tonic = 0; // pitch class, 0 = C
    bool minor = false;
};

// The key whose degree profile best matches the notes; C major for none.
Key findKey(const std::vector<SoundingNote>& notes);

// The semitones that move `key` to C major, or a minor key to A minor (its
// relative major to C), by the shorter way: -5 to +6. For a template in minor
// (`minorTemplate`) a minor key goes to C minor and a major one to E flat
// major: files of either mode keep sharing their scale with the first, and
// the template's key is C minor, as the built-in minor styles' is.
int shiftToC(Key key, bool minorTemplate = false);
