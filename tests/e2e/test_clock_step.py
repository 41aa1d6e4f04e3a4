"""A daylight-saving night: the local clock steps an hour while a caller is in
the door.  The visit goes on, the sysop's status line shows the new time of
day with the minutes the caller really has, and DOOR.SYS comes back with them.

The step comes from a POSIX TZ rule made for the run: "XST" is UTC and "XDT"
an hour ahead, and the rule puts the change a few seconds after the door
starts."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_remote_session import DOOR_SYS, crlf, minutes_left, remote_door  # noqa: E402

HOME, F8 = "\x1b[H", "\x1b[19~"
HOUR = 3600


def tz_rule(kind, at):
    """A TZ value whose local clock goes back ("back") or forward
    ("forward") an hour at the epoch second `at`; None when the year ends
    before the change.  Day numbers are zero-based and count 29 February;
    a change's time is given in the local time in effect before it."""
    before = time.gmtime(at + (HOUR if kind == "back" else 0))
    if before.tm_year != time.gmtime().tm_year:
        return None
    when = "%d/%02d:%02d:%02d" % (before.tm_yday - 1, before.tm_hour, before.tm_min,
                                  before.tm_sec)
    if kind == "back":
        return "XST0XDT-1,0/0,%s" % when   # summer time since 1 January, ending at `at`
    return "XST0XDT-1,%s,0/0" % when       # summer time from `at` to the year's end


def local_time(tz, seconds):
    """The epoch second under the TZ rule, as the C library reads it."""
    saved = os.environ.get("TZ")
    os.environ["TZ"] = tz
    time.tzset()
    try:
        return time.localtime(seconds)
    finally:
        if saved is None:
            del os.environ["TZ"]
        else:
            os.environ["TZ"] = saved
        time.tzset()


def local_clock(tz, seconds):
    """HH:MM of the epoch second under the TZ rule."""
    return time.strftime("%H:%M", local_time(tz, seconds))


def wait_for_clock(door, at):
    """Lets the door run until the system clock has reached `at`."""
    while time.time() < at:
        if not door.pump(at - time.time()):
            break


class ClockStep(unittest.TestCase):
    def visit_across(self, kind):
        # The change must come after the door has read its start time: a
        # loaded machine that starts the door late gets a later change.
        for delay in (4, 8, 16, 32, 64):
            at = int(time.time()) + delay
            tz = tz_rule(kind, at)
            if tz is None:
                self.skipTest("the clock change would fall into next year")
            # The rule does what it says, for the C library the door uses.
            offsets = (local_time(tz, at - 1).tm_gmtoff, local_time(tz, at).tm_gmtoff)
            self.assertEqual(offsets, (HOUR, 0) if kind == "back" else (0, HOUR), tz)

            with remote_door({"DOOR.SYS": crlf(DOOR_SYS)}, env={"TZ": tz}) as door:
                caller, con = door.caller, door.console
                caller.wait_for("Press (ENTER) to Continue", row=23, timeout=delay + 30)
                con.wait_for("HOME=Help", row=25)
                if time.time() >= at - 0.5:
                    con.send(F8)
                    door.wait_exit(15)
                    continue  # too late to see the change from inside the visit
                self.assertRegex(con.row(25)[69:], r"^ +4[45] \d\d:\d\d $")

                wait_for_clock(door, at + 1)
                # Home twice redraws the status line: the time accounting
                # runs on the clock as it is now.
                con.send(HOME)
                con.wait_for("F10=Chat", row=25)
                shown_from = time.time()
                con.send(HOME)
                con.wait_for("HOME=Help", row=25)
                shown_to = time.time()
                status = con.row(25)[69:]
                self.assertRegex(status, r"^ +4[45] \d\d:\d\d $", "minutes left")
                self.assertIn(status[-6:-1], {local_clock(tz, shown_from),
                                              local_clock(tz, shown_to)},
                              "the status line shows the local time of day")

                # The visit goes on.
                caller.line("")
                caller.wait_for("Move from", row=18)
                self.assertNotIn("time has expired", caller.screen_text())
                con.send(F8)
                self.assertEqual(door.wait_exit(15), 0)
                self.assertNotIn("time has expired", caller.screen_text())
                self.assertIn(minutes_left(door.read_file("node1/DOOR.SYS")), (44, 45))
                return
        self.fail("the door never reached its first pause before the clock changed")

    def test_clock_set_back_an_hour(self):
        self.visit_across("back")

    def test_clock_put_forward_an_hour(self):
        self.visit_across("forward")


if __name__ == "__main__":
    unittest.main()
