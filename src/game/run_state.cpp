/*
 * Puts every per-run home back to its new-process state by calling each subsystem's own reset in
 * turn, the board last.
 */
#include "game/run_state.h"

#include "bulletin/bulletin.h"
#include "door/session/session.h"
#include "dropfiles/images.h"
#include "game/state.h"
#include "platform/node_console.h"
#include "platform/runerror.h"
#include "serial/link.h"

void ResetRunState() {
  plat::ResetSectionLine();
  plat::ClearSessionEndNote();
  serial::ResetLinkState();
  ResetDoorSession();
  dropfile::ResetImages();
  ResetTopTenState();
  ResetGameState();
}
