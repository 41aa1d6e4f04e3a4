// SFDOORS.DAT (kind 7): reader and writer over one line table.
#pragma once

// Reads DropFilePath as SFDOORS.DAT (location code 120).
void ReadSfdoorsDat();
// Writes it back into DropFilePath, in the line-end style it had.
void WriteSfdoorsDat();
