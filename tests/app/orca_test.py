"""A keyboard-only walk through the program under Orca, checked by what Orca
says: speech-dispatcher writes each utterance as a line of $HEARD
(tests/app/orca-test.sh). Each row waits for the words the key must bring;
what must not be said is looked for between two things that must be, so
that no row rests on a fixed wait. The transcript is printed at the end."""

import os
import re
import signal
import subprocess
import sys

import pyatspi

from a11y_session import check, ctrl_q_ends, failures, key, program, wait_for, walk

PROGRAM, DEMO_SITE, PORT = sys.argv[1], sys.argv[2], sys.argv[3]
HEARD = os.environ["HEARD"]
transcript = []


def plain(text):
    """Text as compared: speech-dispatcher says full-width punctuation as
    its ASCII form, and spaces come and go between the parts Orca joins."""
    text = text.translate(str.maketrans("，：。", ",:."))
    return re.sub(r"\s+", "", text)


def heard():
    try:
        with open(HEARD, encoding="utf-8", errors="replace") as f:
            return [line.strip() for line in f if line.strip()]
    except FileNotFoundError:
        return []


def said(words, since, seconds=15.0):
    """The index of the first line after `since` with `words` in it."""
    want = plain(words)

    def find():
        lines = heard()
        for i in range(since, len(lines)):
            if want in plain(lines[i]):
                return i + 1  # never 0, which reads as not found
        return None
    found = wait_for(find, seconds)
    return found - 1 if found else None


def press(name, *modifiers):
    """Presses a key; returns where in what was heard its words begin."""
    mark = len(heard())
    transcript.append(["+".join((*modifiers, name)), mark])
    key(name, *modifiers)
    return mark


def windows():
    app = program()
    return [app.getChildAtIndex(i) for i in range(app.childCount)] if app else []


def find(root, name, role):
    return next((n for n in walk(root) if n.name == name and n.getRole() == role), None)


