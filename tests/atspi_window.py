#!/usr/bin/python3
"""The real window as a screen reader sees it, through AT-SPI from outside: every
control with a role and a name, the status texts readable, the sliders with their value
and its text, the combo boxes with their item and their list; then the three clicks done
through AT-SPI alone (Enum. Devices, "Free Running" from Mode's list, Start) until the
rate panel reads a rate, and the information dialog opened, read and closed.

usage: atspi_window.py APPLICATION-NAME [tree]   (tree: read the tree only, drive nothing)
"""
import sys
import warnings
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# libatspi 2.46 calls get_action_name deprecated, but Debian 12's has no replacement.
warnings.filterwarnings("ignore", category=DeprecationWarning)

failures = []
KEY_DOWN, KEY_RETURN = 0xFF54, 0xFF0D  # X keysyms


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)
    return condition


def wait_for(find, what, seconds=30):
    """The first result of find() that is not None, waited for up to `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        found = find()
        if found is not None or time.monotonic() > deadline:
            if found is None:
                check(False, what + f" (not within {seconds} s)")
            return found
        time.sleep(0.1)


def children(acc):
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            yield child


def descendants(acc):
    for child in children(acc):
        yield child
        yield from descendants(child)


def labelled_by(acc):
    for relation in acc.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY and relation.get_n_targets():
            return relation.get_target(0).get_name()
    return ""


def find(root, role, name=None, description=None, label=None):
    for acc in descendants(root):
        if acc.get_role_name() != role:
            continue
        if name is not None and acc.get_name() != name:
            continue
        if description is not None and acc.get_description() != description:
            continue
        if label is not None and labelled_by(acc) != label:
            continue
        return acc
    return None


def do(acc, *actions):
    """Does the first of `actions` the accessible offers."""
    names = [Atspi.Action.get_action_name(acc, i) for i in range(Atspi.Action.get_n_actions(acc))]
    for action in actions:
        if action in names:
            return Atspi.Action.do_action(acc, names.index(action))
    check(False, f"{acc.get_role_name()} '{acc.get_name()}' offers none of {actions} (it offers {names})")
    return False


def application(name):
    def look():
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app.get_name() == name:
                return app
        return None
    return wait_for(look, f"the application {name} on the accessibility bus")


def window(app, title):
    """The shown window of `app` with that title."""
    def shown():
        return next((w for w in children(app) if w.get_name() == title and
                     w.get_state_set().contains(Atspi.StateType.SHOWING)), None)
    return wait_for(shown, f"the window {title}")


# Every specified control of the main window: role, name, and what says what it is
# where the name is its value (a combo box's item, a status text).
BUTTONS = ["Enum. Devices", "Open", "Info", "Start", "Exp.Time", "Save Settings", "Write", "Read",
           "I2C STAT", "Set SCL", "Get SCL", "Clear"]
FIELDS = ["Exposure time (µs)", "I2C data (hex)", "I2C bytes to read", "I2C ADDR", "I2C log"]
COMBOS = {"Camera": dict(name="Camera"), "Mode": dict(description="Mode"),
          "Full Scale": dict(description="Full Scale"), "SCL frequency": dict(description="SCL frequency")}
PANELS = ["Status", "Frame rate", "Pipe fill", "I2C status"]


def check_tree(main):
    for name in BUTTONS:
        check(find(main, "push button", name) is not None, f"push button '{name}'")
    for name in FIELDS:
        check(find(main, "text", name) is not None, f"text field '{name}'")
    # A slider is named by its reading, in one number format before a camera is open, and
    # has no raw value a screen reader would speak first.
    for name in ["Gain 0.0000 V/V", "Offset 0.0 mV"]:
        slider = find(main, "slider", name)
        if check(slider is not None, f"slider '{name}'"):
            check(slider.get_value_iface() is None, f"slider '{name}' offers no raw value")
            check(labelled_by(slider) == "", f"slider '{name}' is not named by a label instead")
    for what, how in COMBOS.items():
        combo = find(main, "combo box", **how)
        if not check(combo is not None, f"combo box '{what}' ({how})"):
            continue
        items = [item.get_name() for lst in children(combo) if lst.get_role_name() == "list"
                 for item in children(lst) if item.get_role_name() == "list item"]
        if what != "Camera":  # no camera is listed yet: the empty list is named "Camera"
            check(combo.get_name() in items, f"combo box '{what}' is named by its item '{combo.get_name()}', "
                  f"one of its list {items}")
            check(labelled_by(combo) == "", f"combo box '{what}' is not named by a label instead of its item")
    for what in PANELS:
        panel = find(main, "label", description=what)
        check(panel is not None, f"label described as '{what}', reading '{panel.get_name() if panel else ''}'")
    chart = find(main, "filler", "Line profile")
    if check(chart is not None, "the chart 'Line profile'"):
        check(chart.get_description() == "1024 pixels; no frame shown yet",
              f"the chart describes what it shows: '{chart.get_description()}'")
    check(not any(acc.get_role_name() == "layered pane" for acc in descendants(main)),
          "no layered pane (a tab widget's page stack) for a screen reader to speak")
    check(find(main, "filler", "Pages") is not None, "the page control 'Pages'")


def three_clicks(app, main):
    do(find(main, "push button", "Enum. Devices"), "Press")
    status = find(main, "label", description="Status")
    wait_for(lambda: status if status.get_name() == "OPEN DEVICE: OK" else None, "the status 'OPEN DEVICE: OK'")
    camera = find(main, "combo box", description="Camera")
    check(camera.get_name().endswith("(sim) SIM00001"), f"the camera list reads '{camera.get_name()}'")

    # Mode's list opened through the combo box's action; in it, the current row moved to
    # "Free Running" and taken with Return, keys sent through AT-SPI, as a screen reader's
    # user does. (The row's own Toggle action only selects it: Qt 6.4 takes the current
    # row of the open list, not the selected one.)
    mode = find(main, "combo box", description="Mode")
    items = [item.get_name() for lst in children(mode) for item in children(lst)]
    if check("Free Running" in items, f"Mode's list holds 'Free Running' ({items})"):
        do(mode, "ShowMenu")  # answered once the list is open
        for _ in range(items.index("Free Running") - items.index(mode.get_name())):
            Atspi.generate_keyboard_event(KEY_DOWN, None, Atspi.KeySynthType.SYM)
        Atspi.generate_keyboard_event(KEY_RETURN, None, Atspi.KeySynthType.SYM)
        wait_for(lambda: mode if mode.get_name() == "Free Running" else None, "Mode reads 'Free Running'")
    wait_for(lambda: status if status.get_name() == "SET MODE: OK" else None, "the status 'SET MODE: OK'")

    do(find(main, "push button", "Start"), "Press")
    rate = find(main, "label", description="Frame rate")

    def reading_a_rate():
        text = rate.get_name()
        return text if text.startswith("FPS: ") and not text.startswith("FPS: 0") else None
    text = wait_for(reading_a_rate, "a frame rate above 0 in the rate panel")
    check(text is not None, f"the rate panel reads '{text}'")
    chart = find(main, "filler", "Line profile")

    def described_frame():
        text = chart.get_description()
        return text if "last frame: minimum" in text else None
    text = wait_for(described_frame, "the chart describing the last frame")
    check(text is not None and text.startswith("1024 pixels; last frame: minimum "), f"the chart reads '{text}'")

    do(find(main, "push button", "Info"), "Press")
    info = window(app, "Info")
    if info is not None:
        labels = [acc.get_name() for acc in descendants(info) if acc.get_role_name() == "label"]
        for row in ["Vendor", "Product", "SerialNo"]:
            check(any(label.startswith(row) for label in labels), f"the Info dialog has the row '{row}'")
        check("VLC-1024 (sim)" in labels, f"the Info dialog reads the product 'VLC-1024 (sim)' ({labels})")
        product = find(info, "label", "VLC-1024 (sim)")
        check(product is not None and labelled_by(product) == "Product:",
              "the product's value is labelled by its caption 'Product:'")
        do(find(info, "push button", "Close"), "Press")
        wait_for(lambda: None if info.get_state_set().contains(Atspi.StateType.SHOWING) else True,
                 "the Info dialog closed")


def main():
    app = application(sys.argv[1])
    if app is None:
        return 1
    main_window = window(app, "Vexlo - libvexlopi.so - Example for Raspberry")
    if main_window is None:
        return 1
    check_tree(main_window)
    if len(sys.argv) < 3 or sys.argv[2] != "tree":
        three_clicks(app, main_window)
    print(f"{len(failures)} failed" if failures else "the window can be worked through AT-SPI")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
