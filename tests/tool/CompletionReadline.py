#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The completion through readline itself: an interactive bash on a pseudo-terminal, with
bash-completion loaded as a user's shell has it, gets each line typed with a Tab in it, then has
the completed line's words printed. What a direct call of the completion function cannot show
is seen here: the file found by bash-completion at the first Tab, no space after "--encoding=",
a name typed with a backslash, the slash readline puts after a folder.

Usage: CompletionReadline.py FOLDER (bash's working folder; BASH_COMPLETION_USER_DIR set by the
caller). Each case is: the keys typed, the words expected."""

import os
import pty
import re
import select
import sys
import time

CASES = [
    # A value follows --encoding= at once: typed on after the Tab, it stays in the same word.
    ("quillfen-extract --enc\tGBK", ["quillfen-extract", "--encoding=GBK"]),
    ("quillfen-extract --encoding=GB180\t", ["quillfen-extract", "--encoding=GB18030"]),
    # DIR: the one folder starting with d (the files data1.* are not offered), with its slash.
    ("quillfen-extract RUU_PG58.exe d\t", ["quillfen-extract", "RUU_PG58.exe", "dumps/"]),
    ("quillfen-extract RUU_PG58.exe my\\ d\t", ["quillfen-extract", "RUU_PG58.exe", "my dir/"]),
    # FILE: a file, completed with the space after it.
    ("quillfen-extract RUU\tdumps", ["quillfen-extract", "RUU_PG58.exe", "dumps"]),
]
TIMEOUT = 30


def main():
    folder = sys.argv[1]
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        environment = dict(os.environ, TERM="dumb", PS1="$ ", INPUTRC="/dev/null", HISTFILE="/dev/null")
        os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], environment)
    output = bytearray()

    def read_until(marker):
        deadline = time.monotonic() + TIMEOUT
        while marker not in output:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                try:
                    output.extend(os.read(fd, 4096))
                except OSError:
                    return False
        return True

    def run(keys, marker):
        os.write(fd, keys.encode())
        # The echo of the typed marker command holds "END" and the number apart; its output not.
        os.write(fd, ("\n" + "echo END''%s\n" % marker).encode())
        if not read_until(("END%s\r\n" % marker).encode()):
            print("FAIL: bash did not answer: %r" % output[-400:].decode(errors="replace"), file=sys.stderr)
            return None
        text = output.decode(errors="replace")
        output.clear()
        return text

    failures = 0
    try:
        if run("source /usr/share/bash-completion/bash_completion; bind 'set bell-style none'", "0") is None:
            return 1
        for number, (keys, expected) in enumerate(CASES, 1):
            # Ctrl-A goes back to the line's start, Ctrl-E to its end: the completed words become
            # printf's arguments, and a line of their own.
            text = run(keys + "\x01printf '<%s>' \x05; echo", str(number))
            if text is None:
                return 1
            printed = re.findall(r"^((?:<[^>\r\n]*>)+)\r?$", text, re.MULTILINE)
            words = re.findall(r"<([^>]*)>", printed[-1]) if printed else None
            if words != expected:
                print("FAIL: %r completed to %s, not %s" % (keys, words, expected), file=sys.stderr)
                failures += 1
        os.write(fd, b"exit\n")
    finally:
        os.waitpid(pid, 0)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
