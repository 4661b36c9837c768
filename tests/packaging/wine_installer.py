"""Steps shared by the installer's tests under Wine: a new Wine prefix of the test's own, the
registry read back through `reg export`, Start-menu shortcuts read from their files, the
installed program started and ended with Esc, and a window's texts."""
import argparse
import getpass
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

TITLE = "Brimlow - 网址监控"
PRODUCT = "Brimlow 网址监控"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Brimlow"
SETTINGS_KEY = r"Software\Brimlow"
PROGRAM_FILES = ["brimlow.exe", "brimlow-mail-setup.exe", "check_mail_account.exe",
                 "uninstall.exe", "README.txt", "copyright.txt"]
SHORTCUTS = [PRODUCT + ".lnk", "设置提醒邮箱.lnk", "使用说明 README.lnk"]


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(what, condition, seconds=120):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            fail("waited %d s in vain for %s" % (seconds, what))
        time.sleep(0.5)


def run_in_new_prefix(options, check, summary):
    """Reads the named options (all required; wine-run and wine-prefix among them), runs
    check(args, wine) in a new Wine prefix and ends that prefix's programs however it
    ended."""
    parser = argparse.ArgumentParser()
    for name in options:
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    wine = Wine(args.wine_run, args.wine_prefix)
    try:
        check(args, wine)
    finally:
        wine.kill()
    print(summary)


class Wine:
    """A new Wine prefix in `folder` (an earlier one there is removed), with Chinese fonts
    for the dialog faces as in the test stage's own prefix. `locale` (a glibc locale name)
    sets Windows' interface language of each program started."""

    def __init__(self, wine_run, folder):
        self.wine_run = wine_run
        self.prefix = os.path.abspath(folder)
        self.env = dict(os.environ, WINEPREFIX=self.prefix)
        self.env.pop("LC_ALL", None)
        self.env["LANG"] = "C.UTF-8"
        subprocess.run(["wineserver", "--kill"], env=self.env, capture_output=True)
        shutil.rmtree(self.prefix, ignore_errors=True)
        subprocess.run(["wineboot", "--init"], env=self.env, capture_output=True, timeout=300)
        subprocess.run(["wineserver", "--wait"], env=self.env, timeout=300)
        for face in ("Tahoma", "MS Shell Dlg", "MS Shell Dlg 2"):
            self.run("reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", face,
                     "/t", "REG_SZ", "/d", "WenQuanYi Micro Hei", "/f")
        self.drive_c = os.path.join(self.prefix, "drive_c")
        # Wine names the Windows user after the Linux one.
        profile = os.path.join(self.drive_c, "users", getpass.getuser())
        self.local_app_data = os.path.join(profile, "AppData", "Local")
        self.app_data = os.path.join(profile, "AppData", "Roaming")
        self.user_menu = os.path.join(self.app_data, "Microsoft", "Windows", "Start Menu",
                                      "Programs", PRODUCT)
        self.common_menu = os.path.join(self.drive_c, "ProgramData", "Microsoft", "Windows",
                                        "Start Menu", "Programs", PRODUCT)

    def command(self, *command):
        return [self.wine_run, self.prefix, *command]

    def run(self, *command, timeout=300, env=None):
        return subprocess.run(self.command(*command), timeout=timeout, capture_output=True,
                              stdin=subprocess.DEVNULL, env=env or self.env)

    def start(self, *command, env=None):
        return subprocess.Popen(self.command(*command), env=env or self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def with_locale(self, locale, locale_path):
        return dict(self.env, LC_ALL=locale, LOCPATH=locale_path)

    def kill(self):
        subprocess.run(["wineserver", "--kill"], env=self.env, capture_output=True)

    def windows_path(self, path):
        """The Windows name of a file inside the prefix's drive C."""
        return "C:\\" + os.path.relpath(path, self.drive_c).replace("/", "\\")

    def registry(self, root, key):
        """The values of a key ({name: text or number}), or None when it does not exist."""
        with tempfile.TemporaryDirectory() as scratch:
            exported = os.path.join(scratch, "key.reg")
            # The file tells, not the exit code: Wine's loader now and then fails a program
            # that has finished (see test-windows.sh).
            self.run("reg", "export", root + "\\" + key, exported, "/y")
            if not os.path.isfile(exported):
                return None
            with open(exported, "rb") as f:
                text = f.read().decode("utf-16")
        values = {}
        for line in text.split("\r\n\r\n[")[1].splitlines():  # the key, not its subkeys
            matched = re.match(r'^"([^"]*)"=(?:dword:([0-9a-f]{8})|"(.*)")$', line)
            if matched and matched[2]:
                values[matched[1]] = int(matched[2], 16)
            elif matched:
                values[matched[1]] = re.sub(r"\\(.)", r"\1", matched[3])
        return values

    def uninstall_entries(self):
        """Where Brimlow is listed among the installed programs: HKCU, HKLM or both."""
        return [root for root in ("HKCU", "HKLM")
                if self.registry(root, UNINSTALL_KEY) is not None]


def wait_until_uninstalled(wine, folder, menu, root):
    """The uninstaller copies itself away and returns at once: waits for its work, then
    every installed file, the Start-menu folder and the registry keys must be gone."""
    wait_for("the uninstaller's work",
             lambda: not os.path.exists(os.path.join(folder, "brimlow.exe"))
             and not wine.uninstall_entries())
    for name in PROGRAM_FILES + ["licences"]:
        if os.path.exists(os.path.join(folder, name)):
            fail("still there after uninstalling: %s" % name)
    if os.path.exists(menu):
        fail("the Start-menu entries are still there")
    if wine.registry(root, SETTINGS_KEY) is not None:
        fail("%s\\%s is still there" % (root, SETTINGS_KEY))


def shortcut(path):
    """(target, arguments) of a .lnk file (the shell link format's header, its item list,
    its link info with the local path, then its counted UTF-16 strings)."""
    with open(path, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    if flags & 0x01:  # an item list
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    target = ""
    if flags & 0x02:  # link info
        size, header_size, _, _, base_offset = struct.unpack_from("<5I", data, offset)
        if header_size >= 0x24:
            unicode_offset = struct.unpack_from("<I", data, offset + 0x1C)[0]
            end = data.index(b"\0\0", offset + unicode_offset)
            end += (end - offset - unicode_offset) % 2
            target = data[offset + unicode_offset:end].decode("utf-16-le")
        else:
            end = data.index(b"\0", offset + base_offset)
            target = data[offset + base_offset:end].decode("latin-1")
        offset += size
    strings = []
    for bit in (0x04, 0x08, 0x10, 0x20):  # name, relative path, working folder, arguments
        if flags & bit:
            count = struct.unpack_from("<H", data, offset)[0]
            text = data[offset + 2:offset + 2 + 2 * count].decode("utf-16-le")
            strings.append(text.rstrip("\0"))
            offset += 2 + 2 * count
        else:
            strings.append("")
    return target, strings[3]


def window_texts(wine, window_text, title):
    """Every visible control's text in the windows with this title, or None without one."""
    shown = wine.run(window_text, "--all", title, timeout=60)
    return shown.stdout.decode("utf-8", "replace") if shown.returncode == 0 else None


def x_windows(title_start):
    """{X window: its title} of the windows whose title starts so (a page's caption may
    follow the installer's)."""
    found = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(title_start)],
                           capture_output=True, text=True).stdout.split()
    return {window: subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                                   text=True).stdout.rstrip("\n") for window in found}


