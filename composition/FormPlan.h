// The plan of a piece in song form: its bars cut into phrases of 4 or 8
// bars, one letter of the form each, the form going round again while bars
// remain; which phrases replay an earlier one, and how loud each stands on
// the arc of its round.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr int longPhraseBars = 8;
inline constexpr int shortPhraseBars = 4;

// Each round of the form swells and relaxes as a phrase does within it:
// each section is moved as a whole along that arc, by up to roundDepth
// velocity steps from its softest to its loudest, so a replayed phrase comes
// back louder or softer than it was first heard.
inline constexpr double roundDepth = 18.0;

struct FormSection
{
    int firstSegment;
    int segments;
    char letter;       // '\0': the introduction, walked bars before the first phrase
    int firstHearing;  // the section this one replays; its own index when it is walked
    int velocityShift; // added to every note: where the section stands on the piece's arc
    // Whether the phrase is answered by the next and so closes openly, on the
    // dominant: the first of two phrases of one letter. A phrase before
    // another letter closes fully, so that the next starts from a tonic and
    // its own register; so do a round's last phrase and the piece's last.
    bool opens = false;
};

struct FormPlan
{
    int phraseBars = 0;
    std::vector<FormSection> sections; // in order, covering every bar
};

// The phrases of a piece of `bars` bars in the form `letters` (capitals A to
// Z). Phrases are 8 bars when the whole form fits at least once in them,
// else 4 (a piece shorter than 4 bars is one phrase). The bars left over,
// fewer than a phrase, come first as an introduction. The form's first
// letter is its theme, replayed wherever it stands; any other letter is
// replayed within a round of the form and walked anew in each next round.
FormPlan planForm(std::string_view letters, int bars);

// What to tell a user whose form does not fit `bars` bars, naming what is
// played: letters left out, or a piece that stops inside the form on another
// letter than the theme. Empty when the form is heard whole.
std::string formWarning(std::string_view letters, int bars);
