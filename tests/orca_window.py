#!/usr/bin/python3
"""The window worked with keys alone under Orca, checked by what Orca said: the three
clicks (Enum. Devices, "Free Running" in Mode, Start), the Mode value on focus and in
where-am-I, the frame rate read from the status bar, the Info dialog's rows, an I2C write
on the page Ctrl+Tab switches to. Keys go in through the X server (xdotool), as a
keyboard's would; speech is read from the file speech-dispatcher's module writes.

usage: orca_window.py SPEECH-FILE
"""
import re
import subprocess
import sys
import time

speech_file = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)
    return condition


def spoken():
    with open(speech_file, encoding="utf-8", errors="replace") as f:
        return " ".join(line.strip() for line in f)


class Said:
    """What Orca says from now on."""

    def __init__(self):
        self.start = len(spoken())

    def text(self):
        return spoken()[self.start:]

    def wait(self, pattern, what, seconds=20):
        """Waits until Orca has said something matching `pattern` (a regular expression)."""
        deadline = time.monotonic() + seconds
        while True:
            found = re.search(pattern, self.text())
            if found or time.monotonic() > deadline:
                check(found is not None, f"{what}: Orca said {pattern!r}" +
                      ("" if found else f" (not within {seconds} s; it said {self.text()!r})"))
                return found
            time.sleep(0.1)


def key(*keys, then=None, what=None, seconds=20):
    """Presses `keys` one after the other; with `then`, waits for Orca to say it."""
    said = Said()
    for k in keys:
        subprocess.run(["xdotool", "key", "--clearmodifiers", k], check=True)
        time.sleep(0.15)
    if then is not None:
        return said.wait(then, what or " ".join(keys), seconds)
    return said


def choose_in_closed_list(value, items):
    """Moves the focused closed list down with the arrow key until Orca says `value`."""
    for _ in range(len(items)):
        said = key("Down")
        said.wait(r"notification", "Down on the closed list is heard", 10)
        if value in said.text():
            return True
    return False


def read_status_bar_until(pattern, what, tries=10):
    """Asks Orca for the status bar (Insert with KP_Enter twice) until it says `pattern`."""
    for attempt in range(tries):
        said = Said()
        subprocess.run(["xdotool", "key", "Insert+KP_Enter", "Insert+KP_Enter"], check=True)
        if said.wait(r"statusbar.*MEM: ", "the status bar read on request", 10):
            if re.search(pattern, said.text()):
                check(True, f"{what}: Orca said {said.text()!r}")
                return said
        time.sleep(1)
    check(False, f"{what}: Orca did not say {pattern!r} in {tries} requests")
    return None


def main():
    Said().wait(r"Enum\. Devices push button", "the window opens on Enum. Devices", 60)

    key("space", then=r"2 DEVICE\(S\) FOUND\. OPEN DEVICE: OK", what="the outcome of Enum. Devices")

    # The Info dialog reads its rows when it opens; Escape closes it.
    key("Tab", then=r"VLC-1024 \(sim\) SIM00001 combo box\. Camera", what="the camera list's value on focus")
    key("Tab", "Tab", then=r"Info push button", what="Tab to Info")
    said = key("space", then=r"Pixel: 1024", what="the Info dialog's rows when it opens")
    if said:
        text = spoken()
        for row in ["Vendor: Vexlo", "Product: VLC-1024 (sim)", "SerialNo: SIM00001", "MCU2 Packet: 2048 Bytes"]:
            check(row in text, f"the Info dialog's row '{row}' is heard")
    key("Escape", then=r"Info push button", what="the dialog closed, back on Info")

    key("Tab", "Tab", "Tab", then=r"One Shot combo box\. Mode", what="Mode's value on focus")
    check(choose_in_closed_list("Free Running", ["One Shot", "Ext. Trigger", "Free Running"]),
          "Free Running chosen in the closed Mode list with the arrow keys, and heard")
    check("SET MODE: OK" in spoken(), "the outcome of the mode change, 'SET MODE: OK', is heard")
    key("shift+Tab", then=r"Start push button", what="Shift+Tab to Start")
    key("Tab", then=r"Free Running combo box\. Mode", what="Mode's value on focus again")
    key("KP_Enter", then=r"Free Running combo box", what="Mode's value in where-am-I")

    key("shift+Tab", then=r"Start push button", what="back to Start")
    key("space", then=r"notification\s+Stop", what="Start's outcome: its new caption 'Stop'")

    # The status bar on request, once the first full second of frames is counted.
    said = read_status_bar_until(r"FPS: [1-9][0-9]* \([1-9][0-9]*\)", "the frame rate read from the status bar")
    if said:
        check(re.search(r"MEM: [0-9]", said.text()) is not None, "the pipe fill read from the status bar")

    # The I2C page from anywhere in the window, and a write on it.
    key("ctrl+Tab", then=r"I2C page", what="Ctrl+Tab switches to the I2C page and says so")
    said = key("space", then=r"I2C WRITE: OK", what="the outcome of an I2C write")
    key("ctrl+shift+Tab", then=r"Camera page", what="Ctrl+Shift+Tab switches back and says so")

    # The rate panel changes five times a second while streaming: never spoken unasked.
    quiet = Said()
    time.sleep(2)
    check("FPS:" not in quiet.text(), f"the frame rate is not announced while streaming ({quiet.text()!r})")

    print(f"{len(failures)} failed" if failures else "the window can be worked under Orca")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
