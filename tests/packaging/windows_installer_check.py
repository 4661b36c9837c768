#!/usr/bin/python3
"""The Windows installer under Wine: it installs silently (/S) into Program Files with a
Start-menu entry and an entry among the installed programs; the program starts from its
installed place (its window appears, Esc ends it with exit code 0); the uninstaller, also
silent, removes the files, the entry and the shortcut, and leaves a file the user kept in
the folder.

Usage: windows_installer_check.py --installer SETUP.exe --wine-run wine-run.sh
           --wine-prefix PREFIX --window-origin window_origin.exe
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

TITLE = "Brimlow - 网址监控"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brimlow"
INSTALLED_FILES = ["brimlow.exe", "brimlow-mail-setup.exe", "check_mail_account.exe",
                   "uninstall.exe", "README.txt", "copyright.txt"]


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--installer", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--wine-prefix", required=True)
    parser.add_argument("--window-origin", required=True)
    args = parser.parse_args()
    for name in ("installer", "wine_run", "wine_prefix", "window_origin"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    def wine(*command, timeout=300, **kwargs):
        return subprocess.run([args.wine_run, args.wine_prefix, *command], timeout=timeout,
                              capture_output=True, **kwargs)

    drive_c = os.path.join(args.wine_prefix, "drive_c")
    folder = os.path.join(drive_c, "Program Files", "Brimlow")
    shortcut = os.path.join(drive_c, "ProgramData", "Microsoft", "Windows", "Start Menu",
                            "Programs", "Brimlow", "Brimlow.lnk")

    def registered():
        return wine("reg", "query", UNINSTALL_KEY, "/reg:64").returncode == 0

    # A leftover of an earlier run is removed first, so every check below sees this run.
    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(os.path.dirname(shortcut), ignore_errors=True)
    wine("reg", "delete", UNINSTALL_KEY, "/f", "/reg:64")

    installed = wine(args.installer, "/S")
    if installed.returncode != 0:
        fail("the installer ended with %d" % installed.returncode)
    for name in INSTALLED_FILES:
        if not os.path.isfile(os.path.join(folder, name)):
            fail("not installed: %s" % name)
    if not os.listdir(os.path.join(folder, "licences")):
        fail("no licence texts installed")
    if not os.path.isfile(shortcut):
        fail("no Start-menu entry at %s" % shortcut)
    if not registered():
        fail("no entry among the installed programs (%s)" % UNINSTALL_KEY)
    query = wine("reg", "query", UNINSTALL_KEY, "/v", "QuietUninstallString", "/reg:64")
    if b"uninstall.exe" not in query.stdout or b"/S" not in query.stdout:
        fail("QuietUninstallString: %r" % query.stdout)

    # The installed program: its window, then Esc.
    program = subprocess.Popen([args.wine_run, args.wine_prefix,
                                "C:\\Program Files\\Brimlow\\brimlow.exe"])
    try:
        origin = wine(args.window_origin, TITLE, "120", timeout=180)
        if origin.returncode != 0:
            fail("the installed program opened no window titled %r" % TITLE)
        window = subprocess.run(["xdotool", "search", "--sync", "--name", "^%s$" % TITLE],
                                capture_output=True, text=True, timeout=60).stdout.split()[0]
        time.sleep(1.0)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], check=True)
        code = program.wait(timeout=60)
        if code != 0:
            fail("the installed program ended with %d after Esc" % code)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()

    # A file of the user's in the folder stays; what was installed goes. The uninstaller
    # copies itself away and returns at once: wait for its work.
    kept = os.path.join(folder, "sites.txt")
    with open(kept, "wb") as f:
        f.write(b"http://example.test/")
    removed = wine("C:\\Program Files\\Brimlow\\uninstall.exe", "/S")
    if removed.returncode != 0:
        fail("the uninstaller ended with %d" % removed.returncode)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        if not os.path.exists(os.path.join(folder, "brimlow.exe")) and not registered():
            break
        time.sleep(0.5)
    for name in INSTALLED_FILES:
        if os.path.exists(os.path.join(folder, name)):
            fail("still there after uninstalling: %s" % name)
    if os.path.exists(os.path.join(folder, "licences")):
        fail("the licence folder is still there")
    if os.path.exists(shortcut) or os.path.exists(os.path.dirname(shortcut)):
        fail("the Start-menu entry is still there")
    if registered():
        fail("still listed among the installed programs")
    with open(kept, "rb") as f:
        if f.read() != b"http://example.test/":
            fail("the user's file was changed")
    os.remove(kept)
    os.rmdir(folder)
    print("installer: silent install, program started from Program Files, silent uninstall")


if __name__ == "__main__":
    main()
