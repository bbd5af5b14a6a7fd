#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The release bundle, made by scripts/package.sh from the test build's program into a fresh
temporary folder: what the zip holds, its checksums, the users' guide as Notepad reads it, and
the README's first lines. Runs on the host: the bundle is a host product.

Usage: BundleTests.py --source <source tree> --build <build tree> [unittest arguments]"""

import argparse
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import unittest
import zipfile

SOURCE = BUILD = None
PROGRAM = "Quillfen.exe"
TOOL = "quillfen-extract.exe"
GUIDE = "使用说明.txt"
LICENCE = "LICENSE.txt"
SUMS = "SHA256SUMS.txt"


def product_version(program_bytes):
    """The ProductVersion strings of the program's version resource (each language block holds
    one; the version test ties them to the project's version), when they agree."""
    key = "ProductVersion\0".encode("utf-16-le")
    found, start = set(), program_bytes.find(key)
    while start >= 0:
        at = start + len(key)
        while program_bytes[at:at + 2] == b"\0\0":  # padding to the value's 32-bit boundary
            at += 2
        end = at
        while end + 1 < len(program_bytes) and program_bytes[end:end + 2] != b"\0\0":
            end += 2
        found.add(program_bytes[at:end].decode("utf-16-le"))
        start = program_bytes.find(key, start + 1)
    return found.pop() if len(found) == 1 else None


def program_texts(header):
    """The status texts and the refusal of the extraction's header, as the source spells them."""
    text = (SOURCE / header).read_text(encoding="utf-8")
    return dict(re.findall(r'inline constexpr char (k(?:Text|Refused)\w*)\[\] = "([^"]*)";', text))


def sha256(data):
    return hashlib.sha256(data).hexdigest()


# DLLs that come with every Windows the program runs on (7 and later).
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
               "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "msvcrt.dll", "ntdll.dll", "version.dll",
               "shlwapi.dll", "uxtheme.dll", "urlmon.dll", "crypt32.dll", "psapi.dll", "ws2_32.dll"}


def pe_facts(image):
    """The machine, the subsystem and the imported DLLs (lower case) of a PE32 image, read from its
    headers and import directory."""
    pe = int.from_bytes(image[0x3C:0x40], "little")
    if image[pe:pe + 4] != b"PE\0\0":
        return None, None, set()
    word = lambda at: int.from_bytes(image[at:at + 2], "little")
    dword = lambda at: int.from_bytes(image[at:at + 4], "little")
    machine, sections, optional_size = word(pe + 4), word(pe + 6), word(pe + 20)
    optional = pe + 24
    if word(optional) != 0x10B:
        return machine, None, set()
    subsystem = word(optional + 68)
    import_rva = dword(optional + 96 + 8)  # data directory 1
    table = optional + optional_size

    def offset(rva):
        for i in range(sections):
            at = table + 40 * i
            virtual, size, raw = dword(at + 12), max(dword(at + 8), dword(at + 16)), dword(at + 20)
            if virtual <= rva < virtual + size:
                return rva - virtual + raw
        return None

    dlls, at = set(), offset(import_rva) if import_rva else None
    while at is not None and any(image[at:at + 20]):
        name = offset(dword(at + 12))
        if name is None:
            break
        dlls.add(image[name:image.index(b"\0", name)].decode("ascii").lower())
        at += 20
    return machine, subsystem, dlls


