#!/usr/bin/python3
# Listens to the accessibility bus as a screen reader does and answers
# questions about what it heard and what the tree holds.
#
# Runs with DBUS_SESSION_BUS_ADDRESS set to the test's own session bus, where
# at-spi-bus-launcher tells the way to the accessibility bus. Reads one JSON
# request per line on stdin and writes one JSON answer per line on stdout:
#   {"cmd": "count"}                      how many events were heard so far
#   {"cmd": "events", "since": n}         events heard after the n-th
#   {"cmd": "tree", "app": "lumid", "id": "toast"}
#                                         the page's document, or the node in it
#                                         with that id attribute
#   {"cmd": "dialogs", "app": "lumid"}    the application's dialog windows
# Each event is recorded at once, with the texts of its source and of the
# added child read while they still exist (a toast's line lives 2.6 s).
import json
import warnings
import sys

import gi

gi.require_version("Atspi", "2.0")
warnings.filterwarnings("ignore", category=DeprecationWarning)
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = [
    "object:children-changed",
    "object:text-changed",
    "object:property-change:accessible-name",
    "object:state-changed",
    "focus:",
]
STATES = {
    Atspi.StateType.FOCUSED: "focused",
    Atspi.StateType.PRESSED: "pressed",
    Atspi.StateType.CHECKED: "checked",
    Atspi.StateType.SHOWING: "showing",
    Atspi.StateType.FOCUSABLE: "focusable",
    Atspi.StateType.SENSITIVE: "sensitive",
}
heard = []


def safe(call, default=None):
    try:
        return call()
    except Exception:  # a node that has gone away answers with an error
        return default


def text_of(node):
    text = safe(node.get_text_iface)
    if text is None:
        return None
    return safe(lambda: Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)))


def attributes_of(node):
    return safe(lambda: dict(node.get_attributes() or {}), {}) or {}


def brief(node):
    """Role, name, text and id of one node, read now."""
    if node is None:
        return None
    return {
        "role": safe(node.get_role_name),
        "name": safe(node.get_name),
        "text": text_of(node),
        "id": attributes_of(node).get("id"),
    }


def states_of(node):
    states = safe(node.get_state_set)
    if states is None:
        return []
    return [name for state, name in STATES.items() if states.contains(state)]


def describe(node, depth=0):
    """The node and everything under it, as a screen reader could read it."""
    entry = brief(node)
    entry["description"] = safe(node.get_description)
    entry["states"] = states_of(node)
    value = safe(node.get_value_iface)
    if value is not None:
        entry["value"] = safe(lambda: Atspi.Value.get_current_value(node))
        entry["max"] = safe(lambda: Atspi.Value.get_maximum_value(node))
    labels = []
    for relation in safe(node.get_relation_set, []) or []:
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            labels += [safe(relation.get_target(i).get_name) for i in range(relation.get_n_targets())]
    if labels:
        entry["labelledBy"] = labels
    children = []
    if depth < 60:
        for i in range(safe(node.get_child_count, 0) or 0):
            child = safe(lambda: node.get_child_at_index(i))
            if child is not None:
                children.append(describe(child, depth + 1))
    entry["children"] = children
    return entry


def on_event(event):
    record = {
        "n": len(heard) + 1,
        "type": event.type,
        "detail1": event.detail1,
        "source": brief(event.source),
    }
    data = event.any_data
    if isinstance(data, Atspi.Accessible):
        record["child"] = brief(data)
        record["childText"] = describe(data)
    elif data is not None:
        record["data"] = data if isinstance(data, (str, int, float, bool)) else str(data)
    heard.append(record)


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = safe(lambda: desktop.get_child_at_index(i))
        if app is not None and (safe(app.get_name) or "").startswith(name):
            return app
    return None


def find_document(node, depth=0):
    if safe(node.get_role) == Atspi.Role.DOCUMENT_WEB:
        return node
    if depth > 8:
        return None
    for i in range(safe(node.get_child_count, 0) or 0):
        child = safe(lambda: node.get_child_at_index(i))
        found = child is not None and find_document(child, depth + 1)
        if found:
            return found
    return None


def find_by_id(node, wanted, depth=0):
    if attributes_of(node).get("id") == wanted:
        return node
    if depth > 60:
        return None
    for i in range(safe(node.get_child_count, 0) or 0):
        child = safe(lambda: node.get_child_at_index(i))
        found = child is not None and find_by_id(child, wanted, depth + 1)
        if found:
            return found
    return None


def answer(request):
    cmd = request.get("cmd")
    if cmd == "events":
        return heard[request.get("since", 0):]
    if cmd == "count":
        return len(heard)
    app = application(request.get("app", "lumid"))
    if app is None:
        return None
    if cmd == "tree":
        # The page's document, or the node of the page with that id.
        node = find_document(app)
        if node is not None and request.get("id"):
            node = find_by_id(node, request["id"])
        return describe(node) if node else None
    if cmd == "dialogs":
        found = []
        for i in range(safe(app.get_child_count, 0) or 0):
            window = safe(lambda: app.get_child_at_index(i))
            if window is not None and safe(window.get_role) in (Atspi.Role.DIALOG, Atspi.Role.ALERT):
                found.append(describe(window))
        return found
    raise ValueError(f"unknown request {cmd!r}")


def on_input(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    try:
        reply = {"ok": True, "value": answer(json.loads(line))}
    except Exception as error:  # the test reads the reason
        reply = {"ok": False, "error": f"{type(error).__name__}: {error}"}
    sys.stdout.write(json.dumps(reply, ensure_ascii=False) + "\n")
    sys.stdout.flush()
    return True


Atspi.init()
listener = Atspi.EventListener.new(on_event)
for kind in EVENTS:
    listener.register(kind)
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
sys.stdout.write(json.dumps({"ok": True, "value": "listening"}) + "\n")
sys.stdout.flush()
loop.run()
