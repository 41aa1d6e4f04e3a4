// CALLINFO.BBS (kind 4): reader and writer over one line table.  The
// connection speed is a one-character code.
#pragma once

// Reads DropFilePath as CALLINFO.BBS (location code 20).
void ReadCallinfoBbs();
// Writes it back into DropFilePath with all its 36 lines, in the line-end
// style it had.
void WriteCallinfoBbs();
