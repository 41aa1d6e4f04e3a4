// TRIBBS.SYS (kind 10): reader and writer over one line table.  Its lines
// are taken as they stand, blanks included, but for four.
#pragma once

// Reads DropFilePath as TRIBBS.SYS (location code 73).
void ReadTribbsSys();
// Writes it back into DropFilePath, in the line-end style it had.
void WriteTribbsSys();