def wait_for_texts(wine, window_text, title_start, wanted, seconds=120):
    """Waits until a window whose title starts so shows a control text holding `wanted`;
    returns its X window and every text its windows show."""
    found = {}

    def shown():
        for window, title in x_windows(title_start).items():
            texts = window_texts(wine, window_text, title)
            if texts is not None and wanted in texts:
                found["window"], found["texts"] = window, texts
                return True
        return False
    wait_for("a window %r showing %r" % (title_start, wanted), shown, seconds)
    return found["window"], found["texts"]


def press(window, key):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True,
                   timeout=30)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=30)


def run_while_open(wine, window_origin, program, step=lambda: None):
    """Starts the installed program, runs `step` while its window is open, then Esc must end
    the program with exit code 0."""
    started = wine.start(program)
    try:
        if wine.run(window_origin, TITLE, "120", timeout=180).returncode != 0:
            fail("%s opened no window titled %r" % (program, TITLE))
        window = subprocess.run(["xdotool", "search", "--sync", "--name", "^%s$" % TITLE],
                                capture_output=True, text=True, timeout=60).stdout.split()[0]
        step()
        time.sleep(1.0)
        press(window, "Escape")
        code = started.wait(timeout=60)
        if code != 0:
            fail("%s ended with %d after Esc" % (program, code))
    finally:
        if started.poll() is None:
            started.kill()
            started.wait()
