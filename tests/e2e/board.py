"""Where the door draws the 33 holes, for the end-to-end tests."""

# The cross, row by row: holes are numbered 1..33 in reading order.
GRID = ["  ###  ", "  ###  ", "#######", "#######", "#######", "  ###  ", "  ###  "]

# Top-left screen cell (row, column) of each hole's 4x3 block.
HOLES = {}
for _r, _line in enumerate(GRID):
    for _c, _ch in enumerate(_line):
        if _ch == "#":
            HOLES[len(HOLES) + 1] = (2 + 3 * _r, 22 + 4 * _c)

HOLE_AT = {pos: h for h, pos in HOLES.items()}


def jumped_hole(a, b):
    """The hole between a and b (two blocks apart in a line)."""
    (ra, ca), (rb, cb) = HOLES[a], HOLES[b]
    return HOLE_AT[((ra + rb) // 2, (ca + cb) // 2)]


def pegs_on_screen(term):
    """The holes whose block shows a peg on this terminal's screen."""
    return {h for h, (row, col) in HOLES.items() if term.row(row)[col - 1] == "█"}
