// The top-ten score list and its two bulletins.
//
// The list file (QUILLO.BUL in the working directory) holds the plain
// bulletin's name and ten "score,name" lines, best first.  Every submitted
// score rewrites it and both bulletins: a plain one for any terminal and an
// ANSI one whose name has a "G" put in (QUILLO.BLT and QUILLOG.BLT).
//
// Several nodes of a BBS may finish games at the same moment: a submission
// runs under an exclusive lock shared by all door processes of the
// directory, and every file is replaced whole, so that no score is lost and
// no reader ever sees a half-written file.
//
// Any file failure goes to the bulletin routines' error trap, which reports
// it (section kBulletinSection) and ends the program.
#pragma once

#include <array>
#include <string>

#include "door/session/session.h"

constexpr int kBulletinSection = 90;

// Indexed by place 1..10, best first; element 0 is unused.
using ScoreTable = std::array<Int32, 11>;
using NameTable = std::array<std::string, 11>;

extern ScoreTable ListScores;
extern NameTable ListNames;

// DoorBaseName without surrounding blanks, plus ".BUL" / ".LCK".
std::string ScoreListFileName();
// The lock that serialises every change of the list.  Whoever changes the
// list outside SubmitScore (emptying it, say) holds a dos::FileLock on this
// name around the whole change; SubmitScore inside it nests fine.
std::string ScoreLockFileName();

// The ANSI bulletin's name: "G" put into the file-name part of the plain
// bulletin's path (QUILLO.BLT -> QUILLOG.BLT; eight characters before the
// dot keep seven).
std::string AnsiBulletinName(const std::string& plainName);

// Enters Door.UserName with this score when it earns a place (matched on
// the list without regard to case, stored in proper case) and rewrites the
// list file and both bulletins, changed or not.
void SubmitScore(Int32 score);

// Fills the bulletin name and the entries from the list file, creating a
// default list first when the file is missing or shorter than 10 bytes.
void LoadScoreList(const std::string& listFile, std::string& bulletinFileName,
                   ScoreTable& scores, NameTable& names);

// Rewrites the plain bulletin, the list file and the ANSI bulletin.
void WriteBulletins(const std::string& listFile, const std::string& bulletinFileName,
                    const ScoreTable& scores, const NameTable& names);
