#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The manual page cannot fall behind the tool: every option (long and short) and every exit code
that the built quillfen-extract's --help names must be in the manual page made from
docs/quillfen-extract.1.in (its OPTIONS and EXIT STATUS sections), each exit code's entry
carrying every word of what --help says of it, and the page must name no option or exit code
that --help does not. Both come from tool/usage.txt; this checks what the build made of it.

Usage: ManualPageTests.py --tool BUILT_TOOL --page BUILT_PAGE
"""
import argparse
import re
import subprocess
import sys
import unittest

OPTION = re.compile(r"(?<![\w-])(--?[a-zA-Z][a-z-]*)")


def help_facts(help_text):
    """The options --help offers (in its usage lines and in the tags of its option lines, such as
    "--help, -h"; a description may mention another program's option, such as unshield -e) and
    its exit codes ("Exit codes: 0 done; 1 ...")."""
    options = set()
    in_usage = False
    for line in help_text.splitlines():
        if line.startswith("Usage:"):
            in_usage = True
        elif not line.strip():
            in_usage = False
        if in_usage:
            options.update(OPTION.findall(line))
        elif re.match(r"  -", line):
            options.update(OPTION.findall(re.split(r"\s{2}", line.strip())[0]))
    match = re.search(r"^Exit codes:(.*?)(?:\n\n|\Z)", help_text, re.MULTILINE | re.DOTALL)
    if not match:
        raise AssertionError("--help has no 'Exit codes:' paragraph")
    codes = {}
    for entry in match.group(1).split(";"):
        number = re.match(r"\s*(\d+)\s+(.*)", entry, re.DOTALL)
        if not number:
            raise AssertionError("--help's exit code entry %r does not start with a number" % entry.strip())
        codes[int(number.group(1))] = " ".join(number.group(2).split())
    return options, codes


def page_sections(page_text):
    """The page's sections by their .SH titles, each as its list of lines."""
    sections = {}
    current = None
    for line in page_text.splitlines():
        if line.startswith(".SH "):
            current = line[4:].strip().strip('"')
            sections[current] = []
        elif current is not None:
            sections[current].append(line)
    return sections


def plain(roff_line):
    """A roff line's words: escapes for the minus sign and font changes taken out."""
    text = roff_line.replace("\\-", "-").replace("\\&", "").replace("\\c", "")
    return re.sub(r"\\f[BIRP]", "", text)


def tagged(lines):
    """The tag lines of a section's .TP paragraphs, in plain text."""
    tags = []
    for i, line in enumerate(lines[:-1]):
        if line.strip() == ".TP":
            tags.append(plain(lines[i + 1]))
    return tags


def words(text):
    return set(re.findall(r"[a-z0-9]+", text.lower()))


def page_facts(page_text):
    """The options the page's OPTIONS section describes, and the codes its EXIT STATUS lists with
    the words of each one's entry."""
    sections = page_sections(page_text)
    for title in ("OPTIONS", "EXIT STATUS"):
        if title not in sections:
            raise AssertionError("the manual page has no .SH %s section" % title)
    options = set()
    for tag in tagged(sections["OPTIONS"]):
        options.update(OPTION.findall(tag))
    codes = {}
    code = None
    for i, line in enumerate(sections["EXIT STATUS"]):
        if line.strip() == ".TP":
            code = None
        elif code is None and i > 0 and sections["EXIT STATUS"][i - 1].strip() == ".TP":
            number = re.fullmatch(r"\.B\s+(\d+)\s*", plain(line))
            if not number:
                raise AssertionError("EXIT STATUS entry %r is not '.B <number>'" % line)
            code = int(number.group(1))
            codes[code] = set()
        elif code is not None:
            codes[code] |= words(re.sub(r"^\.[A-Z]+\s", "", plain(line)))
    return options, codes


def differences(help_text, page_text):
    """What one says and the other does not, as lines for the failure message."""
    help_options, help_codes = help_facts(help_text)
    page_options, page_codes = page_facts(page_text)
    found = []
    for option in sorted(help_options - page_options):
        found.append("--help names %s, the manual page's OPTIONS do not" % option)
    for option in sorted(page_options - help_options):
        found.append("the manual page describes %s, which --help does not name" % option)
    for code in sorted(set(help_codes) - set(page_codes)):
        found.append("--help gives exit code %d (%s), the manual page's EXIT STATUS does not" % (code, help_codes[code]))
    for code in sorted(set(page_codes) - set(help_codes)):
        found.append("the manual page lists exit code %d, which --help does not give" % code)
    for code in sorted(set(help_codes) & set(page_codes)):
        missing = words(help_codes[code]) - page_codes[code]
        if missing:
            found.append("the manual page's exit code %d lacks what --help says of it (%s): %s"
                         % (code, help_codes[code], " ".join(sorted(missing))))
    return found


class ManualPage(unittest.TestCase):
    tool = None
    page = None

    @classmethod
    def setUpClass(cls):
        run = subprocess.run([cls.tool, "--help"], capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, "--help exited with %d" % run.returncode
        cls.help_text = run.stdout
        with open(cls.page, encoding="utf-8") as page:
            cls.page_text = page.read()

    def test_the_page_names_every_option_and_exit_code_of_help(self):
        self.assertEqual(differences(self.help_text, self.page_text), [])

    def test_help_itself_names_what_the_tool_takes(self):
        # The parse above is only as good as what it finds: the options the tool is known to take
        # and its exit codes from 0 to 6 must be among them.
        options, codes = help_facts(self.help_text)
        self.assertLessEqual({"--list", "--all", "--info", "--workers", "--encoding", "--help", "--version", "-h"},
                             options)
        self.assertLessEqual({"--test", "--groups", "--components", "--group", "--component", "--include",
                              "--directory", "--flat", "--quiet", "-l", "-a", "-t", "-g", "-c", "-d", "-j", "-e",
                              "-q", "-V"}, options)
        self.assertLessEqual(set(range(7)), set(codes))

    def test_the_tool_takes_every_short_option_help_names(self):
        # A short option named in --help but unknown to the tool would end in "unknown option".
        # Each is given a word after it (the value of one that takes a value, else an operand),
        # then --help, which ends a run that got so far with exit status 0.
        options, _ = help_facts(self.help_text)
        shorts = sorted(o for o in options if not o.startswith("--"))
        self.assertTrue(shorts)
        for option in shorts:
            with self.subTest(option):
                run = subprocess.run([self.tool, option, "x", "--help"], capture_output=True, text=True, timeout=60)
                self.assertNotIn("unknown option", run.stderr)
                self.assertEqual(run.returncode, 0, run.stderr)

    def test_the_synopsis_takes_dir_only_where_the_tool_does(self):
        # --info, --groups and --components refuse a second operand: their usage lines and SYNOPSIS
        # lines end at FILE. --list and --test take patterns after FILE, never a DIR (nor -d).
        usage = [line for line in self.help_text.split("\n\n")[0].splitlines()]
        synopsis = [plain(line) for line in page_sections(self.page_text)["SYNOPSIS"] if line != ".br"]
        for lines in (usage, synopsis):
            for mode, end in (("--list", "FILE [PATTERN]..."), ("--test", "FILE [PATTERN]..."), ("--info", "FILE"),
                              ("--groups", "FILE"), ("--components", "FILE")):
                with self.subTest(mode=mode, lines=lines[0]):
                    line = next(line for line in lines if mode in line)
                    self.assertTrue(line.rstrip().endswith(end), line)
                    self.assertNotIn("DIR", line)
        for args in (["--info", "FILE", "DIR"], ["--groups", "FILE", "DIR"], ["--components", "FILE", "DIR"],
                     ["--list", "-d", "DIR", "FILE"], ["--test", "--directory=DIR", "FILE"]):
            with self.subTest(args):
                run = subprocess.run([self.tool] + args, capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 1, run.stderr)

    def test_a_page_missing_an_option_or_an_exit_code_is_caught(self):
        # The real page with one entry taken out at a time: each gap must be reported.
        lines = self.page_text.splitlines(keepends=True)
        cases = [
            ("the --workers option", r"\.BI \\-\\-workers= N", "--help names --workers"),
            ("the --list option", r'\.BR \\-\\-list ", "', "--help names --list"),
            ("the --directory option and -d", r"\.BI \\-\\-directory= DIR", "--help names -d"),
            ("the PATTERN operand's options", r"\.BI \\-\\-include= PATTERN", "--help names --include"),
            ("exit code 4", r"\.B 4$", "exit code 4"),
            ("exit code 5", r"\.B 5$", "exit code 5"),
            ("the short option -h", r"\.BR \\-\\-help", "--help names -h"),
        ]
        for name, tag, expected in cases:
            with self.subTest(name):
                at = next(i for i, line in enumerate(lines) if re.match(tag, line))
                self.assertEqual(lines[at - 1].strip(), ".TP")
                end = next((i for i in range(at + 1, len(lines)) if lines[i].startswith((".TP", ".SH"))), len(lines))
                cut = "".join(lines[:at - 1] + lines[end:])
                found = differences(self.help_text, cut)
                self.assertTrue(any(expected in line for line in found), found)
        # The short option dropped from the tag, and one the tool does not take added to it.
        tag = ".BR \\-\\-help \", \" \\-h\n"
        self.assertIn(tag, self.page_text)
        found = differences(self.help_text, self.page_text.replace(tag, ".B \\-\\-help\n"))
        self.assertIn("--help names -h, the manual page's OPTIONS do not", found)
        found = differences(self.help_text, self.page_text.replace(tag, tag.rstrip() + " \", \" \\-z\n"))
        self.assertIn("the manual page describes -z, which --help does not name", found)
        # Exit code 4 without the path clashes that --help counts in it.
        clash = "or two files would land on one path"
        self.assertIn(clash, self.page_text)
        found = differences(self.help_text, self.page_text.replace(clash, "or"))
        self.assertTrue(any("exit code 4 lacks" in line for line in found), found)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--page", required=True)
    args, rest = parser.parse_known_args()
    ManualPage.tool = args.tool
    ManualPage.page = args.page
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
