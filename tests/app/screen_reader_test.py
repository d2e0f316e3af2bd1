"""The program read through the accessibility tree (AT-SPI), as a screen
reader reads it, and driven by real keys through the X server: each control
with its role and name, the room list as titles only, messages spoken as
they appear, and a keyboard-only walk from the start to a playing room, full
screen and back, to the end."""

import os
import signal
import subprocess
import sys
import threading
import time

import pyatspi
from gi.repository import GLib

from a11y_session import check, ctrl_q_ends, failures, key, program, wait_for, walk

PROGRAM, DEMO_SITE, PORT = sys.argv[1], sys.argv[2], int(sys.argv[3])  # the demo build's site


def press(name, *modifiers):
    key(name, *modifiers)
    time.sleep(0.05)


# Roles by the names this test gives them, compared as AT-SPI's numbers:
# the names AT-SPI itself reads out differ between its releases ("push
# button" became "button").
ROLES = {"frame": pyatspi.ROLE_FRAME, "image": pyatspi.ROLE_IMAGE,
         "push button": pyatspi.ROLE_PUSH_BUTTON, "list": pyatspi.ROLE_LIST,
         "list item": pyatspi.ROLE_LIST_ITEM, "text": pyatspi.ROLE_TEXT,
         "notification": pyatspi.ROLE_NOTIFICATION, "document web": pyatspi.ROLE_DOCUMENT_WEB}


def is_role(node, role):
    return node.getRole() == ROLES[role]


def find(root, name, role=None):
    for node in walk(root):
        if node.name == name and (role is None or is_role(node, role)):
            return node
    return None


def focused():
    app = program()
    for node in walk(app) if app else []:
        if node.getState().contains(pyatspi.STATE_FOCUSED) and not is_role(node, "document web"):
            return node.name
    return None


def room_list():
    return find(program(), "房间列表", "list")


# What a screen reader hears: every notification that comes to be shown.
spoken = []
spoken_lock = threading.Lock()


def heard(event):
    if event.detail1 != 1 or event.source is None:
        return
    try:
        if is_role(event.source, "notification"):
            with spoken_lock:
                spoken.append((event.source.name, event.source.description))
    except GLib.Error:
        pass


def heard_so_far():
    with spoken_lock:
        return len(spoken)


def said(name, since=0):
    with spoken_lock:
        return any(n == name for n, _ in spoken[since:])


def listen():
    pyatspi.Registry.registerEventListener(heard, "object:state-changed:showing")
    # As a screen reader does: what it holds of an object follows its changes.
    pyatspi.Registry.registerEventListener(lambda event: None, "object:property-change")
    pyatspi.Registry.start(gil=False)


def start_site():
    site = subprocess.Popen([DEMO_SITE, str(PORT)], stdout=subprocess.PIPE, text=True)
    line = site.stdout.readline()
    if not line.startswith("demo site: serving"):
        sys.exit("the demo site did not start: " + line)
    return site