def start_orca():
    mark = len(heard())
    orca = subprocess.Popen(["orca", "--replace"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    # Orca is up once it has said so.
    said("reader", mark, 30)
    return orca


def tab_to(name, limit=14):
    """Tab until `name` is heard; True when it was."""
    for _ in range(limit):
        mark = press("Tab")
        if said(name, mark, 5) is not None:
            return True
    return False


def full_screen_and_back(where, room):
    mark = press("F11")
    hint = said("按 Esc 退出全屏", mark, 10)
    check(hint is not None and wait_for(lambda: len(windows()) == 2, 5),
          "F11 %s: the player fills the screen, and its way out is said" % where)
    mark = press("Escape")
    back = said("已退出全屏，回到播放器：" + room, mark, 10)
    check(back is not None and wait_for(lambda: len(windows()) == 1, 5),
          "Esc: back in the window, and where the focus is: the player of " + room)


def run(client, site):
    app = wait_for(program, 30)
    if not check(app is not None, "the program is on the accessibility bus"):
        return
    check(said("RivanoTV", 0, 30) is not None, "the window's name is said at start")
    check(said("选择右侧的房间，开始观看直播", 0, 10) is not None,
          "and what the player's placeholder says")

    # Tab through the channel buttons by their names.
    for name in ("主页", "游戏"):
        mark = press("Tab")
        check(said(name, mark, 10) is not None, "Tab: " + name)

    # A menu: its items, and nothing of the window between them.
    mark = press("Down")
    first = said("英雄联盟", mark, 10)
    menu = wait_for(lambda: next((w for w in windows() if w.getRole() == pyatspi.ROLE_MENU
                                  or w.name == "游戏"), None), 5)
    check(menu is not None, "the open menu is one of the program's windows")
    items = [menu.getChildAtIndex(i).name for i in range(menu.childCount)] if menu else []
    mark = press("Down")
    second = said(items[1] if len(items) > 1 else "炉石传说", mark, 10)
    between = heard()[first + 1:second] if first is not None and second is not None else []
    check(first is not None and second is not None and not any("RivanoTV" in b for b in between),
          "Down, Down: the menu's first and second items, nothing between: %s" % between)
    if items:
        mark = press("End")
        check(said(items[-1], mark, 10) is not None, "End: the last item, " + items[-1])
        mark = press("Home")
        check(said(items[0], mark, 10) is not None, "Home: the first item, " + items[0])
    mark = press("Escape")
    check(said("游戏", mark, 10) is not None, "Esc: the menu closes, back on 游戏")

    # A category: how many rooms it has is said.
    check(tab_to("体育频道"), "Tab on to 体育频道")
    mark = press("Return")
    count = said("个房间", mark, 20)
    check(count is not None, "Enter: the count is said: %s" % (heard()[count] if count else "-"))
    rooms = int(re.search(r"(\d+)\s*个房间", heard()[count]).group(1)) if count else 0

    # The list, reached by Tab: its current room and where it is.
    rooms_list = find(app, "房间列表", pyatspi.ROLE_LIST)
    titles = [rooms_list.getChildAtIndex(i).name for i in range(min(rooms, 2))] if rooms_list else []
    if not check(len(titles) == 2, "the list has its rooms"):
        return
    mark = len(heard())
    check(tab_to("房间列表") and said(titles[0], mark, 10) is not None and
          said("第 1 个，共 %d 个" % rooms, mark, 10) is not None,
          "Tab to the list: its current room, %s, first of %d" % (titles[0], rooms))
    mark = press("Down")
    check(said(titles[1], mark, 10) is not None and said("第 2 个", mark, 10) is not None,
          "Down: the second room, " + titles[1])

    # Enter opens it: which room opens, then that it plays.
    mark = press("Return")
    opening = said("正在打开 " + titles[1], mark, 10)
    playing = said("正在播放 " + titles[1], mark, 30)
    check(opening is not None and playing is not None and opening < playing,
          "Enter: the room that opens is said, then that it plays")

    # Full screen from the list, again and again, after Orca's own command.
    full_screen_and_back("from the list", titles[1])
    full_screen_and_back("once more", titles[1])
    mark = press("KP_Enter")  # Orca's "where am I"
    said(titles[1], mark, 10)
    full_screen_and_back("after Orca's where-am-I", titles[1])
    mark = press("f")
    check(said("按 Esc 退出全屏", mark, 10) is not None and wait_for(lambda: len(windows()) == 2, 5),
          "F in the player: the player fills the screen")
    mark = press("Escape")
    check(said("已退出全屏", mark, 10) is not None, "Esc: back")

    # A screen reader started anew takes each key before the program does:
    # F11 still counts as the user's.
    global orca
    orca = start_orca()
    # Ready once it answers its own command: where am I, in the player.
    # (by the view's name or its page's, whichever the new Orca finds).
    mark = press("KP_Enter")
    check(wait_for(lambda: said("播放器", mark, 0.1) is not None or
                   said(titles[1], mark, 0.1) is not None, 20),
          "Orca started anew: where am I, the player")
    for n in range(3):
        full_screen_and_back("with Orca started anew (%d)" % (n + 1), titles[1])

    # A failure is said: the site gone, a category chosen again.
    site.send_signal(signal.SIGTERM)
    site.wait()
    check(tab_to("体育频道", 20), "Tab back to 体育频道")
    mark = press("Return")
    check(said("演示网站没有运行", mark, 30) is not None,
          "Enter with the site gone: the list's message is said")

    ctrl_q_ends(client, press)


def print_transcript():
    lines = heard()
    print("--- heard, after each key ---")
    marks = transcript + [["(end)", len(lines)]]
    for (key, start), (_, end) in zip(marks, marks[1:]):
        print("%-12s %s" % (key, " | ".join(lines[start:end])))


orca = None


def main():
    site = subprocess.Popen([DEMO_SITE, PORT], stdout=subprocess.PIPE, text=True)
    line = site.stdout.readline()
    if not line.startswith("demo site: serving"):
        sys.exit("the demo site did not start: " + line)
    # The screen reader is on before the program starts, as on a desktop.
    global orca
    orca = start_orca()
    transcript.append(["(start)", len(heard())])
    client = subprocess.Popen([PROGRAM])
    try:
        run(client, site)
    finally:
        print_transcript()
        if client.poll() is None:
            client.kill()
        if orca is not None:
            orca.terminate()
        if site.poll() is None:
            site.send_signal(signal.SIGTERM)
            site.wait()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
