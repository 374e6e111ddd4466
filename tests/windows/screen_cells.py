#!/usr/bin/env python3
"""Compares two tmux panes cell by cell, as `tmux capture-pane -p -e` prints them.

    screen_cells.py LINUX_CAPTURE WINDOWS_CAPTURE

Each cell is its character, foreground, background and attributes (bold, underline, blink,
reverse), with the attributes carried from cell to cell and row to row as tmux prints them.
Exit status 0 when every cell matches after the differences that Wine's console forces:

  - Wine writes light grey on black, the console's attribute 0x07, as the terminal's default
    colours (SGR 39 and 49); the Linux build writes them as colours 7 and 0. Both show the
    same where the terminal's defaults are grey on black (tmux's are): default is taken as 7
    for the foreground and 0 for the background.
  - The console has no blinking cells: the Linux build's blink is not compared.

A space's foreground shows nothing and is not compared either.

Otherwise 1, listing every cell that differs (row, column, both cells).
"""
import re
import sys

SGR = re.compile(r"\x1b\[([0-9;]*)m")
DEFAULT = {"fg": 7, "bg": 0, "bold": False, "underline": False, "blink": False, "reverse": False}


def cells(text):
    state = dict(DEFAULT)
    grid = []
    for line in text.split("\n")[:25]:
        row = []
        position = 0
        for match in SGR.finditer(line):
            for ch in line[position:match.start()]:
                row.append((ch, dict(state)))
            apply(state, match.group(1))
            position = match.end()
        for ch in line[position:]:
            row.append((ch, dict(state)))
        # tmux leaves out the blank cells of the default look at a row's end.
        while len(row) < 80:
            row.append((" ", dict(DEFAULT)))
        grid.append(row[:80])
    while len(grid) < 25:
        grid.append([(" ", dict(DEFAULT))] * 80)
    return grid


def apply(state, codes):
    numbers = [int(c) if c else 0 for c in codes.split(";")] if codes else [0]
    i = 0
    while i < len(numbers):
        n = numbers[i]
        if n == 0:
            state.update(DEFAULT)
        elif n == 1:
            state["bold"] = True
        elif n == 4:
            state["underline"] = True
        elif n == 5:
            state["blink"] = True
        elif n == 7:
            state["reverse"] = True
        elif n == 22:
            state["bold"] = False
        elif n == 24:
            state["underline"] = False
        elif n == 25:
            state["blink"] = False
        elif n == 27:
            state["reverse"] = False
        elif 30 <= n <= 37:
            state["fg"] = n - 30
        elif n == 39:
            state["fg"] = 7
        elif 40 <= n <= 47:
            state["bg"] = n - 40
        elif n == 49:
            state["bg"] = 0
        elif 90 <= n <= 97:
            state["fg"] = n - 90 + 8
        elif 100 <= n <= 107:
            state["bg"] = n - 100 + 8
        elif n in (38, 48) and i + 2 < len(numbers) and numbers[i + 1] == 5:
            state["fg" if n == 38 else "bg"] = numbers[i + 2]
            i += 2
        i += 1


def look(cell, blank):
    ch, s = cell
    fg = None if blank else s["fg"]
    return (ch, fg, s["bg"], s["bold"], s["underline"], s["reverse"])


def main():
    linux = cells(open(sys.argv[1], encoding="utf-8").read())
    windows = cells(open(sys.argv[2], encoding="utf-8").read())
    differences = []
    for r in range(25):
        for c in range(80):
            blank = linux[r][c][0] == " " and windows[r][c][0] == " "
            a, b = look(linux[r][c], blank), look(windows[r][c], blank)
            if a != b:
                differences.append(f"row {r} col {c}: linux {a} windows {b}")
    for line in differences[:40]:
        print(line)
    if len(differences) > 40:
        print(f"... {len(differences)} cells differ")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
