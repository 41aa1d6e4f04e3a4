// Where a text goes when it is centred on a line.  The door's screens and
// files keep the places they have always had, and those come from three
// rules; each name says how its rule differs.
#pragma once

#include <cstddef>

// The blanks in front of a text centred on an 80-column line: half the
// room beside it, an odd blank going behind the text.  (The bulletins.)
long CentringBlanks(std::size_t length);

// The column of a text centred on a line of `width` columns: half the room
// used as the column, so the text stands one column left of where
// CentringBlanks would put it; never left of column 1.  (Display, on the
// caller's 80 columns; the door's name on the status line, on 79.)
int CentredColumn(std::size_t length, int width = 80);

// The blanks that centre a line for a caller without ANSI: the text is
// measured as at most 78 characters, and half a blank is rounded to the
// nearest whole one, a half to the even number.
int EvenCentringBlanks(std::size_t length);
