#!/usr/bin/env python3
"""Prints the 80x25 screen that a byte stream leaves on pyte.

Used by unit tests that check the door's own screen model against an
independent terminal emulator.  The bytes (code page 437, as the door sends
them to a caller) come from the file named on the command line.  Output: one
line per row, 80 characters as hex CP437 codes, a blank, and 80 PC attribute
bytes as hex (bits 0-3 foreground with bold as bright, 4-6 background,
7 blink).
"""

import os
import sys

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import COLS, ROWS, EmuScreen, _PC_OF_NAME  # noqa: E402


def attribute(cell):
    fg = _PC_OF_NAME.get(cell.fg, 7) + (8 if cell.bold else 0)
    bg = _PC_OF_NAME.get(cell.bg, 0)
    return fg | bg << 4 | (0x80 if cell.blink else 0)


def character(cell):
    try:
        return (cell.data or " ").encode("cp437")[0]
    except UnicodeEncodeError:
        return ord("?")


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    screen = EmuScreen(COLS, ROWS)
    pyte.Stream(screen).feed(data.decode("cp437"))
    for y in range(ROWS):
        row = [screen.buffer[y][x] for x in range(COLS)]
        print(bytes(character(c) for c in row).hex(), bytes(attribute(c) for c in row).hex())


if __name__ == "__main__":
    main()
