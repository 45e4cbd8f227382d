#!/usr/bin/python3
"""What a screen reader finds of ZorviaII on the desktop's accessibility bus.

  screen_reader.py deals             every visible deal: a focusable button named with its
                                     price, with a press action; prints their names
  screen_reader.py details NAME...   a details window is open, its controls carry these names
                                     and the seller's name is a link
  screen_reader.py press INDEX|TEXT  presses the INDEX-th deal, or the deal whose name holds
                                     TEXT, as a screen reader would
  screen_reader.py countdown STOP    reads an open details window's countdown (hours, minutes,
                                     seconds.tenths) and prints it with the real time left until
                                     STOP ("YYYY-MM-DD HH:MM:SS", local time in the zone of TZ,
                                     read through the zone database) at the moment it was read,
                                     and the difference, shown minus real, in seconds
  screen_reader.py status            prints the main window's status bar text ("" when empty)
"""
import datetime
import os
import sys
import time
import zoneinfo

import pyatspi


def application():
    for _ in range(100):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name in ("zorvia", "ZorviaⅡ"):
                return app
        time.sleep(0.1)
    sys.exit("no zorvia on the accessibility bus")


def walk(node, found, depth=0):
    if node is None or depth > 40:
        return
    found.append(node)
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), found, depth + 1)


def deals():
    nodes = []
    walk(application(), nodes)
    tiles = []
    for node in nodes:
        states = node.getState()
        if (node.getRole() == pyatspi.ROLE_PUSH_BUTTON and "￥" in node.name
                and states.contains(pyatspi.STATE_SHOWING)):
            tiles.append(node)
    return tiles


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == "press":
            return action.doAction(i)
    sys.exit("no press action on " + node.name)


def countdown(stop_text):
    zone = zoneinfo.ZoneInfo(os.environ.get("TZ", "UTC").lstrip(":"))
    stop = datetime.datetime.strptime(stop_text, "%Y-%m-%d %H:%M:%S").replace(tzinfo=zone)
    units = {"剩余小时": None, "剩余分钟": None, "剩余秒": None}
    for _ in range(50):
        nodes = []
        walk(application(), nodes)
        for node in nodes:
            if node.description in units and node.getState().contains(pyatspi.STATE_SHOWING):
                units[node.description] = node
        if all(units.values()) and units["剩余秒"].name != "00":
            break
        time.sleep(0.2)
    else:
        sys.exit("no running countdown found")
    # The labels are read and the wall clock with them, together.
    now = datetime.datetime.now(datetime.timezone.utc)
    hours, minutes, seconds = (units[k].name for k in ("剩余小时", "剩余分钟", "剩余秒"))
    shown = int(hours) * 3600 + int(minutes) * 60 + float(seconds)
    real = max(0.0, (stop.astimezone(datetime.timezone.utc) - now).total_seconds())
    print("%s:%s:%s real %.1f diff %+.2f" % (hours, minutes, seconds, real, shown - real))


def status():
    for _ in range(50):
        nodes = []
        walk(application(), nodes)
        for node in nodes:
            if node.getRole() == pyatspi.ROLE_STATUS_BAR:
                texts = [node.getChildAtIndex(i).name for i in range(node.childCount)]
                print("".join(t for t in texts if t))
                return
        time.sleep(0.2)
    sys.exit("no status bar found")


def main():
    command = sys.argv[1]
    if command == "deals":
        tiles = []
        for _ in range(50):
            tiles = deals()
            if len(tiles) >= 6:
                break
            time.sleep(0.2)
        if len(tiles) < 6:
            sys.exit("only %d deals found" % len(tiles))
        for tile in tiles:
            if not tile.getState().contains(pyatspi.STATE_FOCUSABLE):
                sys.exit("a deal cannot take the focus: " + tile.name)
            names = [tile.queryAction().getName(i).lower()
                     for i in range(tile.queryAction().nActions)]
            if "press" not in names:
                sys.exit("a deal has no press action: " + tile.name)
            print(tile.name)
    elif command == "details":
        wanted = sys.argv[2:]
        for _ in range(50):
            nodes = []
            walk(application(), nodes)
            buttons = {node.name: node for node in nodes
                       if node.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LINK)
                       and node.getState().contains(pyatspi.STATE_SHOWING)}
            links = [node for node in nodes if node.getRole() == pyatspi.ROLE_LINK
                     and node.name and node.getState().contains(pyatspi.STATE_SHOWING)]
            if links and all(name in buttons for name in wanted):
                for name in wanted:
                    if not buttons[name].getState().contains(pyatspi.STATE_FOCUSABLE):
                        sys.exit("cannot take the focus: " + name)
                print("found", " ".join(wanted), "and the seller's link", links[0].name)
                return
            time.sleep(0.2)
        sys.exit("details controls missing; named controls: %s" % sorted(buttons))
    elif command == "press":
        tiles = deals()
        which = sys.argv[2]
        if which.isdigit():
            tile = tiles[int(which)]
        else:
            named = [tile for tile in tiles if which in tile.name]
            if not named:
                sys.exit("no deal named with " + which)
            tile = named[0]
        press(tile)
        print("pressed", tile.name)
    elif command == "countdown":
        countdown(sys.argv[2])
    elif command == "status":
        status()
    else:
        sys.exit("unknown command " + command)


main()
