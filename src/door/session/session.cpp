/*
 * Defines the one shared session record; ResetDoorSession replaces it with defaults.
 */
#include "door/session/session.h"

DoorSession Door;

void ResetDoorSession() { Door = DoorSession{}; }
