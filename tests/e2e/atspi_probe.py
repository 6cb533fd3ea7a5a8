#!/usr/bin/env python3
"""Reads one application as assistive technology does, over AT-SPI, and prints it as JSON.

Usage: atspi_probe.py snapshot APPLICATION-NAME
       atspi_probe.py events APPLICATION-NAME
Run with the environment of the application's session (DISPLAY, DBUS_SESSION_BUS_ADDRESS): the
accessibility bus is found through them. Runs in a process of its own, with the Python that has
Debian's python3-pyatspi, so that it talks to the bus of the session it is given.

snapshot prints {"found": false} while no application of that name is registered. Otherwise every
object below the application, depth first, with its role, name, description, states, relations
(kind: the paths of their targets), where it has the Action interface its actions (name, key
binding), and where it has the Text interface its whole text (getText(0, -1)) and its
characterCount. Where it has the Component interface, its extents on the screen (x, y, width,
height); where it has the Value interface, its value and maximum ([current, maximum]); for a
multi-line text, the screen extents of the first character of each of its first 200 lines
(lineStarts: [offset, x, y, width, height] each) and the text attributes there (lineAttributes:
[offset, attributes, start, end] each).

events prints {"ready": true} once it listens, then one line for each text inserted into or
deleted from an object of that application (object:text-changed:insert and :delete): the kind
("insert" or "delete"), the object's name, the offset, the length and the text, until it is
terminated.
"""

import json
import sys

import pyatspi


def states_of(acc):
    return sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())


def line_starts(text, whole, limit=200):
    offsets = [0] + [i + 1 for i, c in enumerate(whole) if c == "\n"][:limit - 1]
    return [[o, *text.getCharacterExtents(o, pyatspi.DESKTOP_COORDS)] for o in offsets]


def walk(acc, path, out, paths):
    paths[acc] = path
    node = {"path": path, "role": acc.getRoleName(), "name": acc.name,
            "description": acc.description, "states": states_of(acc), "relations": {}}
    try:
        text = acc.queryText()
    except NotImplementedError:
        text = None
    if text is not None:
        node["characterCount"] = text.characterCount
        node["text"] = text.getText(0, -1)
        if "multi line" in node["states"]:
            node["lineStarts"] = line_starts(text, node["text"])
            node["lineAttributes"] = [[o, *text.getAttributes(o)]
                                      for o, *_ in node["lineStarts"]]
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        node["extents"] = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        pass
    try:
        value = acc.queryValue()
        node["value"] = [value.currentValue, value.maximumValue]
    except NotImplementedError:
        pass
    try:
        action = acc.queryAction()
    except NotImplementedError:
        action = None
    if action is not None:
        node["actions"] = [[action.getName(i), action.getKeyBinding(i)]
                           for i in range(action.nActions)]
    out.append((acc, node))
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, f"{path}/{i}", out, paths)


def events(wanted):
    def on_change(event):
        source = event.source
        try:
            app = source.getApplication().name
        except Exception:  # the object may be gone already
            return
        if app != wanted:
            return
        kind = event.type.split(":")[-1]
        print(json.dumps({"kind": kind, "name": source.name, "offset": event.detail1,
                          "length": event.detail2, "text": event.any_data}), flush=True)

    pyatspi.Registry.registerEventListener(on_change, "object:text-changed:insert",
                                           "object:text-changed:delete")
    print(json.dumps({"ready": True}), flush=True)
    pyatspi.Registry.start()
    return 0


def snapshot(wanted):
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [a for a in (desktop.getChildAtIndex(i) for i in range(desktop.childCount))
            if a is not None and a.name == wanted]
    if not apps:
        print(json.dumps({"found": False}))
        return 0
    if len(apps) > 1:
        print(f"{len(apps)} applications named {wanted!r} on this bus", file=sys.stderr)
        return 1
    out = []
    paths = {}
    walk(apps[0], "", out, paths)
    for acc, node in out:
        for rel in acc.getRelationSet():
            kind = pyatspi.relationToString(rel.getRelationType())
            targets = [rel.getTarget(i) for i in range(rel.getNTargets())]
            # A bridge may hand back several relations of one kind: their targets are joined.
            node["relations"].setdefault(kind, []).extend(paths.get(t, "?") for t in targets)
    print(json.dumps({"found": True, "objects": [node for _, node in out]}))
    return 0


if __name__ == "__main__":
    command, name = sys.argv[1:3]
    sys.exit({"snapshot": snapshot, "events": events}[command](name))
