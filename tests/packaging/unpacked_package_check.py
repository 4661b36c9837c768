"""Checks a Brimlow package unpacked into a folder (dpkg-deb -x): every file sits where the
desktop looks for it, one application id names the menu entry, its icon and the AppStream
component, the icons hold the drawing at their sizes, and the unpacked program starts on
the current display, shows its window under the class the menu entry names, and ends with
exit status 0 on Esc."""
import argparse
import configparser
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_driver import MainWindow  # noqa: E402

ICON_SIZES = (48, 128, 256)
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive: Name, Name[zh_CN]
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def png_alpha(path):
    """Width, height and the alpha bytes of an 8-bit RGBA, non-interlaced PNG."""
    with open(path, "rb") as png:
        data = png.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return 0, 0, b""
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        return width, height, b""
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, up_left = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 0xFF
        rows.append(bytes(line[3::4]))
        previous = line
    return width, height, b"".join(rows)


def check_icon(path, size):
    if not check(os.path.isfile(path), "no icon at %s" % path):
        return
    width, height, alpha = png_alpha(path)
    check((width, height) == (size, size), "%s is %dx%d, not %dx%d" % (path, width, height, size, size))
    if not check(len(alpha) == width * height, "%s is not an 8-bit RGBA picture" % path):
        return
    # The drawing is a tile that fills most of the square, on a transparent ground.
    covered = sum(1 for a in alpha if a == 255) / len(alpha)
    check(covered > 0.6, "%s is mostly transparent (%.0f%% opaque): nothing drawn" % (path, covered * 100))
    check(alpha[0] == 0, "%s has no transparent corner" % path)


def window_class(window_id):
    output = subprocess.run(["xprop", "-id", window_id, "WM_CLASS"], capture_output=True,
                            text=True, check=True).stdout
    # WM_CLASS(STRING) = "brimlow", "Brimlow"
    parts = output.split("=", 1)[-1].split(",")
    return parts[-1].strip().strip('"') if len(parts) == 2 else ""


def main():
    arguments = argparse.ArgumentParser(description=__doc__)
    arguments.add_argument("--root", required=True, help="the folder the package was unpacked into")
    arguments.add_argument("--version", required=True, help="the package's version")
    options = arguments.parse_args()
    usr = os.path.join(options.root, "usr")
    share = os.path.join(usr, "share")

    entries = sorted(f for f in os.listdir(os.path.join(share, "applications")) if f.endswith(".desktop"))
    if not check(len(entries) == 1, "expected one desktop entry, found %s" % entries):
        return 1
    app_id = entries[0][:-len(".desktop")]
    check(len(app_id.split(".")) >= 3, "%s is no reverse-DNS id" % app_id)

    entry = read_desktop_entry(os.path.join(share, "applications", entries[0]))
    check(entry.get("Name") == "Brimlow", "Name is %r" % entry.get("Name"))
    for key in ("Name[zh_CN]", "Comment[zh_CN]"):
        value = entry.get(key, "")
        check(any(ord(c) > 0x2E80 for c in value), "%s is %r, not Chinese" % (key, value))
    check(entry.get("Comment"), "no Comment")
    check(entry.get("Icon") == app_id, "Icon is %r, not the id %s" % (entry.get("Icon"), app_id))
    check({"Network", "Monitor"} <= set(entry.get("Categories", "").split(";")),
          "Categories is %r" % entry.get("Categories"))
    check(entry.get("Terminal", "false") == "false", "the entry asks for a terminal")
    program = os.path.join(usr, "bin", entry.get("Exec", "").split(" ")[0])
    check(os.path.isfile(program) and os.access(program, os.X_OK),
          "Exec=%s is not a program in usr/bin" % entry.get("Exec"))

    for size in ICON_SIZES:
        check_icon(os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps",
                                app_id + ".png"), size)

    metainfo = os.path.join(share, "metainfo", app_id + ".metainfo.xml")
    if check(os.path.isfile(metainfo), "no AppStream data at %s" % metainfo):
        component = ElementTree.parse(metainfo).getroot()
        check(component.findtext("id") == app_id, "the AppStream id is %r" % component.findtext("id"))
        check(component.findtext("launchable[@type='desktop-id']") == app_id + ".desktop",
              "the launchable is %r" % component.findtext("launchable[@type='desktop-id']"))
        release = component.find("releases/release")
        check(release is not None and release.get("version") == options.version,
              "the AppStream release is not %s" % options.version)
        check(component.findtext("screenshots/screenshot/caption"), "no screenshot caption")

    # The set-up command for the user's own mail account ships with the program.
    setup = os.path.join(usr, "bin", "brimlow-mail-setup")
    if check(os.path.isfile(setup) and os.access(setup, os.X_OK), "no usr/bin/brimlow-mail-setup"):
        shown = subprocess.run([setup, "--help"], capture_output=True, text=True, timeout=30)
        check(shown.returncode == 0 and "--password-command" in shown.stdout,
              "brimlow-mail-setup --help ended with %d" % shown.returncode)
        wrong = subprocess.run([setup, "--no-such-flag"], capture_output=True, timeout=30)
        check(wrong.returncode == 2, "brimlow-mail-setup with a wrong flag ended with %d"
              % wrong.returncode)

    for path in (os.path.join(share, "man", "man1", "brimlow.1.gz"),
                 os.path.join(share, "man", "man1", "brimlow-mail-setup.1.gz"),
                 os.path.join(share, "doc", "brimlow", "copyright"),
                 os.path.join(share, "doc", "brimlow", "changelog.gz")):
        check(os.path.isfile(path), "no %s" % os.path.relpath(path, options.root))

    if os.path.isfile(program):
        with tempfile.TemporaryDirectory() as work:
            window = MainWindow(program, work)
            try:
                wm_class = window_class(window.id)
                check(wm_class == entry.get("StartupWMClass"),
                      "the window's class is %r, the entry's StartupWMClass %r"
                      % (wm_class, entry.get("StartupWMClass")))
                window.press_escape()
                code = window.process.wait(timeout=30)
                check(code == 0, "the unpacked program ended with %d on Esc" % code)
            finally:
                window.kill()

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
