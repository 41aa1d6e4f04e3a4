// PCBoard's drop files: PCBOARD.SYS (kind 1), or USERS.SYS beside a
// PCBOARD.SYS (kind 2), with PCBoard's configuration file PCBOARD.DAT
// naming the user file, whose caller's record is read and written too.
// Each file's layout is one table that its reader and its writer walk;
// every byte the tables do not write goes back as it was read.
#pragma once

#include <string>

#include "door/session/session.h"

// Location codes and write sections in the error log.  The writers log
// under their reader's code plus one.
inline constexpr int kPcboardSysCode = 50;       // PCBOARD.SYS, both kinds
inline constexpr int kPcboardSysWriteSection = 51;
inline constexpr int kPcboardDatCode = 60;       // PCBOARD.DAT
inline constexpr int kUserFileCode = 70;         // the caller's user-file record
inline constexpr int kUserFileWriteSection = 71;
inline constexpr int kUsersSysCode = 80;         // USERS.SYS
inline constexpr int kUsersSysWriteSection = 81;

// Reads DropFilePath as PCBOARD.SYS, then PCBOARD.DAT and the caller's
// user-file record.  An empty connection speed ends the program silently.
void ReadPcboardSys();
// Reads the PCBOARD.SYS beside DropFilePath (USERS.SYS), PCBOARD.DAT, the
// caller's user-file record and USERS.SYS.
void ReadUsersSys();
// Reads PCBOARD.DAT (the PCBDAT variable, or the one beside the drop file):
// the user file's path and the sysop-next default.
void ReadPcboardDat();
// Write the caller's user-file record, PCBOARD.SYS and (kind 2) USERS.SYS
// back in place.
void WritePcboardSys();
void WriteUsersSys();

// The day count USERS.SYS keeps dates in, from 1 January 1900 = 1; stored
// in 16 bits.
Int16 DayNumber(int year, int month, int day);
