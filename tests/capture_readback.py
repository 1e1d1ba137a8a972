#!/usr/bin/python3
"""Reads captures back with programs no one here wrote: Pillow and numpy. Every sample of
every line must be the simulated camera's counter pattern (line k holds k's low and high
16 bits in samples 0 and 1, and (k + i) & 0xFFFF in sample i from 2 on), the lines in
order without a gap, and the PNG's text must say what took it.

usage: capture_readback.py png FILE PIXELS LINES [FILE...]
       capture_readback.py plainpng FILE PIXELS LINES [FILE...]   (PNGs without the tool's text)
       capture_readback.py raw FILE PIXELS LINES
       capture_readback.py rawloss FILE PIXELS LINES ERRFILE
         (continuous raw images with lines lost between them: each image's line on standard
         error must say the lines lost before and within it, as the counter pattern shows)
Prints the first and last line number of each; exits 1 on the first difference."""
import sys

import numpy
from PIL import Image

TEXT_KEYS = ["Camera", "Serial", "Mode", "Exposure", "Gain", "Offset", "FullScale", "Geometry",
             "LineRate", "FirstLine", "LastLine", "LinesLost", "Software"]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check_lines(name, lines, pixels, count, first=None):
    if lines.shape != (count, pixels):
        fail(f"{name}: {lines.shape}, not ({count}, {pixels})")
    k = lines[:, 0].astype(numpy.int64) | (lines[:, 1].astype(numpy.int64) << 16)
    if first is not None and k[0] != first:
        fail(f"{name}: starts at line {k[0]}, not {first}")
    if numpy.any(numpy.diff(k) != 1):
        gap = int(numpy.argmax(numpy.diff(k) != 1))
        fail(f"{name}: line {gap + 1} is {k[gap + 1]} after {k[gap]}")
    expected = (k[:, None] + numpy.arange(pixels)[None, :]) & 0xFFFF
    if not numpy.array_equal(lines[:, 2:].astype(numpy.int64), expected[:, 2:]):
        row, col = numpy.argwhere(lines[:, 2:].astype(numpy.int64) != expected[:, 2:])[0]
        fail(f"{name}: line {row} sample {col + 2} is {lines[row, col + 2]}, not {expected[row, col + 2]}")
    return int(k[0]), int(k[-1])


def lost_text(line):
    """The lines lost within and before an image, as its LinesLost text says them."""
    text = line.split("LinesLost ", 1)[1]
    within = int(text.split(" ", 1)[0].split(";", 1)[0])
    before = int(text.split("; ", 1)[1].split(" ", 1)[0]) if "before its first line" in text else 0
    return within, before


def check_losses(name, pixels, count, errors):
    with open(name, "rb") as f:
        lines = numpy.frombuffer(f.read(), "<u2").reshape(-1, count, pixels)
    with open(errors) as f:
        said = [lost_text(line) for line in f if line.startswith("vexlopi-tool: raw,")]
    if len(said) != len(lines):
        fail(f"{name}: {len(lines)} images, {len(said)} lines about them")
    previous = -1
    lost_anywhere = 0
    for number, (image, (within, before)) in enumerate(zip(lines, said)):
        k = image[:, 0].astype(numpy.int64) | (image[:, 1].astype(numpy.int64) << 16)
        true_before = int(k[0] - previous - 1)
        true_within = int(k[-1] - k[0] - (count - 1))
        previous = int(k[-1])
        lost_anywhere += true_before + true_within
        # The tool's own drops are counted exactly; the pipe's within the account's margin.
        for what, told, truth in (("before", before, true_before), ("within", within, true_within)):
            if abs(told - truth) > max(truth // 10, 250):
                fail(f"{name}: image {number}: {told} lines lost {what} it said, {truth} lost")
        print(f"image {number}: lines {k[0]} to {k[-1]}, lost before {before} ({true_before}), "
              f"within {within} ({true_within})")
    if lost_anywhere == 0:
        fail(f"{name}: no line was lost: the check saw nothing")


def main():
    if sys.argv[1] == "rawloss":
        check_losses(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
        return
    kind, files, pixels, count = sys.argv[1], [sys.argv[2]] + sys.argv[5:], int(sys.argv[3]), int(sys.argv[4])
    following = None
    for name in files:
        if kind == "raw":
            with open(name, "rb") as f:
                lines = numpy.frombuffer(f.read(), "<u2").reshape(-1, pixels)
        else:
            image = Image.open(name)
            # Pillow 9.4 opens 16-bit grayscale as mode "I" (32-bit): the values count.
            if image.mode not in ("I", "I;16") or image.size != (pixels, count):
                fail(f"{name}: mode {image.mode}, size {image.size}")
            if kind == "png":
                missing = [key for key in TEXT_KEYS if key not in image.text]
                if missing:
                    fail(f"{name}: no text {missing}: {image.text}")
                if image.text["Geometry"] != f"{count} lines of {pixels} pixels":
                    fail(f"{name}: Geometry {image.text['Geometry']}")
            lines = numpy.asarray(image)
        first, last = check_lines(name, lines, pixels, count, following)
        following = last + 1
        print(f"{name}: lines {first} to {last}, every sample as the camera gave it")


main()