def main():
    threading.Thread(target=listen, daemon=True).start()
    # Switched on as a screen reader switches it on.
    subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                    "string:IsEnabled", "variant:boolean:true"], check=True)
    site = start_site()
    client = subprocess.Popen([PROGRAM], env=dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
    try:
        run(client, site)
    finally:
        if client.poll() is None:
            client.kill()
        site.send_signal(signal.SIGTERM)
        site.wait()
    return 1 if failures else 0


def run(client, site):
    # The main window after the splash: the one window listed.
    window = wait_for(lambda: find(program(), "RivanoTV", "frame") if program() and
                      find(program(), "房间列表") else None, 30)
    if not check(window is not None, "the main window is read"):
        return
    app = program()
    check(app.childCount == 1, "one window listed, nothing hidden or internal: %d" % app.childCount)

    # Each control: its role and its name.
    controls = [("frame", "RivanoTV"), ("image", "RivanoTV"), ("push button", "主页"),
                ("push button", "游戏"), ("push button", "Lumora"), ("push button", "Tekvani"),
                ("push button", "体育频道"), ("push button", "大杂烩"), ("push button", "电视台"),
                ("push button", "最小化"), ("push button", "关闭"), ("list", "房间列表"),
                ("image", "封面预览"), ("text", "搜索栏")]
    for role, name in controls:
        node = find(app, name, role)
        check(node is not None, "%s %s" % (role, name))
    player = find(app, "播放器")
    check(player is not None, "the player, 播放器 (%s)" % (player.getRoleName() if player else "-"))

    # The keyboard walk: Tab from the first channel button, in reading order.
    order = ["主页", "游戏", "Lumora", "Tekvani", "体育频道", "大杂烩", "电视台", "最小化",
             "关闭", "房间列表"]
    press("Tab")
    got = [wait_for(lambda: focused() in order and focused())]
    while len(got) < len(order) and got[-1] != order[-1]:
        before = got[-1]
        press("Tab")
        got.append(wait_for(lambda: focused() not in (None, before) and focused()))
    check(got[-len(order) + order.index(got[0]):] == order[order.index(got[0]):],
          "Tab goes through the controls in reading order: " + " → ".join(map(str, got)))

    # Enter on a channel button loads it: the count is spoken.
    for _ in range(20):
        if focused() == "体育频道":
            break
        press("Tab", "Shift_L")
        wait_for(lambda: focused() is not None)
    check(focused() == "体育频道", "Shift+Tab back to 体育频道")
    press("Return")
    status = wait_for(lambda: room_list().childCount > 1 and
                      room_list().getChildAtIndex(room_list().childCount - 1))
    if not check(status is not None, "the category's rooms are listed"):
        return
    rooms = room_list().childCount - 1
    count = "%d 个房间" % rooms
    check(is_role(status, "notification") and status.name == count,
          "the list says how many: %s %s" % (status.getRoleName(), status.name))
    check(wait_for(lambda: said(count), 5), "and it is spoken: " + count)
    titles = [room_list().getChildAtIndex(i) for i in range(rooms)]
    check(all(is_role(t, "list item") and t.name and "http" not in t.name
              for t in titles), "each room reads as its title, never an address")
    check(not any("http" in (n.name or "") + (n.description or "") for n in walk(room_list())),
          "no hidden address anywhere in the list")

    # To the list: its first room is where the focus is.
    for _ in range(8):
        if focused() == "房间列表" or focused() == titles[0].name:
            break
        press("Tab")
        wait_for(lambda: focused() is not None)
    first = room_list().getChildAtIndex(0)
    check(wait_for(lambda: first.getState().contains(pyatspi.STATE_FOCUSED), 5),
          "Tab to the list: its first room has the focus: " + first.name)
    press("End")
    last = room_list().getChildAtIndex(rooms - 1)
    check(wait_for(lambda: last.getState().contains(pyatspi.STATE_FOCUSED), 5),
          "End: the last room: " + last.name)
    press("Home")
    check(wait_for(lambda: first.getState().contains(pyatspi.STATE_FOCUSED), 5),
          "Home: the first room again")
    # Enter opens the room: its player plays, and Tab reaches it.
    press("Return")
    # The page's document, whatever it is named: the engine names it by the
    # page's title once the title has come.
    document = wait_for(lambda: next((n for n in walk(player) if is_role(n, "document web")
                                      and n.childCount > 0), None), 20)
    check(document is not None, "Enter opens the room: its player's page is read")
    press("Tab")
    # The player's own controls are the page's: no control of the window
    # has the focus then.
    wait_for(lambda: focused() not in ("房间列表", first.name), 5)
    check(focused() is None, "Tab from the list: to the player (%s)" % focused())
    # F11: the player fills the screen, in a window of its own; Esc leaves.
    press("F11")
    check(wait_for(lambda: program().childCount == 2, 10), "F11: the player fills the screen")
    press("Escape")
    check(wait_for(lambda: program().childCount == 1, 10), "Esc: back to the window")
    time.sleep(0.5)
    check(focused() is None, "and the player keeps the keys (%s)" % focused())

    # Messages are spoken as they appear: the player pane's, the list's.
    site.send_signal(signal.SIGTERM)
    site.wait()
    mark = heard_so_far()
    titles[0].queryAction().doAction(0)
    pane = wait_for(lambda: next((n for n in walk(player.parent) if is_role(n, "notification")
                                  and n.parent.name != "房间列表"
                                  and n.getState().contains(pyatspi.STATE_SHOWING)), None), 20)
    if check(pane is not None, "a room pressed with the site gone: the pane says why"):
        check(wait_for(lambda: said(pane.name, mark), 5), "and it is spoken: %s / %s"
              % (pane.name, pane.description))
    mark = heard_so_far()
    find(app, "体育频道", "push button").queryAction().doAction(0)
    message = wait_for(lambda: room_list().childCount == 1 and
                       is_role(room_list().getChildAtIndex(0), "notification") and
                       room_list().getChildAtIndex(0), 20)
    if check(message is not None, "the category again with the site gone: the list says why"):
        check(wait_for(lambda: said(message.name, mark), 5), "and it is spoken: %s / %s"
              % (message.name, message.description))

    ctrl_q_ends(client, press)


if __name__ == "__main__":
    sys.exit(main())
