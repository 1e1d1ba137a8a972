#!/usr/bin/python3
"""One round of the stress target: a vexlopisrc pipeline set to PLAYING from NULL, an EOS
sent to it after DELAY milliseconds (while it starts, or once it streams), then the EOS
awaited on the bus and the pipeline stopped. Exits 0 when both happened within their time,
1 on an error message, 2 when the EOS did not come, 3 when the stop did not end.

usage: gst_eos_round.py DELAY-MS EXPOSURE-US"""
import os
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402


def main():
    delay, exposure = int(sys.argv[1]), int(sys.argv[2])
    Gst.init(None)
    pipeline = Gst.parse_launch(f"vexlopisrc lines-per-buffer=16 exposure-time={exposure} ! fakesink")
    bus = pipeline.get_bus()
    pipeline.set_state(Gst.State.PLAYING)
    time.sleep(delay / 1000)
    pipeline.send_event(Gst.Event.new_eos())
    message = bus.timed_pop_filtered(20 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    status = 2 if message is None else 1 if message.type == Gst.MessageType.ERROR else 0
    if message is not None and message.type == Gst.MessageType.ERROR:
        print(message.parse_error()[0].message)
    # A stop that does not end is a hang too: the round ends by itself after 20 s.
    threading.Timer(20, lambda: os._exit(3)).start()
    pipeline.set_state(Gst.State.NULL)
    os._exit(status)


main()
