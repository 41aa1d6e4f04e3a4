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
// no reader ever sees a half-written file.  The list is written first and
// the bulletins after it, so a bulletin never shows a score that the list
// does not hold.
//
// A file that cannot be read or written does not end the visit: the
// failure is logged and shown to the sysop (ReportFileFailure), the list
// in memory still takes the caller's score, and no file is written from a
// list that could not be read.  The top-ten viewer then shows the list in
// memory (BulletinUpToDate false).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "door/session/session.h"
#include "platform/dos.h"

// The line numbers the error log gives the list's and the bulletins' files.
constexpr int kScoreListSection = 90;
constexpr int kPlainBulletinSection = 91;
constexpr int kAnsiBulletinSection = 92;

// A name on the list keeps at most this many characters: with the longest
// entry text (" 10. " and the name) every entry stays on one line of both
// bulletins, with at least one column before the score.
constexpr std::size_t kListNameWidth = 42;

// Indexed by place 1..10, best first; element 0 is unused.
using ScoreTable = std::array<Int32, 11>;
using NameTable = std::array<std::string, 11>;

// The top-ten's run state, all of it: the list in memory.  A new process
// starts with none (zeros, empty names, both flags false);
// ResetTopTenState puts it back so.
extern ScoreTable ListScores;
extern NameTable ListNames;
// Whether ListScores and ListNames hold a list (read from the file, or,
// when it could not be read, the one of this visit so far).
extern bool ScoreListInMemory;
// Whether the plain bulletin on disk shows the list in memory.
extern bool BulletinUpToDate;
void ResetTopTenState();

// DoorBaseName without surrounding blanks, plus ".BUL" / ".LCK".
std::string ScoreListFileName();
// The lock that serialises every change of the list.  Whoever changes the
// list outside SubmitScore (emptying it, say) holds a dos::FileLock on this
// name around the whole change; SubmitScore inside it nests fine.
std::string ScoreLockFileName();
// Takes that lock into `lock` for the caller's scope, waiting while another
// node holds it.  A failure is reported as a file failure of the lock file
// in `section`; true when the lock is held.
bool LockScoreList(int section, std::optional<dos::FileLock>& lock);

// The ANSI bulletin's name: "G" put into the file-name part of the plain
// bulletin's path (QUILLO.BLT -> QUILLOG.BLT; eight characters before the
// dot keep seven).
std::string AnsiBulletinName(const std::string& plainName);

// A name as the list keeps it: without control characters (which would
// act on the caller's terminal when the bulletin is shown) and cut to
// kListNameWidth.
std::string ListName(const std::string& name);

// Enters Door.UserName with this score when it earns a place (matched on
// the list without regard to case, stored in proper case) and rewrites the
// list file and both bulletins, changed or not.
void SubmitScore(Int32 score);

// Empties the list (line 1, the bulletin's name, stays), enters the score
// as SubmitScore does, and rewrites the three files.
void ResetScoreList(Int32 score);

// Fills the bulletin name and the entries from the list file, creating a
// default list first when the file is missing or shorter than 10 bytes.
// A list of fewer than eleven lines is completed with "0,NO NAME" entries.
// Returns false, leaving the arguments as they were, when the list cannot
// be read or created (the failure is reported).
bool LoadScoreList(const std::string& listFile, std::string& bulletinFileName,
                   ScoreTable& scores, NameTable& names);

// Rewrites the list file, then the plain and the ANSI bulletin; a failure
// is reported, and when the list cannot be written no bulletin is.  Nor is
// one named by a list that belongs to another user than the door's, the
// folder's owner or root (error 70, on the bulletin's name).
void WriteBulletins(const std::string& listFile, const std::string& bulletinFileName,
                    const ScoreTable& scores, const NameTable& names);

// The plain bulletin's fourteen lines (without line ends) for these
// entries, stamped with the clock's date and time.
std::vector<std::string> PlainBulletinLines(const ScoreTable& scores, const NameTable& names);
