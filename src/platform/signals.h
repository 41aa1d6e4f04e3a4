// Signals from outside the door: the BBS closing the node (SIGHUP, SIGTERM,
// or SIGINT sent by a process) and the sysop's terminal changing size
// (SIGWINCH).
//
// A handler only records what came and wakes any wait of the door (a byte
// on a pipe that the waits also watch); the door acts at its next step, as
// it does on a lost carrier.  The signals that would otherwise kill the
// door in the middle of a file write are taken as errors instead: SIGPIPE
// (a caller who has gone) and SIGXFSZ (a file-size limit, which the write
// then reports like a full disk).
//
// Should the door not have ended some seconds after the first hang-up
// signal, or another one come once the first has had a second to work,
// the process ends at once: a node must never hang.  Signals that come
// together are one hang-up: closing a terminal signals the door, and the
// BBS that closed it often sends its own signal straight after; neither
// may cut the drop file's write-back short.
#pragma once

#include <sys/types.h>
#include <termios.h>

namespace plat {

// Installs the handlers; call once, early.  Safe to call again.
void InstallSignalHandlers();

// Only the resize handler and the wake-up pipe, for a program that takes
// the ending signals its own way (the node watcher).  Safe to call again.
void InstallResizeHandler();

// That program's own way: SIGTERM, SIGHUP and SIGINT each write their
// number, one byte, to a pipe whose reading end StopFd() gives; SIGPIPE is
// ignored and the resize handler installed.  False when the pipe cannot
// be made (errno says why).  Safe to call again.
bool InstallStopHandlers();
// -1 until InstallStopHandlers has made the pipe.
int StopFd();

// True once SIGHUP, SIGTERM or SIGINT has arrived.
bool HangupRequested();

// True when the terminal's size changed since the last call.
bool TakeResize();

// A descriptor that becomes readable when a signal above arrives; -1 before
// the handlers are installed.  Waits watch it; DrainSignalFd empties it.
int SignalFd();
void DrainSignalFd();

// Called on the way out by the watchdog, before the process ends: puts the
// sysop's terminal back.  Must be async-signal-safe.
void SetEmergencyRestore(void (*restore)());

// The same for the caller's terminal when the door took it over (standard
// input in raw mode): fd and the settings to put back; fd -1 forgets them.
// The settings are copied.
void SetEmergencyLinkRestore(int fd, const struct termios* settings);

// A file being written that the watchdog removes should it end the process
// before the write is done (a temporary of a file replacement): its name
// in the current folder, or nullptr when none.  The name is copied; one
// longer than a file name can be is not kept.
void SetEmergencyUnlink(const char* path);
// The same for a name in the folder open as dirFd (which stays open until
// the name is forgotten).
void SetEmergencyUnlinkAt(int dirFd, const char* name);

// The same for the node's console socket, which lives as long as the door.
void SetEmergencySocketUnlink(const char* path);
// And for the node's name of that socket, removed only while it is still
// this file (dev, ino): a newer door on the node may have taken the name.
void SetEmergencyNodeSocketUnlink(const char* path, dev_t dev, ino_t ino);

// For tests: behave as if a hang-up signal had arrived / forget it.
void SimulateHangup();
void ClearHangupForTest();
// How long after the first hang-up signal another one still counts as the
// same hang-up (1000 ms unless a test sets it).
void SetRepeatGraceForTest(long millis);

}  // namespace plat
