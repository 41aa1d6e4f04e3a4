"""A reader for Hjson, the configuration language of ENiGMA's menus, as its
reference parser reads it.  Enough to tell whether a sysop's paste parses
and what it holds:

  * objects with or without their outer braces, arrays, members and
    elements separated by commas or line ends (a trailing comma allowed);
  * keys quoted or bare (a bare key holds no blank and none of ``{}[],:``);
  * strings in double or single quotes with JSON escapes, and ``'''``
    multi-line strings;
  * a value without quotes: ``true``, ``false``, ``null`` or a number when
    one of them stands alone or is followed by ``,`` ``}`` ``]`` or a
    comment; anything else is a string that runs to the end of its line,
    commas, braces and all (the rule that catches one-line entries);
  * comments: ``#`` and ``//`` to the end of the line, ``/* ... */``.

``loads(text)`` returns dicts, lists, strings, numbers, booleans and None;
``HjsonError`` says what is wrong and where.
"""

import json
import re

PUNCTUATORS = "{}[],:"
_NUMBER = re.compile(r"-?(0|[1-9][0-9]*)(\.[0-9]*)?([eE][+-]?[0-9]+)?$")


class HjsonError(ValueError):
    pass


class _Reader:
    def __init__(self, text):
        self.text = text.replace("\r\n", "\n")
        self.at = 0

    # --- plumbing -------------------------------------------------------
    def error(self, what):
        line = self.text.count("\n", 0, self.at) + 1
        column = self.at - (self.text.rfind("\n", 0, self.at) + 1) + 1
        raise HjsonError("%s at line %d, column %d" % (what, line, column))

    def peek(self, offset=0):
        i = self.at + offset
        return self.text[i] if i < len(self.text) else ""

    def skip_blanks(self, newlines=True):
        """Skips blanks and comments; with newlines False, stops at a line
        end (which then separates members)."""
        while self.at < len(self.text):
            c = self.peek()
            if c == "\n" and not newlines:
                return
            if c.isspace():
                self.at += 1
            elif c == "#" or (c == "/" and self.peek(1) == "/"):
                end = self.text.find("\n", self.at)
                self.at = len(self.text) if end < 0 else end
            elif c == "/" and self.peek(1) == "*":
                end = self.text.find("*/", self.at + 2)
                if end < 0:
                    self.error("Unterminated comment")
                self.at = end + 2
            else:
                return

    # --- values -----------------------------------------------------------
    def value(self):
        self.skip_blanks()
        c = self.peek()
        if c == "{":
            self.at += 1
            return self.members("}")
        if c == "[":
            self.at += 1
            return self.elements()
        if c == "'" and self.text.startswith("'''", self.at):
            return self.multiline()
        if c in "\"'":
            return self.quoted()
        if c == "":
            self.error("Expected a value, found the end of input")
        return self.quoteless()

    def quoted(self):
        quote = self.peek()
        start = self.at
        self.at += 1
        while True:
            c = self.peek()
            if c == "" or c == "\n":
                self.error("Bad string")
            if c == "\\":
                self.at += 2
                continue
            self.at += 1
            if c == quote:
                break
        body = self.text[start + 1:self.at - 1]
        if quote == "'":
            body = body.replace("\\'", "'").replace('"', '\\"')
        try:
            return json.loads('"' + body + '"')
        except ValueError:
            self.error("Bad escape in a string")

    def multiline(self):
        indent = self.at - (self.text.rfind("\n", 0, self.at) + 1)
        end = self.text.find("'''", self.at + 3)
        if end < 0:
            self.error("Bad multiline string")
        lines = self.text[self.at + 3:end].split("\n")
        self.at = end + 3
        # What follows the opening quotes on its line is skipped when
        # blank; each line loses the opening's indent; the last line end
        # goes.
        if len(lines) > 1 and lines[0].strip() == "":
            lines = lines[1:]
        text = "\n".join(l[min(indent, len(l) - len(l.lstrip(" "))):] for l in lines)
        return text[:-1] if text.endswith("\n") else text

    def quoteless(self):
        if self.peek() in PUNCTUATORS:
            self.error("Found a punctuator character '%s' when expecting a quoteless string"
                       % self.peek())
        start = self.at
        while True:
            c = self.peek()
            ends_value = (c in ("", "\n", ",", "}", "]", "#")
                          or (c == "/" and self.peek(1) in "/*" and self.peek(1) != ""))
            if ends_value:
                word = self.text[start:self.at].strip()
                if word in ("true", "false", "null"):
                    return {"true": True, "false": False, "null": None}[word]
                if _NUMBER.match(word):
                    return float(word) if re.search("[.eE]", word) else int(word)
                if c in ("", "\n"):
                    return word
            self.at += 1

    # --- containers -------------------------------------------------------
    def key(self):
        c = self.peek()
        if c in "\"'":
            name = self.quoted()
        else:
            start = self.at
            while self.peek() not in ("", ":") and not self.peek().isspace():
                if self.peek() in PUNCTUATORS:
                    self.error("Found '%s' where a key name was expected" % self.peek())
                self.at += 1
            name = self.text[start:self.at]
            if not name:
                self.error("Found '%s' where a key name was expected" % self.peek())
        self.skip_blanks()
        if self.peek() != ":":
            self.error("Expected ':' instead of '%s'" % self.peek())
        self.at += 1
        return name

    def separator(self):
        """After a member or element: blanks, line ends and one comma."""
        self.skip_blanks()
        if self.peek() == ",":
            self.at += 1

    def members(self, close):
        result = {}
        while True:
            self.skip_blanks()
            c = self.peek()
            if c == close and close:
                self.at += 1
                return result
            if c == "":
                if close:
                    self.error("End of input while parsing an object")
                return result
            name = self.key()
            result[name] = self.value()
            self.separator()

    def elements(self):
        result = []
        while True:
            self.skip_blanks()
            c = self.peek()
            if c == "]":
                self.at += 1
                return result
            if c == "":
                self.error("End of input while parsing an array")
            result.append(self.value())
            self.separator()


def _whole(reader, read):
    result = read()
    reader.skip_blanks()
    if reader.peek() != "":
        reader.error("Syntax error, found trailing characters")
    return result


def loads(text):
    """Parses a whole Hjson text: an object or an array, an object without
    its braces, or failing that a single value (then the object's error
    is the one raised)."""
    reader = _Reader(text)
    reader.skip_blanks()
    if reader.peek() in ("{", "["):
        return _whole(reader, reader.value)
    start = reader.at
    try:
        return _whole(reader, lambda: reader.members(""))
    except HjsonError as error:
        reader.at = start
        try:
            return _whole(reader, reader.value)
        except HjsonError:
            raise error
