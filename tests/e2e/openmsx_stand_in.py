"""A stand-in for openMSX, put on PATH as `openmsx` by harness.write_openmsx_stand_in.

Each run appends a JSON line to the record beside it (openmsx.record): its
argument vector and the bytes of the settings file that -setting names, as
it was handed over. Then it does what the control file beside it
(openmsx.control, JSON; none: nothing) says:
- "fatal": a text: it writes "Fatal error: " and the text and ends with 1;
- "status": a number: it ends with that status, saying nothing;
- "changes": {id: value}: settings it changes as if the user did in openMSX;
- "wait": a path: it runs until that file exists, or until SIGTERM.
At its end, as openMSX does, it rewrites the whole settings file in its own
order with the settings that its -command arguments set, those changes and
entries of its own."""

import json
import os
import signal
import sys
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
OWN_ENTRIES = {"di_halt_callback": "dihaltcallback", "invalid_ppi_mode_callback": "ppimodecallback",
               "invalid_psg_directions_callback": "psgdirectioncallback", "renderer": "SDL"}


def option(name):
    args = sys.argv[1:]
    return args[args.index(name) + 1] if name in args else None


def main():
    settings_path = option("-setting")
    handed = None
    if settings_path:
        with open(settings_path, "rb") as f:
            handed = f.read()
    with open(os.path.join(HERE, "openmsx.record"), "a") as f:
        f.write(json.dumps({"argv": sys.argv[1:], "settings": handed.decode("utf-8", "replace") if handed else None,
                            "mode": oct(os.stat(settings_path).st_mode & 0o777) if settings_path else None}) + "\n")
    control = {}
    if os.path.exists(os.path.join(HERE, "openmsx.control")):
        with open(os.path.join(HERE, "openmsx.control")) as f:
            control = json.load(f)
    if "fatal" in control:
        print("info: starting", flush=True)
        print("Fatal error: " + control["fatal"], file=sys.stderr, flush=True)
        return 1
    ended = []
    signal.signal(signal.SIGTERM, lambda *_: ended.append(True))
    if "wait" in control:
        while not ended and not os.path.exists(control["wait"]):
            time.sleep(0.02)
    if settings_path:
        save(settings_path, handed, control.get("changes", {}))
    return control.get("status", 0)


def save(path, handed, changes):
    root = ET.fromstring(handed)
    values = {}
    bindings = root.find("bindings")
    inner = root.find("settings")
    if inner is not None:
        for s in inner.findall("setting"):
            values[s.get("id")] = s.text or ""
    args = sys.argv[1:]
    for i, word in enumerate(args[:-1]):
        if word == "-command" and args[i + 1].startswith("set "):
            _, name, value = args[i + 1].split(" ", 2)
            values[name] = value
    values.update(OWN_ENTRIES)
    values.update(changes)
    out = ET.Element("settings")
    inner = ET.SubElement(out, "settings")
    for name in reversed(sorted(values)):
        ET.SubElement(inner, "setting", id=name).text = values[name]
    out.append(bindings if bindings is not None else ET.Element("bindings"))
    with open(path, "wb") as f:
        f.write(b"<!DOCTYPE settings SYSTEM 'settings.dtd'>\n" + ET.tostring(out))


if __name__ == "__main__":
    sys.exit(main())
