// The drop files' run state, in one place: what each reader keeps for the
// writer of the same format.  A writer starts from its file as the reader
// found it (dropfiles/format.h), so a value the door does not change needs
// no storage of its own; only PCBoard's user file is kept besides, by path
// and record.  The formats that are never written back (GTUSER.BBS,
// DOOR32.SYS) keep nothing.  A new process starts with all of it empty;
// ResetImages puts it back so.
#pragma once

#include <string>

#include "dropfiles/format.h"

namespace dropfile {

struct ImageSet {
  Image pcboardSys;  // PCBOARD.SYS: kind 1's drop file, or the one beside kind 2's USERS.SYS
  Image userRecord;  // the caller's record in PCBoard's user file
  std::string userFilePath;   // that user file, as PCBOARD.DAT line 29 names it
  long userRecordNumber = 0;  // the record read, which is the one written back
  Image usersSys;    // USERS.SYS (kind 2)
  Image doorSys;     // DOOR.SYS (kind 3, and the companion of kind 8)
  Image userinfo;    // USERINFO.DAT (kind 8)
  Image callinfo;    // CALLINFO.BBS (kind 4)
  Image dorinfo;     // DORINFOx.DEF (kind 6)
  Image sfdoors;     // SFDOORS.DAT (kind 7)
  Image tribbs;      // TRIBBS.SYS (kind 10)
};

extern ImageSet Images;

void ResetImages();

}  // namespace dropfile
