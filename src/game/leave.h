// What happens when the caller leaves the game.
#pragma once

// Submits the last score, applies the list reset, offers the top-ten list,
// shows the closing screen and ends the session.
[[noreturn]] void LeaveGame();
// Empties the list the first time the door is left on a day of the month
// earlier than the one kept in "reset.dat".
void CheckListReset();