class Bundle(unittest.TestCase):
    """One bundle, made once by the real script with the options a release uses but the build."""

    @classmethod
    def setUpClass(cls):
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="quillfen-bundle-"))
        cls.out = cls.folder / "dist"
        environment = dict(os.environ, BUILD_DIR=str(BUILD))
        result = subprocess.run([str(SOURCE / "scripts" / "package.sh"), "--no-build", "--out", str(cls.out)],
                                env=environment, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        cls.script = result
        cls.program = (BUILD / "bin" / PROGRAM).read_bytes()
        cls.tool = (BUILD / "bin" / TOOL).read_bytes()
        cls.version = product_version(cls.program)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.script.returncode, 0, self.script.stderr.decode(errors="replace"))
        self.assertRegex(self.version or "", r"^\d+\.\d+\.\d+$", "no single ProductVersion in the program")
        self.zip_path = self.out / ("Quillfen-%s.zip" % self.version)
        made = sorted(p.name for p in self.out.iterdir()) if self.out.is_dir() else []
        self.assertTrue(self.zip_path.is_file(), "no %s; the script made %s" % (self.zip_path.name, made))

    def entries(self):
        with zipfile.ZipFile(self.zip_path) as archive:
            self.assertIsNone(archive.testzip(), "an entry fails its CRC")
            return {info.filename: (info, archive.read(info)) for info in archive.infolist()}

    def test_named_by_the_programs_version_with_its_checksum_beside(self):
        self.assertEqual(sorted(p.name for p in self.out.iterdir()),
                         sorted([self.zip_path.name, self.zip_path.name + ".sha256"]))
        line = (self.out / (self.zip_path.name + ".sha256")).read_text(encoding="ascii")
        self.assertEqual(line, "%s  %s\n" % (sha256(self.zip_path.read_bytes()), self.zip_path.name))

    def test_holds_exactly_the_program_the_tool_the_guide_the_licence_and_the_checksums(self):
        entries = self.entries()
        self.assertEqual(sorted(entries), sorted([PROGRAM, TOOL, GUIDE, LICENCE, SUMS]))
        self.assertEqual(entries[PROGRAM][1], self.program, "the bundle's program is not the one built")
        self.assertEqual(entries[TOOL][1], self.tool, "the bundle's tool is not the one built")
        for name, (info, _) in entries.items():
            # Bit 11: the name is UTF-8. Without it Explorer reads the bytes in the OEM code page.
            ascii_name = all(ord(c) < 128 for c in name)
            self.assertEqual(bool(info.flag_bits & 0x800), not ascii_name, name)
            self.assertFalse(info.is_dir(), name)
        self.assertEqual(entries[GUIDE][0].orig_filename, GUIDE)

    def test_checksums_verify(self):
        entries = self.entries()
        sums = entries[SUMS][1]
        self.assertFalse(sums.startswith(b"\xef\xbb\xbf"), "sha256sum takes a byte-order mark for part of a line")
        lines = sums.decode("utf-8").split("\r\n")
        self.assertEqual(lines[-1], "", "the list must end with CRLF")
        listed = {}
        for line in lines[:-1]:
            match = re.fullmatch(r"([0-9a-f]{64})  (.+)", line)
            self.assertIsNotNone(match, repr(line))
            listed[match.group(2)] = match.group(1)
        self.assertEqual(listed, {name: sha256(entries[name][1]) for name in (PROGRAM, TOOL, GUIDE, LICENCE)})
        # And coreutils' own check over the unpacked bundle, as a user on Linux would run it.
        unpacked = self.folder / "unpacked"
        with zipfile.ZipFile(self.zip_path) as archive:
            archive.extractall(unpacked)
        check = subprocess.run(["sha256sum", "--strict", "-c", SUMS], cwd=unpacked, capture_output=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout.decode("utf-8").count(": OK"), 4, check.stdout)

    def test_licence_is_the_repositorys_as_notepad_text(self):
        data = self.entries()[LICENCE][1]
        licence = (SOURCE / "LICENSE").read_bytes()
        self.assertTrue(licence.startswith(b"MIT License\n"), "LICENSE is not the MIT licence")
        self.assertIn(b"Copyright (c) 2026 Norveth", licence)
        # Line by line the repository's file, each line ended with CRLF for Notepad.
        self.assertEqual(data, b"".join(line + b"\r\n" for line in licence.splitlines()))

    def test_guide_is_notepad_text_and_explains_every_status(self):
        data = self.entries()[GUIDE][1]
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"), "no UTF-8 byte-order mark")
        text = data[3:].decode("utf-8")  # strict: a bad sequence fails here
        self.assertTrue(text.endswith("\r\n"))
        self.assertEqual(text.count("\n"), text.count("\r\n"), "a line ends without CR")
        self.assertEqual(text.count("\r"), text.count("\r\n"), "a lone CR")
        lines = text.split("\r\n")[:-1]
        self.assertTrue(lines[0].startswith("Quillfen"), lines[0])
        for line in lines:
            # Notepad does not wrap by default: no line wider than 76 columns (a Chinese sign is 2).
            width = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
            self.assertLessEqual(width, 76, line)
            for leftover in ("![", "](", "`", "<!--", "##", "**"):
                self.assertNotIn(leftover, line, "Markdown left in the text")
        joined = "".join(line.strip() for line in lines)  # a text may be wrapped over two lines
        texts = program_texts("extraction/include/extraction/Extraction.h")
        self.assertGreaterEqual(len(texts), 8, "the program's texts were not found")
        for name, shown in texts.items():
            if name in ("kRefusedTitle",):
                continue
            self.assertTrue(shown in joined, "the guide does not explain %s: %s" % (name, shown))
        for part in ("使用方法", "桌面", "%TEMP%", "统计页面", "ARUWizard.exe", "SHA256SUMS.txt"):
            self.assertIn(part, joined)

    def test_guide_gives_the_tool_a_section_with_examples_and_every_exit_code(self):
        text = self.entries()[GUIDE][1][3:].decode("utf-8")
        lines = text.split("\r\n")
        start = next((i for i, line in enumerate(lines) if line.startswith("【") and TOOL in line), None)
        self.assertIsNotNone(start, "no section headed with %s" % TOOL)
        end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("【")), len(lines))
        section = lines[start:end]
        examples = [line for line in section if line.startswith("• " + TOOL + " ")]
        self.assertGreaterEqual(len(examples), 3, "three example commands, one per item")
        for option in ("--list", "--all", "--info"):
            self.assertTrue(any(option in line for line in examples), option)
        # Every exit code the tool's source gives, explained as an item of its own.
        exit_codes = SOURCE / "tool" / "include" / "tool" / "ExitCodes.h"
        codes = sorted(set(int(n) for n in re.findall(r"constexpr int kExit\w+ = (\d+);",
                                                      exit_codes.read_text(encoding="utf-8"))))
        self.assertEqual(codes, list(range(7)))  # 6: --info found no readable details
        explained = sorted(int(m.group(1)) for m in (re.match(r"• (\d)：", line) for line in section) if m)
        self.assertEqual(explained, codes)

    def test_programs_are_32_bit_and_need_nothing_but_windows(self):
        for name, image, subsystem in ((PROGRAM, self.program, 2), (TOOL, self.tool, 3)):
            with self.subTest(name):
                machine, kind, dlls = pe_facts(image)
                self.assertEqual(machine, 0x14C, "not i386")
                self.assertEqual(kind, subsystem, "not a %s program" % ("console" if subsystem == 3 else "window"))
                self.assertTrue(dlls, "no imports read")
                # Only what every Windows has: a mingw runtime or zlib1.dll would be missing there.
                self.assertEqual(sorted(dlls - SYSTEM_DLLS), [], "imports DLLs that Windows does not have")


