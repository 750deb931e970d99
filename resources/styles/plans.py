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
    # wide broken chords in the left hand under a singing line, pedalled; the
    # line's registers lie five semitones apart from level to level, so a
    # phrase climbs from G4 to its climax an octave and more above and falls
    # back (in the score, a half bar's last note that would leap more than a
    # fifth to where a following token starts moves to a nearer chord tone)
    'nocturne': dict(
        title='Nocturne', key='C minor', tempo=66, scale=MINOR, centre=74, bass='held', spread=5, swell=2, legato=1.0, motive=8,
        early_lift=True,
        dominants=('G7', 'Bb7', 'D7', 'Bdim7'),
        textures={
            'nocturne': ('w', 'legato', ['.'], ['.'], 'wide'),
            'nocturne2': ('v', 'dry', ['. 2 3 2', '. 3 2 3'], ['2 - - -'], 'held'),
        },
        phrases=[
            ('nocturne', 1, 'Cm Cm Cm Fm Dm7b5 G7 G7 Ab Fm Fm Cm/G G7 G7 Bb Ab G7'),
            ('nocturne', 1, 'Ab Ab Ab Fm G7 G7 Ab Ab Fm Bb7 Eb Eb Cm Fm G7 Cm'),
            ('nocturne2', 1, 'Eb Eb Eb Ab Bb7 Bb7 Bb7 Gm Ab Ab Fm Bb7 Eb Cm Dm7b5 G7'),
            ('nocturne', 1, 'Cm Cm Cm G7 Ab Db Db G7 Cm Fm Fm Cm Bb7 Bb7 Fm G7'),
            ('nocturne2', 1, 'Ab Ab Fm Db G7 Cm Eb Eb Eb Cm G7 Ab Fm Fm G7 G7'),
            ('nocturne', 1, 'Cm Cm Cm Cm Bb Ab G7 G7 Cm Eb Ab Fm Dm7b5 G7 Cm Cm'),
            ('nocturne', 1, 'Ab Fm Cm Cm Eb Bb7 Ab Fm Fm Bdim7 Cm/G G7 Ab Fm G7 Cm'),
            ('nocturne', 1, 'Cm Cm Ab Eb Fm G7 Ab Ab Fm Dm7b5 Cm/G Cm/G G7 G7 Cm Cm'),
        ],
        final='C2+G2+C3*4',   # the last chord's bass; its top is found near the token's register
        rhythms=[(3, 1), (1.5, 0.5, 1, 1), (1, 1, 2), (1.5, 0.5, 2), (0.5, 0.5, 1, 2), (1, 0.5, 0.5, 2), (3, 0.5, 0.5)],
        cadence=[(4,), (2, 2), (3, 1)],
    ),
    # four voices, a chord a half bar under a tune in quarters, dry but for a few phrases
    'chorale': dict(
        title='Chorale', key='C major', tempo=72, scale=MAJOR, centre=73, bass='walking', spread=3, swell=2, legato=1.5, passing=True, motive=8,
        early_lift=True,
        dominants=('G7', 'D7', 'E7'),
        textures={
            'chorale': ('h', 'dry', ['.'], ['21 - 21 -', '21 - 32 -']),
            'chorale2': ('l', 'legato', ['.'], ['21 - 21 -', '21 - 32 -']),
        },
        phrases=[
            # eight-bar phrases swelling to their middle between four-bar ones,
            # so that loudness moves from one four bars to the next
            ('chorale', 1, 'C C C Am F F G G C C Am F Dm Dm G7 C'),
            ('chorale2', 0, 'Am Am Am F F F E7 E7'),
            ('chorale', 1, 'Am F F G Am Am Dm E7 C C Am Em F C Dm G7'),
            ('chorale2', 1, 'F F C G Am Am D7 G'),
            ('chorale', 2, 'G Em Em D7 G G C C Em Em F Dm G7 G7 F G'),
            ('chorale2', 1, 'C C Dm G7 Em Am F F'),
            ('chorale', 2, 'C F G Am F Dm G7 G7 Am Em F C Dm Dm C C'),
            ('chorale2', 1, 'F Dm Am F G7 G7 C C'),
        ],
        final='C3+G3*4',   # the last chord's bass; its top is found near the token's register
        rhythms=[(1, 1, 2), (2, 1, 1), (1, 1, 1, 1)],
        cadence=[(4,), (2, 2)],
    ),
    # an octave bass and the chord answering it, a syncopated tune, dry.  The
    # tune moves mostly by step (a short last note passes on towards the next
    # half bar); its registers lie four semitones apart from level to level
    # and the second strain (rag2) sings three above the first, so that a
    # piece's top line spans more than an octave as a rag's strains do; one
    # syncopation repeated, each two bars closing on even eighths, as a rag
    # keeps to a few figures
    'ragtime': dict(
        title='Rag', key='C major', tempo=100, scale=MAJOR, centre=74, bass='stride', spread=4, swell=3, legato=1.0, passing=True,
        lift={'rag2': 3},
        touch=(0, 0, 65),
        dominants=('G7', 'D7', 'A7', 'E7'),
        textures={
            'rag': ('r', 'dry', ['.'], ['21 - 1 -']),
            'rag2': ('s', 'dry', ['.'], ['21 - . .']),
        },
        phrases=[
            ('rag', 1, 'C C C G7 Am Am C Dm G7 Am F G7 C Am F G7'),
            ('rag', 1, 'C C G7 G7 G7 E7 F F Dm Fm Fm A7 Dm G7 C C'),
            ('rag2', 2, 'F F Gm C7 Dm Dm F Gm C7 Dm Bb C7 F Dm Bb C7'),
            ('rag', 1, 'C C Em Am F F C G Am E7 F F F D7 G7 G7'),
            ('rag2', 2, 'Am Am E7 E7 F C Dm Dm E7 E7 Am F Dm E7 Am G7'),
            ('rag', 1, 'C C C C Am Am Dm G7 Em Am Am Fm C C C C'),
        ],
        final='C2+C3*4',   # the last chord's bass; its top is found near the token's register
        rhythms=[(0.5, 1, 0.5, 1, 1)],
        cadence=[(1, 1, 1, 1)],
    ),
    # an Alberti bass under four- and eight-bar phrases, light and quick
    'sonatina': dict(
        title='Sonatina', key='C major', tempo=126, scale=MAJOR, centre=74, bass='alberti', spread=3, swell=3, legato=1.5,
        dominants=('G7', 'D7', 'E7', 'C7'),
        textures={
            'alberti': ('a', 'dry', ['.'], ['1 . . .']),
            'alberti2': ('b', 'legato', ['.'], ['1 - . .']),
        },
        phrases=[
            ('alberti', 1, 'C C G7 G7 C Am F G C C G7 Am F F C C'),
            ('alberti', 1, 'C C G7 G7 G7 Em Em C C Em F G7 Am F G7 C'),
            ('alberti2', 1, 'G G D7 D7 G Em C D7 Em Em C D7 D7 C D7 G'),
            ('alberti2', 1, 'Am Am E7 E7 F F Dm E7 E7 C F G7 G7 Em F G7'),
            ('alberti2', 1, 'C C F F F Am Dm G7 Em Am F F G7 G7 C C'),
            ('alberti', 1, 'F F C7 C7 Dm Bb C7 F Am Dm F G7 Dm G7 C C'),
        ],
        final='C3+E3+G3*4',   # the last chord's bass; its top is found near the token's register
        rhythms=[(1, 1, 1, 1), (1, 1, 2), (0.5, 0.5, 1, 2), (1.5, 0.5, 1, 1)],
        cadence=[(4,), (2, 2), (3, 1)],
    ),
    # one figure in sixteenths repeated under long notes over a held bass, soft and even
    'minimal': dict(
        title='Ostinato', key='C minor', tempo=84, scale=MINOR, centre=74, bass='held', spread=4, swell=1, legato=2.0, passing=True, motive=8, lift={'pulse2': 8},
        touch=(0, 0, 120),
        dominants=('G7', 'Bb7'),
        textures={
            # the figure in the left hand under a held chord, then in the right over a held one
            'pulse': ('o', 'legato', ['1 2 3 - 2 3 1 -'], ['21 - - - - - - -']),
            'pulse2': ('q', 'dry', ['21 - - - - - - -'], ['1 3 2 - 3 2 1 -', '1 3 2 - 3 - 2 1']),
        },
        phrases=[
            ('pulse', 1, 'Cm Cm Eb Ab Ab G7 Cm Cm Ab Eb Fm G7 Ab Bb Cm G7'),
            ('pulse2', 1, 'Eb Eb Bb Cm Ab Ab Bb7 Eb Cm Fm Eb Eb Ab Fm G7 G7'),
            ('pulse', 1, 'Cm Cm Fm Fm Cm Eb Ab Bb Eb Eb Ab Ab Fm Fm G7 Ab'),
            ('pulse2', 1, 'Ab Ab Eb Bb Cm Cm Fm G7 Eb Eb Bb Bb7 Ab Cm Dm7b5 G7'),
            ('pulse', 1, 'Cm Eb Fm Fm Eb G7 Cm Cm Bb Bb Eb Ab Fm Dm7b5 G7 Ab'),
            ('pulse2', 1, 'Cm Cm Ab Eb Bb Eb Fm Fm Dm7b5 G7 Cm Cm Fm G7 Eb Cm'),
            ('pulse', 1, 'Ab Fm Cm Cm Eb Bb7 Eb Ab Fm Fm G7 Fm Ab Fm G7 Cm'),
        ],
        final='C2+G2+Eb3*4',   # the last chord's bass; its top is found near the token's register
        rhythms=[(4,), (2, 1, 1), (1, 1, 2), (3, 1)],
        cadence=[(4,), (2, 2)],
    ),
    # a lilt of triplets swelling up and down from the bass under a tune, pedalled, loud and soft in long waves
    'barcarolle': dict(
        title='Barcarolle', key='C major', tempo=60, scale=MAJOR, centre=79, bass='swell', spread=3, swell=2, legato=1.5, passing=True, motive=8,
        early_lift=True,
        dominants=('G7', 'D7', 'E7', 'C7'),
        textures={
            'barca': ('c', 'legato', ['.'], ['21 - 21 -']),
            'barca2': ('k', 'dry', ['.'], ['21 - - -']),
        },
        phrases=[
            ('barca', 0, 'C C G Am F C Dm G7 Am C Am G Am Em F G7'),
            ('barca', 0, 'C Am Dm Dm G7 G7 Am Em F F Dm Am Dm Dm E7 F'),
            ('barca2', 1, 'Am Am F G C C Am Em F F C Dm G7 G7 C G'),
            ('barca', 0, 'F F Dm Bb C7 C7 Dm F Gm Am Bb C7 F Dm G7 G7'),
            ('barca2', 1, 'C C Em Am F F Am Am C C G7 Em Am F G7 G7'),
            ('barca', 0, 'C Em F F C Am Dm G7 Em Am F Dm G7 G7 C C'),
        ],
        final='C2+G2+E3*4',   # the last chord's bass; its top is found near the token's register
        rhythms=[(4 / 3, 2 / 3, 4 / 3, 2 / 3), (3, 1), (1.5, 0.5, 2), (4 / 3, 2 / 3, 2), (2, 1, 1)],
        cadence=[(4,), (2, 2)],
    ),
    # octaves on the beats and chords between, a dotted tune over chords, loud, dry and accented
    'march': dict(
        title='March', key='C major', tempo=112, scale=MAJOR, centre=76, bass='march', spread=3, swell=4, legato=1.0,
        touch=(12, 4, 100),
        dominants=('G7', 'D7', 'C7', 'A7'),
        textures={
            # the chord under the tune held through the half bar, so it never sings alone high over the bass
            'march': ('t', 'dry', ['. 2 . 3'], ['21 - - -', '2 - 2 -'], 'march'),
            'march2': ('z', 'dry', ['. 2 . 3'], ['2 - - -'], 'march'),
        },
        phrases=[
            ('march', 1, 'C C G G C Am F G Am Am F G C C G7 G7'),
            ('march', 1, 'C C Am Am F F G7 G7 Em Am F F Dm Em F G7'),
            ('march2', 2, 'F F C7 C7 F Bb C7 Dm Bb Bb Gm Am Bb C7 F F'),
            ('march', 1, 'Am Am E7 E7 Am G F E7 F F Dm Dm C G C G7'),
            ('march2', 2, 'C C G G Am Am F F Dm Dm G7 G7 Em Am F G7'),
            ('march', 2, 'C Em F F C Am Dm G7 Em Am F Dm G7 G7 C C'),
        ],
        final='C2+C3+C4*4',   # the last chord's bass; its top is found near the token's register
        # a march keeps its rhythm bar after bar: a dotted eighth and sixteenth into a
        # quarter, now and then a triplet's flourish
        rhythms=[(2 / 3, 2 / 3, 2 / 3, 2), (1.5, 0.5, 2), (1.5, 0.5, 2)],
        cadence=[(2, 2), (1.5, 0.5, 2)],
    ),
}
