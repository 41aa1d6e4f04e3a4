// GTUSER.BBS (kind 9): one line of blank-separated fields, read only; the
// door writes nothing back.  Port and node come from the configuration.
#pragma once

// Reads DropFilePath as GTUSER.BBS (location code 45).  An empty line is
// error 5 and a line with fewer than nine blanks error 62.
void ReadGtuserBbs();
