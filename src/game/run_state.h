// Everything a run leaves behind in this process, put back at once.
//
// Each subsystem keeps its run state in one home and puts it back itself:
//   door/session/session.h  the session record (ResetDoorSession)
//   serial/link.h           write-wait hook, dropped output, carrier event
//                           (ResetLinkState; the installed link stays)
//   dropfiles/images.h      each format's file as read (ResetImages)
//   bulletin/bulletin.h     the top-ten list in memory (ResetTopTenState)
//   game/state.h            board, moves, score, screen texts (ResetGameState)
//   platform/runerror.h     the running section's number (ResetSectionLine)
//   platform/node_console.h how the session ended, for a watcher
//                           (ClearSessionEndNote; the installed console stays)
// What stays: the platform record (plat::P(), whose parts the program or a
// test installs), the signal handlers' state, the locks this process holds
// (they go with their descriptors) and the command line.
#pragma once

// Puts every home above back as a new process has it.  A test starts from
// here (tests/support/fake_platform), so no test sees what another left.
void ResetRunState();