class Readme(unittest.TestCase):
    def test_first_screen_gives_the_two_commands_then_the_chinese_guide(self):
        lines = (SOURCE / "README.md").read_text(encoding="utf-8").splitlines()
        self.assertIn("`scripts/run.sh`", lines[0])
        self.assertIn("`scripts/test.sh`", lines[1])
        title = next(i for i, line in enumerate(lines) if line.startswith("# "))
        self.assertLess(title, 15, "the guide must start on the first screen")
        self.assertIn("使用说明", lines[title])
        self.assertIn("docs/screenshot.png", "\n".join(lines[title:title + 40]))
        self.assertTrue((SOURCE / "docs" / "screenshot.png").is_file())


class BundleRefusals(unittest.TestCase):
    """What the bundle maker must refuse rather than pack: each case a copy of the tree with one
    thing wrong; the script must fail, say why, and leave no zip behind."""

    def run_case(self, readme=None, version_header=None, program=True, tool=True, licence=True):
        folder = pathlib.Path(tempfile.mkdtemp(prefix="quillfen-refusal-"))
        self.addCleanup(shutil.rmtree, folder, True)
        (folder / "README.md").write_text(
            readme if readme is not None else (SOURCE / "README.md").read_text(encoding="utf-8"), encoding="utf-8")
        # The header the build generated from the project's version, or the case's broken one.
        header = folder / "Version.h"
        built_header = BUILD / "ui" / "generated" / "ui" / "Version.h"
        header.write_text(version_header if version_header is not None else built_header.read_text(encoding="utf-8"),
                          encoding="utf-8")
        if licence:
            shutil.copy(SOURCE / "LICENSE", folder / "LICENSE")
        exe = folder / PROGRAM
        if program:
            exe.write_bytes(b"MZ")
        tool_exe = folder / TOOL
        if tool:
            tool_exe.write_bytes(b"MZ")
        out = folder / "dist"
        result = subprocess.run([sys.executable, str(SOURCE / "scripts" / "make-bundle.py"), "--root", str(folder),
                                 "--version-header", str(header), "--program", str(exe), "--tool", str(tool_exe),
                                 "--out", str(out)],
                                capture_output=True)
        made = sorted(p.name for p in out.iterdir()) if out.exists() else []
        return result, made

    def test_refusals(self):
        readme = (SOURCE / "README.md").read_text(encoding="utf-8")
        start = next(line for line in readme.splitlines() if line.startswith("<!-- 使用说明.txt 开始"))
        cases = [
            ("no guide markers", dict(readme="# Quillfen\n"), "README.md must hold the guide"),
            ("start marker missing", dict(readme=readme.replace(start, "")), "README.md must hold the guide"),
            ("no minor number", dict(version_header="#define QUILLFEN_VERSION_MAJOR 1\n"), "QUILLFEN_VERSION_MINOR"),
            ("no patch number",
             dict(version_header="#define QUILLFEN_VERSION_MAJOR 1\n#define QUILLFEN_VERSION_MINOR 1\n"),
             "QUILLFEN_VERSION_PATCH"),
            ("program not built", dict(program=False), "build the program first"),
            ("tool not built", dict(tool=False), TOOL + " is missing"),
            ("no licence", dict(licence=False), "LICENSE is missing"),
        ]
        for name, arguments, message in cases:
            with self.subTest(name):
                result, made = self.run_case(**arguments)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr.decode("utf-8"))
                self.assertEqual(made, [])
        # The same copy with nothing wrong makes the bundle: the cases above fail for their reason.
        result, made = self.run_case()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(made), 2)


def main():
    global SOURCE, BUILD
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--source", type=pathlib.Path, required=True)
    parser.add_argument("--build", type=pathlib.Path, required=True)
    args, rest = parser.parse_known_args()
    SOURCE, BUILD = args.source.resolve(), args.build.resolve()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
