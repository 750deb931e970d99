"""The plans draft.py lays out into each style's score: per phrase its
texture, its loudness (the level it starts from: 0 pp ... 4 f) and its
chords, one entry a half bar ('Fm>G7' changes on the second beat).

Each chord text follows common practice: roots falling a fifth into
cadences, stepwise basses, dominants resolving, a cadence at the end of
most four-bar groups; the last four half bars are the style's closing.
"""
MAJOR = {0, 2, 4, 5, 7, 9, 11}
MINOR = {0, 2, 3, 5, 7, 8, 10}          # natural minor; dominants raise the seventh

PLANS = {
    # wide broken chords in the left hand under a singing line, pedalled
    'nocturne': dict(
        title='Nocturne', key='C minor', tempo=66, scale=MINOR, centre=75, bass='held', spread=4, swell=2,
        dominants=('G7', 'Bb7', 'D7', 'Bdim7'),
        textures={
            'nocturne': ('w', 'legato', ['.'], ['.'], 'wide'),
            'nocturne2': ('v', 'dry', ['. 2 . 3', '. 3 . 2'], ['2 - - -'], 'held'),
        },
        phrases=[
            ('nocturne', 1, 'Cm Cm Fm/C Cm Ab Fm Dm7b5 G7 Cm C7 Fm Bb7 Eb Ab Dm7b5>G7 G7'),
            ('nocturne', 1, 'Cm Cm Fm/C Cm Ab Fm Dm7b5 G7 Cm Ab Fm G7 Cm Fm G7 Cm'),
            ('nocturne2', 1, 'Eb Eb Ab Bb7 Eb Cm F7 Bb7 Eb Ab Fm Bb7 Eb Cm Dm7b5 G7'),
            ('nocturne', 1, 'Cm Bdim7 Cm Ab Db G7 Cm Fm Bdim7 Cm Ab Db Cm/G G7 Cm Cm'),
            ('nocturne2', 1, 'Fm Fm Bb7 Eb Ab Dm7b5 G7 Cm Ab Fm Db G7 Ab Fm G7 G7'),
            ('nocturne', 1, 'Cm Fm/C Cm G7/B Cm Bb7 Eb Ab Fm Bdim7 Cm Ab Fm Dm7b5>G7 G7 Cm'),
            ('nocturne', 1, 'Ab Fm Cm/G G7 Cm Fm Ab G7 Eb Ab Fm Dm7b5 Cm/G G7 Cm Cm'),
        ],
        final=('C2+G2+C3*4', 'Eb4+G4+C5+Eb5*4'),
        rhythms=[(3, 1), (2, 1, 1), (1, 1, 2), (1.5, 0.5, 2), (2, 2), (1, 1, 1, 1), (3, 0.5, 0.5)],
        cadence=[(4,), (2, 2), (3, 1)],
    ),
    # four voices in quarter notes, a chord a beat, dry but for a few phrases
    'chorale': dict(
        title='Chorale', key='C major', tempo=72, scale=MAJOR, centre=72, bass='walking', spread=4, swell=3,
        dominants=('G7', 'G', 'D7'),
        textures={
            'chorale': ('h', 'dry', ['.'], ['21 - 21 -', '21 - 32 -']),
            'chorale2': ('l', 'legato', ['.'], ['21 - 21 -', '21 - 32 -']),
        },
        phrases=[
            ('chorale', 2, 'C>G/B Am>Em F>C/E Dm>G C>F G7>Am Dm>G C'),
            ('chorale', 1, 'C>Am F>G Em>Am Dm>E7 Am>F D7>G C>G7 C'),
            ('chorale2', 0, 'Am>Em F>C Dm>Am E7 Am>Dm G7>C F>Dm E7'),
            ('chorale', 1, 'C>C/E F>D7 G>Em Am>D7 G>C D7>G C>D7 G'),
            ('chorale2', 2, 'G>Em Am>D7 G>C Am>D7 G>Em C>Am D7 G7'),
            ('chorale', 1, 'C>Am Dm>G7 C>F Dm>G C>G/B Am>F G7 C'),
            ('chorale', 0, 'F>Dm G7>C Am>Dm E7>Am F>C/E Dm>G C>F G7'),
            ('chorale', 1, 'C>G/B Am>Em F>Dm G7>C Am>F Dm>G7 C C'),
        ],
        final=('C2+G2+C3*4', 'E4+G4+C5+E5*4'),
        rhythms=[(2, 2), (2, 1, 1), (1, 1, 2), (2, 2)],
        cadence=[(4,), (2, 2)],
    ),
    # an octave bass and the chord answering it, a syncopated tune, dry
    'ragtime': dict(
        title='Rag', key='C major', tempo=100, scale=MAJOR, centre=75, bass='stride', spread=4, swell=3,
        dominants=('G7', 'D7', 'A7', 'E7'),
        textures={
            'rag': ('r', 'dry', ['.'], ['21 - 1 -']),
            'rag2': ('s', 'dry', ['.'], ['21 - . .']),
        },
        phrases=[
            ('rag', 1, 'C G7 C C7 F Fm C A7 D7 G7 C E7 Am D7 G7 G7'),
            ('rag', 1, 'C G7 C C7 F Fm C A7 D7 G7 C A7 D7 G7 C C'),
            ('rag2', 2, 'F C7 F F7 Bb Bbm F D7 G7 C7 F D7 G7 C7 F C7'),
            ('rag', 1, 'C E7 Am C7 F D7 C/G A7 D7 G7 C A7 D7 G7 C G7'),
            ('rag2', 2, 'Am E7 Am C7 F E7 Am D7 G7 C Am E7 Am D7 G7 G7'),
            ('rag', 1, 'C G7 C C7 F Fm C/G A7 D7 G7 E7 Am F G7 C C'),
        ],
        final=('C2+G2+C3*4', 'E4+G4+C5+E5*4'),
        rhythms=[(0.5, 1, 0.5, 1, 1), (1, 0.5, 1, 0.5, 1), (1.5, 1.5, 1), (0.5, 1, 0.5, 2)],
        cadence=[(1, 1, 2), (2, 2), (0.5, 1, 2.5)],
    ),
    # an Alberti bass under four- and eight-bar phrases, light and quick
    'sonatina': dict(
        title='Sonatina', key='C major', tempo=126, scale=MAJOR, centre=74, bass='alberti', spread=3, swell=3,
        dominants=('G7', 'G', 'D7', 'D'),
        textures={
            'alberti': ('a', 'dry', ['.'], ['1 . . .']),
            'alberti2': ('b', 'legato', ['.'], ['1 - . .']),
        },
        phrases=[
            ('alberti', 1, 'C G7 C F C/G G7 C G C G7 C F Dm G7 C C'),
            ('alberti', 1, 'C G7 C F C/G G7 C G Am Dm G7 C F G7 C C'),
            ('alberti2', 1, 'G D7 G C Am D7 G G G D7 G C Am D D7 G'),
            ('alberti', 1, 'Dm A7 Dm Dm Bb Gm A7 A7 Dm A7 Dm Gm C7 F G G7'),
            ('alberti2', 1, 'C G7 C F C/G G7 C G Am Dm G7 C F G7 C C'),
            ('alberti', 1, 'F C7 F Bb Gm C7 F F Dm G7 C Am Dm G7 C C'),
        ],
        final=('C2+G2+C3*4', 'E4+G4+C5+E5*4'),
        rhythms=[(1, 1, 1, 1), (2, 1, 1), (1, 1, 2), (0.5, 0.5, 1, 2), (1, 0.5, 0.5, 2), (1.5, 0.5, 1, 1)],
        cadence=[(4,), (2, 2), (3, 1)],
    ),
}
