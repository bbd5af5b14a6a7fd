#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the release bundle from a built program: Quillfen-<version>.zip holding Quillfen.exe,
the command-line tool quillfen-extract.exe, 使用说明.txt (the README's Chinese guide as Notepad
text), LICENSE.txt (the licence) and SHA256SUMS.txt, and beside the zip
Quillfen-<version>.zip.sha256. scripts/package.sh
calls it after the build; the bundle test calls it on the test build's programs."""

import argparse
import hashlib
import os
import pathlib
import re
import sys
import time
import unicodedata
import zipfile

PROGRAM_NAME = "Quillfen.exe"
TOOL_NAME = "quillfen-extract.exe"
GUIDE_NAME = "使用说明.txt"
LICENCE_NAME = "LICENSE.txt"
SUMS_NAME = "SHA256SUMS.txt"
GUIDE_START = "<!-- 使用说明.txt 开始"
GUIDE_END = "<!-- 使用说明.txt 结束"
# Columns of a plain-text line; a Chinese character takes two. Notepad does not wrap by default.
WRAP_COLUMNS = 76
# Marks that may not begin a line in Chinese text, and marks that may not end one; a break next
# to one moves one character over to the next line.
NO_LINE_START = set("，。、；：？！）》」』”’…—,.;:?!)")
NO_LINE_END = set("（《「『“‘(")


class BundleError(Exception):
    pass


def read_version(header):
    """"1.1.3" from the build's ui/Version.h (generated from the project's version): the release's
    version, as the version resource gives it."""
    text = header.read_text(encoding="utf-8")
    numbers = {}
    for part in ("MAJOR", "MINOR", "PATCH"):
        match = re.search(r"^#define QUILLFEN_VERSION_%s (\d+)\s*$" % part, text, re.MULTILINE)
        if not match:
            raise BundleError("%s has no line #define QUILLFEN_VERSION_%s <number>" % (header, part))
        numbers[part] = int(match.group(1))
    return "%d.%d.%d" % (numbers["MAJOR"], numbers["MINOR"], numbers["PATCH"])


def guide_lines(readme):
    """The README's lines between the guide's two marker comments."""
    lines = readme.splitlines()
    starts = [i for i, line in enumerate(lines) if line.startswith(GUIDE_START)]
    ends = [i for i, line in enumerate(lines) if line.startswith(GUIDE_END)]
    if len(starts) != 1 or len(ends) != 1 or ends[0] <= starts[0]:
        raise BundleError("README.md must hold the guide between one '%s' and one '%s' line" % (GUIDE_START, GUIDE_END))
    return lines[starts[0] + 1:ends[0]]


def columns(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def plain_inline(text):
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)  # links and images: their words
    return text.replace("`", "").replace("**", "")


def wrap(text, first_prefix, next_prefix):
    """Breaks text into lines of at most WRAP_COLUMNS: between Chinese characters anywhere, in a
    run of Latin text only at a space, never before a closing mark."""
    tokens = re.findall(r"[\x21-\x7e]+| +|.", text)
    lines, line, prefix = [], "", first_prefix
    for token in tokens:
        if line and columns(prefix + line + token.rstrip()) > WRAP_COLUMNS:
            line, carry = line.rstrip(), ""
            for _ in range(3):  # "头、" before ".exe": both marks move
                if len(line) < 2 or ((carry or token)[0] not in NO_LINE_START and line[-1] not in NO_LINE_END):
                    break
                line, carry = line[:-1].rstrip(), line[-1] + carry
            lines.append(prefix + line)
            prefix, line = next_prefix, carry
            if token.isspace():
                continue
        line += token
    lines.append(prefix + line.rstrip())
    return lines


