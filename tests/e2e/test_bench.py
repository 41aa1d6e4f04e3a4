"""The benchmark still runs against the door as it is: a tiny run of
bench/bench.py (the floor built, one node on each link, a scale run of two
nodes) prints its table with a figure in every cell it fills, and leaves
no process and no folder behind.  No figure is judged: timing is never a
test."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BENCH = os.path.join(ROOT, "bench", "bench.py")


def pids_in(folder):
    """Processes whose working folder lies in `folder` (gone or not)."""
    found = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                cwd = os.readlink("/proc/%s/cwd" % entry)
            except OSError:
                continue
            if cwd.startswith(folder + "/"):
                found.add(int(entry))
    return found


def pids_running(path):
    found = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == path:
                    found.add(int(entry))
            except OSError:
                pass
    return found


class BenchSmoke(unittest.TestCase):
    def test_one_small_run_fills_the_table_and_cleans_up(self):
        binary = os.environ["QUILLO_BIN"]
        with tempfile.TemporaryDirectory(prefix="quillo-bench-smoke-") as tmp:
            floor_dir = os.path.join(tmp, "floor")
            scratch = os.path.join(tmp, "scratch")  # the bench's own folders
            os.mkdir(scratch)
            run = subprocess.run(
                [sys.executable, BENCH, "--bin", binary, "--floor-dir", floor_dir,
                 "--nodes", "2", "--seconds", "1", "--keys", "3", "--intros", "1",
                 "--redraws", "1"],
                capture_output=True, timeout=240, env=dict(os.environ, TMPDIR=scratch))
            self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
            out = run.stdout.decode()
            self.assertTrue(os.path.exists(os.path.join(floor_dir, "echo_floor")))
            rows = {line.split("|")[1].strip(): [c.strip() for c in line.split("|")[2:-1]]
                    for line in out.splitlines() if line.startswith("| ")}
            # Door and floor on both links: a time in every echo cell.
            echo = rows["echo of a digit, median / p99"]
            self.assertEqual(len(echo), 4)
            for cell in echo:
                self.assertRegex(cell, r"^\d+ µs / \d+ µs$")
            # The system calls per echoed key, where strace is there.
            for cell in rows["system calls per echoed key (strace)"]:
                self.assertRegex(cell, r"^(\?|\d+\.\d \(.+\))$")
            # The intro and the redraw sent the caller something.
            for name in ("intro: writes / bytes", "board redraw: writes / bytes"):
                for cell in (rows[name][0], rows[name][2]):
                    self.assertRegex(cell, r"^(\d+|\?) / [1-9]\d*$")
            self.assertEqual(rows["nodes still running at the end of the window"][0], "2")
            self.assertRegex(rows["PSS per node, mean / largest"][0], r"^\d+\.\d KiB / \d+ KiB$")
            # A node's private memory next to the floor's.
            self.assertRegex(rows["private memory per node, mean"][0], r"^\d+\.\d KiB$")
            self.assertRegex(rows["private memory per node, mean"][1], r"^[1-9]\d* KiB$")
            self.assertTrue(re.search(r"^Load average ", out, re.M))
            # Nothing of the run is left: no door or floor in its folders,
            # and the folders gone.
            self.assertEqual(pids_in(scratch), set())
            self.assertEqual(pids_running(os.path.join(floor_dir, "echo_floor")), set())
            self.assertEqual(os.listdir(scratch), [])


if __name__ == "__main__":
    unittest.main()
