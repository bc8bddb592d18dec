"""Shrinking an input while a difference between two builds stays alive.

A difference is known by its signature: which streams differ and how, with
the parts that vary from input to input (numbers, quoted texts) blotted out.
The reducer deletes what it can of the input files, first runs of lines,
then single lines, then tokens within each line, and keeps each deletion
after which the signature is still the same.
"""

import collections
import re

MANY_LINES = 6
QUOTED = re.compile(rb"'[^'\n]*'")
DIGITS = re.compile(rb"[0-9]+")


def normal_line(line):
    return DIGITS.sub(b"#", QUOTED.sub(b"'_'", line))


def stream_signature(name, old, new):
    if old == new:
        return None
    a = collections.Counter(normal_line(x) for x in old.split(b"\n"))
    b = collections.Counter(normal_line(x) for x in new.split(b"\n"))
    # The lines only one side has, once each and in no order: a difference
    # repeated on many lines (every round, every warrior) or moved among
    # other lines is the same difference.
    changed = sorted({b"-" + x for x in a - b} | {b"+" + x for x in b - a})
    if len(changed) > MANY_LINES:
        # A table or a load file that changed as a whole: its lines would make
        # every input a kind of its own.
        signs = "".join(sorted({chr(c[0]) for c in changed}))
        return f"{name}: more than {MANY_LINES} lines ({signs})"
    if not changed:
        changed = [b"(the order of lines, or numbers or quoted texts only)"]
    return name + ": " + " | ".join(c.decode("latin-1") for c in changed)


def signature(kind, old, new):
    """old and new are (status, stdout, stderr); None when they are equal."""
    parts = []
    if old[0] != new[0]:
        parts.append(f"status {old[0]} -> {new[0]}")
    for name, i in (("stdout", 1), ("stderr", 2)):
        s = stream_signature(name, old[i], new[i])
        if s:
            parts.append(s)
    if not parts:
        return None
    return kind + ": " + "; ".join(parts)


TOKEN = re.compile(rb"[A-Za-z_][A-Za-z0-9_]*|[0-9]+|[ \t]+|.", re.S)


def split_lines(data):
    return [x for x in re.split(rb"(?<=\n)", data) if x]


def reduce_files(files, still_differs, budget=600):
    """Shrinks every file of `files` (name -> bytes) while still_differs(files)
    holds; returns the smallest files found and the number of tries."""
    files = dict(files)
    tries = 0

    def attempt(candidate):
        nonlocal tries
        if tries >= budget:
            return False
        tries += 1
        return still_differs(candidate)

    changed = True
    while changed and tries < budget:
        changed = False
        for name in sorted(files):
            # Runs of lines, halving the run length down to single lines.
            lines = split_lines(files[name])
            size = max(1, len(lines) // 2)
            while size >= 1 and tries < budget:
                i = 0
                while i < len(lines) and tries < budget:
                    candidate = lines[:i] + lines[i + size:]
                    trial = dict(files, **{name: b"".join(candidate)})
                    if candidate != lines and attempt(trial):
                        lines = candidate
                        files = trial
                        changed = True
                    else:
                        i += size
                size //= 2
            # Tokens of each line, one at a time from the end of the line.
            lines = split_lines(files[name])
            for n in range(len(lines)):
                tokens = TOKEN.findall(lines[n])
                k = len(tokens) - 1
                while k >= 0 and tries < budget:
                    candidate = tokens[:k] + tokens[k + 1:]
                    trial_lines = lines[:n] + [b"".join(candidate)] + lines[n + 1:]
                    trial = dict(files, **{name: b"".join(trial_lines)})
                    if attempt(trial):
                        tokens = candidate
                        lines = trial_lines
                        files = trial
                        changed = True
                    k -= 1
    return files, tries
