#!/usr/bin/python3
"""A scrolling scan image of the camera's lines on the screen: vexlopisrc through
OpenCV's GStreamer backend, the newest line at the bottom, until Esc or q is pressed
(or --seconds have passed). An object moving under the camera's row of pixels is drawn
line by line as it passes. Ctrl-C, SIGTERM or SIGHUP end it too: the pipeline is stopped
(acquisition stopped, the camera closed), then it ends by that signal. Exit status 1 when
the pipeline does not start, the stream ends or the snapshot cannot be written.

usage: vexlopi_scanview.py [--camera N|SERIAL] [--exposure US] [--height LINES]
                           [--seconds S] [--snapshot FILE.png]
Needs python3-opencv (Debian's is built with GStreamer) and gstreamer1.0-vexlopi."""
import argparse
import os
import re
import signal
import sys
import time

import cv2
import numpy

BAND = 16  # lines to a buffer: the image moves on by this many at a time
SHOWN_PER_SECOND = 30
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
stopped_by = None  # the signal that asked the view to end


def stop(signum, _frame):
    global stopped_by
    stopped_by = signum


def write_snapshot(path, shown):
    ok, png = cv2.imencode(".png", shown)
    try:
        if not ok:
            raise OSError("the image could not be encoded")
        with open(path, "wb") as f:
            f.write(png.tobytes())
    except OSError as e:
        sys.exit(f"vexlopi_scanview: {path}: {e.strerror or e}")


def camera_word(text):
    # Only an index or a serial number: the text goes into the pipeline's description.
    if not re.fullmatch(r"[A-Za-z0-9_.-]{1,64}", text):
        raise argparse.ArgumentTypeError("an index or a serial number (letters, digits, _ . -)")
    return text


def main():
    parser = argparse.ArgumentParser(description="A scrolling scan image of the camera's lines.")
    parser.add_argument("--camera", type=camera_word, default="0", help="index or serial number (default 0)")
    parser.add_argument("--exposure", type=int, default=1000, help="exposure time in microseconds (default 1000)")
    parser.add_argument("--height", type=int, default=480, help="lines shown (default 480)")
    parser.add_argument("--seconds", type=float, help="end after this long")
    parser.add_argument("--snapshot", help="the last image shown, as an 8-bit PNG, at the end")
    args = parser.parse_args()
    if not 1 <= args.exposure <= 4294967295 or not BAND <= args.height <= 16384:
        parser.error("--exposure: 1 to 4294967295 microseconds; --height: 16 to 16384 lines")

    # appsink with a small queue and no clock: a viewer that falls behind holds the
    # element back, which then counts and reports the lines the camera's pipe lost.
    pipeline = (f"vexlopisrc camera={args.camera} exposure-time={args.exposure} lines-per-buffer={BAND} ! "
                "appsink max-buffers=8 sync=false")
    capture = cv2.VideoCapture(pipeline, cv2.CAP_GSTREAMER)
    if not capture.isOpened():
        sys.exit("vexlopi_scanview: the pipeline does not start (GST_DEBUG=vexlopi*:4 tells why)")
    capture.set(cv2.CAP_PROP_CONVERT_RGB, 0)  # the 16-bit samples as they are
    for s in STOP_SIGNALS:
        signal.signal(s, stop)

    image = None
    shown = None
    start = last_shown = time.monotonic()
    while stopped_by is None and (args.seconds is None or time.monotonic() - start < args.seconds):
        ok, band = capture.read()
        if not ok:
            sys.exit("vexlopi_scanview: the stream ended")
        if image is None:
            image = numpy.zeros((args.height, band.shape[1]), numpy.uint16)
        # Older lines move up, the new band comes in at the bottom.
        image = numpy.vstack((image[band.shape[0]:], band))
        now = time.monotonic()
        if now - last_shown >= 1 / SHOWN_PER_SECOND:
            # Stretched from the image's darkest to its brightest sample, to 8 bits.
            shown = cv2.normalize(image, None, 0, 255, cv2.NORM_MINMAX, cv2.CV_8U)
            cv2.imshow("vexlopi scan", shown)
            last_shown = now
            if cv2.waitKey(1) & 0xFF in (27, ord("q")):
                break
    capture.release()  # the pipeline stopped: acquisition stopped, the camera closed
    if args.snapshot and shown is not None:
        write_snapshot(args.snapshot, shown)
    if stopped_by is not None:
        signal.signal(stopped_by, signal.SIG_DFL)
        os.kill(os.getpid(), stopped_by)


main()
