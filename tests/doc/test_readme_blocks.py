"""Every block of the README that a sysop pastes into a program's
configuration parses in that program's own language: ```hjson (ENiGMA's
menus) with an Hjson reader that follows the reference parser, ```toml
(Maximus's menus) with python3-toml, ```ini with configparser, ```sh with
the shell's own syntax check.  A sysop who pastes a block that does not
parse gets a BBS that refuses to start.
"""

import configparser
import os
import re
import subprocess
import sys
import unittest

import toml

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hjson_reader as hjson  # noqa: E402

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def fenced_blocks(text):
    """(language tag, body, line number of the opening fence) for every
    fenced block."""
    blocks = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        opening = re.match(r"^```(\S*)\s*$", lines[i])
        if not opening:
            i += 1
            continue
        start = i
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        blocks.append((opening.group(1), "\n".join(body) + "\n", start + 1))
        i += 1
    return blocks


def readme_blocks(tag):
    with open(README, encoding="utf-8") as f:
        return [(body, line) for t, body, line in fenced_blocks(f.read()) if t == tag]


def menu_entry(body):
    """An ENiGMA menu entry is pasted among the members of the menu file's
    `menus` object: read it there."""
    return hjson.loads("menus: {\n" + body + "}\n")["menus"]


class HjsonReader(unittest.TestCase):
    """The reader catches what ENiGMA's own parser refuses."""

    def test_a_value_without_quotes_runs_to_the_end_of_its_line(self):
        cases = [
            ("commas after a word belong to it", "a: Playing Quillo, b: c\n",
             {"a": "Playing Quillo, b: c"}),
            ("numbers, true and null end at a comma", "a: 5, b: true, c: null\n",
             {"a": 5, "b": True, "c": None}),
            ("one key per line", "a: Playing Quillo\nb: cp437\n",
             {"a": "Playing Quillo", "b": "cp437"}),
            ("quoted values end at their quote", 'a: [ "{x}", "/FD" ], b: 1\n',
             {"a": ["{x}", "/FD"], "b": 1}),
            ("a brace after a word belongs to it", "a: { b: c }\n", None),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                if expected is None:
                    self.assertRaises(hjson.HjsonError, hjson.loads, "{\n" + text + "}\n")
                else:
                    self.assertEqual(hjson.loads(text), expected)

    def test_the_one_line_entry_keeps_enigma_from_starting(self):
        one_line = ('doorQuillo: { desc: Playing Quillo, module: abracadabra, config: {\n'
                    '  name: Quillo, dropFileType: DOOR, cmd: /bbs/doors/quillo/run.sh,\n'
                    '  args: [ "{dropFileDir}", "/FD" ], io: stdio, encoding: cp437 } }\n')
        with self.assertRaisesRegex(hjson.HjsonError, "End of input while parsing an object"):
            menu_entry(one_line)


class ReadmeBlocks(unittest.TestCase):
    def test_hjson_blocks(self):
        blocks = readme_blocks("hjson")
        self.assertTrue(blocks, "the ENiGMA entry is an ```hjson block")
        for body, line in blocks:
            with self.subTest(line=line):
                try:
                    entries = menu_entry(body)
                except hjson.HjsonError as e:
                    self.fail("README line %d: %s" % (line, e))
                for name, entry in entries.items():
                    self.assertEqual(entry.get("module"), "abracadabra", name)
                    config = entry["config"]
                    # What was tried: the run script, the drop file's
                    # folder and /FD on a stdio pseudo-terminal in cp437.
                    self.assertEqual(config["args"], ["{dropFileDir}", "/FD"])
                    self.assertEqual((config["io"], config["encoding"]), ("stdio", "cp437"))
                    self.assertTrue(config["cmd"].endswith("/run.sh"), config["cmd"])
                    self.assertEqual(config["dropFileType"], "DOOR")

    def test_toml_blocks(self):
        blocks = readme_blocks("toml")
        self.assertTrue(blocks, "the Maximus entry is a ```toml block")
        for body, line in blocks:
            with self.subTest(line=line):
                try:
                    menu = toml.loads(body)
                except toml.TomlDecodeError as e:
                    self.fail("README line %d: %s" % (line, e))
                for option in menu["option"]:
                    self.assertEqual(option["command"], "xtern_run")

    def test_ini_blocks(self):
        for body, line in readme_blocks("ini"):
            with self.subTest(line=line):
                try:
                    configparser.ConfigParser().read_string(body)
                except configparser.Error as e:
                    self.fail("README line %d: %s" % (line, e))

    def test_shell_blocks(self):
        blocks = readme_blocks("sh")
        self.assertTrue(blocks, "the run script is an ```sh block")
        for body, line in blocks:
            with self.subTest(line=line):
                checked = subprocess.run(["sh", "-n"], input=body.encode(),
                                         capture_output=True, timeout=60)
                self.assertEqual(checked.returncode, 0,
                                 "README line %d: %s" % (line, checked.stderr.decode()))
                # A script that a BBS starts without a shell needs its
                # interpreter line first.
                if "exec " in body:
                    self.assertTrue(body.startswith("#!/bin/sh\n"), "README line %d" % line)


if __name__ == "__main__":
    unittest.main()