def guide_text(readme):
    """The guide as plain text: headings in 【】, lists with their markers, images left out
    (the text says what the window shows), paragraphs wrapped for Notepad."""
    out = []
    after_image = False
    for raw in guide_lines(readme):
        line = raw.strip()
        if line.startswith("!["):
            # With the picture its blank lines go too: a list around it stays one list.
            while out and out[-1] == "":
                out.pop()
            after_image = True
            continue
        if not line:
            if out and out[-1] != "" and not after_image:
                out.append("")
            continue
        after_image = False
        heading = re.match(r"(#+)\s+(.*)", line)
        if heading:
            title = plain_inline(heading.group(2))
            out.append(title if len(heading.group(1)) == 1 else "【%s】" % title)
            continue
        item = re.match(r"(\d+\.|[-*])\s+(.*)", line)
        if item:
            marker = item.group(1) if item.group(1)[0].isdigit() else "•"
            out.extend(wrap(plain_inline(item.group(2)), marker + " ", " " * (columns(marker) + 1)))
            continue
        out.extend(wrap(plain_inline(line), "", ""))
    while out and out[-1] == "":
        out.pop()
    # Notepad of every Windows version reads UTF-8 by its byte-order mark; older ones take a file
    # without it for the ANSI code page and show LF-only text as one long line.
    return ("\ufeff" + "\r\n".join(out) + "\r\n").encode("utf-8")


def licence_text(root):
    """LICENSE with CRLF line ends: Notepad before Windows 10 shows LF-only text as one line."""
    path = root / "LICENSE"
    if not path.is_file():
        raise BundleError("LICENSE is missing: the bundle must carry the licence")
    return path.read_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def make_bundle(root, version_header, program, tool, out):
    version = read_version(version_header)
    for built in (program, tool):
        if not built.is_file():
            raise BundleError("%s is missing: build the program first" % built)
    files = [
        (PROGRAM_NAME, program.read_bytes()),
        (TOOL_NAME, tool.read_bytes()),
        (GUIDE_NAME, guide_text((root / "README.md").read_text(encoding="utf-8"))),
        (LICENCE_NAME, licence_text(root)),
    ]
    # sha256sum's own format, so `sha256sum -c SHA256SUMS.txt` checks the unpacked files. No
    # byte-order mark: sha256sum would take it as part of the first line.
    sums = "".join("%s  %s\r\n" % (sha256(data), name) for name, data in files)
    files.append((SUMS_NAME, sums.encode("utf-8")))

    out.mkdir(parents=True, exist_ok=True)
    bundle = out / ("Quillfen-%s.zip" % version)
    temporary = bundle.with_name(bundle.name + ".part")
    # One time for every entry, the source's (SOURCE_DATE_EPOCH, which scripts/package.sh sets to
    # the last commit's) where known: then the same sources give the same zip.
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    moment = time.gmtime(int(epoch)) if epoch and epoch.isdigit() else time.gmtime(program.stat().st_mtime)
    stamp = tuple(moment[:6]) if moment.tm_year >= 1980 else (1980, 1, 1, 0, 0, 0)  # zip's earliest
    try:
        with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as archive:
            for name, data in files:
                entry = zipfile.ZipInfo(name, stamp)
                entry.compress_type = zipfile.ZIP_DEFLATED
                entry.external_attr = 0o644 << 16
                # zipfile stores a name that is not ASCII as UTF-8 and sets the UTF-8 flag (bit
                # 11), by which Explorer and the common unpackers read 使用说明.txt right.
                archive.writestr(entry, data)
        temporary.replace(bundle)
    finally:
        temporary.unlink(missing_ok=True)
    checksum = bundle.with_name(bundle.name + ".sha256")
    checksum.write_bytes(("%s  %s\n" % (sha256(bundle.read_bytes()), bundle.name)).encode("ascii"))
    return bundle, checksum


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, required=True, help="the source tree")
    parser.add_argument("--version-header", type=pathlib.Path, required=True,
                        help="the build's ui/Version.h, which the program's version resource was made from")
    parser.add_argument("--program", type=pathlib.Path, required=True, help="the built Quillfen.exe")
    parser.add_argument("--tool", type=pathlib.Path, required=True, help="the built quillfen-extract.exe")
    parser.add_argument("--out", type=pathlib.Path, required=True, help="the folder for the bundle")
    args = parser.parse_args()
    try:
        bundle, checksum = make_bundle(args.root, args.version_header, args.program, args.tool, args.out)
    except (BundleError, OSError) as error:
        print("make-bundle: %s" % error, file=sys.stderr)
        return 1
    print("Made %s and %s" % (bundle, checksum))
    return 0


if __name__ == "__main__":
    sys.exit(main())
