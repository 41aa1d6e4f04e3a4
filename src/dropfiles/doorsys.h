// DOOR.SYS (kind 3) and its companion USERINFO.DAT (kind 8): readers and
// writers over one line table per file.
#pragma once

// Reads DropFilePath as DOOR.SYS (location code 30) / USERINFO.DAT (75).
void ReadDoorSys();
void ReadUserinfoDat();
// Writes the file the reader read back into DropFilePath, in the line-end
// style it had.
void WriteDoorSys();
void WriteUserinfoDat();
