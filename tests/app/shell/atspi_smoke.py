#!/usr/bin/python3
"""The real viewer through AT-SPI, as a screen reader and the keyboard reach it.

Run inside a D-Bus session on an X server (DISPLAY set):
    dbus-run-session -- atspi_smoke.py VIEWER FOLDER
Starts the viewer on FOLDER, reads and drives it through the accessibility tree and xdotool,
closes it with Ctrl+Q and Return. Exit status 0 when every check held; each failed check is
printed.
"""

import os
import subprocess
import sys
import time

import pyatspi

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what, flush=True)
    return ok


def wait(pred, seconds=30.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = pred()
        except Exception:  # the tree changes under us while the viewer builds it
            value = None
        if value:
            return value
        time.sleep(0.2)
    return None


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=False)
    time.sleep(0.4)


def find(root, role=None, name=None, showing=False):
    def matches(acc):
        if acc is None:
            return False
        if role is not None and acc.getRole() not in (role if isinstance(role, tuple) else (role,)):
            return False
        if name is not None and acc.name != name:
            return False
        return not showing or acc.getState().contains(pyatspi.STATE_SHOWING)

    return pyatspi.findDescendant(root, matches, True)


def states(acc):
    return acc.getState()


def focused(root):
    # The tree changes under us while the viewer rebuilds a part (an object gone between finding it
    # and asking it): read it again.
    for _ in range(10):
        try:
            # States are cached on our side and a lost focus is not always announced: read them afresh.
            root.clearCache()
            found = pyatspi.findAllDescendants(
                root, lambda a: a is not None and a.getState().contains(pyatspi.STATE_FOCUSED))
            # The window holding the focus is marked too; the control is the innermost one.
            found = [a for a in found if a.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW) and a.parent != root]
            return found[-1] if found else None
        except Exception:
            time.sleep(0.2)
    return None


def app_named(desktop, pid):
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def main():
    viewer, folder = sys.argv[1], sys.argv[2]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    process = subprocess.Popen([viewer, folder], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        app = wait(lambda: app_named(desktop, process.pid), 60)
        if not check(app is not None, "the viewer is in the accessibility tree"):
            return
        normal = wait(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "NORMAL"), 60)
        event = find(app, pyatspi.ROLE_PAGE_TAB, "EVENT")
        check(normal is not None and event is not None, "NORMAL and EVENT are page tabs")
        position = wait(lambda: find(app, pyatspi.ROLE_SLIDER, "Playback position"), 60)
        check(position is not None, "the playback position is a slider")
        # No window manager runs here: the window is given the keyboard as one would.
        window = wait(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)],
                                             capture_output=True, text=True).stdout.split(), 30)
        if check(bool(window), "the viewer has a window"):
            subprocess.run(["xdotool", "windowfocus", "--sync", window[-1]], check=False)
        time.sleep(1.0)

        # The keyboard starts on the video area: Space pauses, not the search field.
        video = focused(app)
        check(video is not None and video.name == "Video",
              "the focus starts on the video (%s)" % str(video and (video.name, video.getRoleName())))
        search = find(app, pyatspi.ROLE_TEXT, "search")
        check(search is not None and find(search, pyatspi.ROLE_PUSH_BUTTON, "search") is not None,
              "the search field's button is named")

        if normal is not None and event is not None:
            actions = event.queryAction()
            names = [actions.getName(i) for i in range(actions.nActions)]
            check("Press" in names or "press" in [n.lower() for n in names], "a page tab can be pressed: %s" % names)
            actions.doAction(0)
            check(wait(lambda: states(event).contains(pyatspi.STATE_SELECTED), 5), "pressing EVENT selects it")
            check(not states(normal).contains(pyatspi.STATE_SELECTED), "NORMAL is no longer selected")
            normal_list = find(app, None, "NORMAL list")
            if normal_list is not None and normal_list.childCount > 0:
                row = normal_list.getChildAtIndex(0)
                check(not states(row).contains(pyatspi.STATE_SHOWING), "rows of the hidden tab are not showing")
            normal.queryAction().doAction(0)
            check(wait(lambda: states(normal).contains(pyatspi.STATE_SELECTED), 5), "pressing NORMAL selects it again")

        if position is not None:
            value = position.queryValue()
            check(value.maximumValue > 0, "the position has a range (%s)" % value.maximumValue)
            target = min(5.0, value.maximumValue / 2)
            value.currentValue = target
            check(wait(lambda: abs(position.queryValue().currentValue - target) < 1.5, 10),
                  "setting the position seeks (%s)" % position.queryValue().currentValue)

        # The information panel under the video: its graph and event area are there, and Ctrl+P
        # takes the panel away and brings it back.
        panel = find(app, None, "Information panel", True)
        check(panel is not None, "the information panel is showing")
        check(panel is not None and find(panel, None, "Sensor graph") is not None, "the panel has its sensor graph")
        check(panel is not None and find(panel, None, "Event information") is not None, "the panel has its event area")
        key("ctrl+p")
        check(wait(lambda: app.clearCache() or find(app, None, "Information panel", True) is None, 5),
              "Ctrl+P hides the information panel")
        key("ctrl+p")
        check(wait(lambda: app.clearCache() or find(app, None, "Information panel", True), 5),
              "Ctrl+P shows the information panel again")

        # The application menu from the keyboard, seen in the tree while open.
        menu_button = find(app, pyatspi.ROLE_PUSH_BUTTON, "Zavix Viewer")
        if check(menu_button is not None, "the application menu button is there"):
            # Back from the video with Shift+Tab, as a user gets there.
            for _ in range(12):
                now = focused(app)
                if now is not None and now.name == "Zavix Viewer":
                    break
                key("shift+Tab")
            check(focused(app) is not None and focused(app).name == "Zavix Viewer",
                  "Shift+Tab reaches the application menu button")
            key("space")
            menu = wait(lambda: app.clearCache() or find(app, (pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU), None, True), 10)
            check(menu is not None, "the open application menu is in the tree")
            key("Escape")

        # Tab from the video goes round the window and comes back.
        if video is not None:
            video.queryComponent().grabFocus()
            time.sleep(0.3)
            seen = []
            for _ in range(40):
                key("Tab")
                now = focused(app)
                seen.append(now.name if now is not None else None)
                if now is not None and now.name == "Video":
                    break
            # The list shows as its current row.
            check(seen[-1:] == ["Video"] and "search" in seen and ("Play" in seen or "Pause" in seen)
                  and any(n and n.startswith("001 ") for n in seen) and seen.index("search") > seen.index("Dual Screen"),
                  "Tab goes round the controls, the list and the search field: %s" % seen)

        # Ctrl+Q asks; the focus is on OK and Return closes the viewer.
        key("ctrl+q")
        ok = wait(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "OK", True), 10)
        check(ok is not None and states(ok).contains(pyatspi.STATE_FOCUSED), "the close question has the focus on OK")
        key("Return")
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            pass
        check(process.poll() is not None, "Return on OK closes the viewer")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


if __name__ == "__main__":
    main()
    print("atspi smoke:", "ok" if not failures else "%d failed" % len(failures), flush=True)
    sys.exit(1 if failures else 0)
