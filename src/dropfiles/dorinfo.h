// DORINFOx.DEF (kind 6): reader and writer over one line table.  The x of
// the name is the node number.
#pragma once

// Reads DropFilePath as DORINFOx.DEF (location code 40).
void ReadDorinfoDef();
// Writes it back into DropFilePath, in the line-end style it had.
void WriteDorinfoDef();
