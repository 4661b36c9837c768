#!/usr/bin/python3
"""The Windows installer for all users, under Wine in a new prefix of its own: /S alone (as
an administrator, which Wine's user is) installs into Program Files with the Start-menu
entries in the machine's menu and an entry among the installed programs in HKLM; the
mail set-up entry runs brimlow-mail-setup from that folder (a path with a space) in a
console that waits for a key at the end; the program starts from its installed place (its
window appears, Esc ends it with exit code 0); the uninstaller, also silent, removes the
files, the entry and the shortcuts, and leaves a file the user kept in the folder.

Usage: windows_installer_check.py --installer SETUP.exe --wine-run wine-run.sh
           --wine-prefix NEW_PREFIX --window-origin window_origin.exe
"""
import os

from wine_installer import (PRODUCT, PROGRAM_FILES, SHORTCUTS, UNINSTALL_KEY, fail,
                            run_in_new_prefix, run_while_open, shortcut,
                            wait_until_uninstalled)


def check(args, wine):
    folder = os.path.join(wine.drive_c, "Program Files", "Brimlow")

    installed = wine.run(args.installer, "/S")
    if installed.returncode != 0:
        fail("the installer ended with %d" % installed.returncode)
    for name in PROGRAM_FILES:
        if not os.path.isfile(os.path.join(folder, name)):
            fail("not installed: %s" % name)
    if not os.listdir(os.path.join(folder, "licences")):
        fail("no licence texts installed")
    for name in SHORTCUTS:
        if not os.path.isfile(os.path.join(wine.common_menu, name)):
            fail("no Start-menu entry %s in %s" % (name, wine.common_menu))
    if wine.uninstall_entries() != ["HKLM"]:
        fail("listed among the installed programs in %s, not in HKLM alone"
             % wine.uninstall_entries())
    entry = wine.registry("HKLM", UNINSTALL_KEY)
    quiet = entry.get("QuietUninstallString", "")
    if entry.get("DisplayName") != PRODUCT or "uninstall.exe" not in quiet \
            or "/AllUsers" not in quiet or "/S" not in quiet:
        fail("the uninstall entry: %r" % entry)

    # The mail set-up entry, run as the shell runs it: the tool asks its first question
    # (standard input is empty, so it ends), then the console waits for a key.
    target, arguments = shortcut(os.path.join(wine.common_menu, "设置提醒邮箱.lnk"))
    batch = os.path.join(wine.drive_c, "mail-setup-entry.cmd")
    with open(batch, "w", newline="\r\n") as f:
        f.write('@"%s" %s\n' % (target, arguments))
    console = wine.run("cmd.exe", "/c", wine.windows_path(batch), timeout=120)
    shown = console.stdout.decode("utf-8", "replace")
    if "SMTP server" not in shown or "Press any key" not in shown:
        fail("the mail set-up entry (%s %s) showed %r" % (target, arguments, shown))

    run_while_open(wine, args.window_origin, "C:\\Program Files\\Brimlow\\brimlow.exe")

    # A file of the user's in the folder stays; what was installed goes.
    kept = os.path.join(folder, "sites.txt")
    with open(kept, "wb") as f:
        f.write(b"http://example.test/")
    removed = wine.run("C:\\Program Files\\Brimlow\\uninstall.exe", "/S")
    if removed.returncode != 0:
        fail("the uninstaller ended with %d" % removed.returncode)
    wait_until_uninstalled(wine, folder, wine.common_menu, "HKLM")
    with open(kept, "rb") as f:
        if f.read() != b"http://example.test/":
            fail("the user's file was changed")


if __name__ == "__main__":
    run_in_new_prefix(("installer", "wine-run", "wine-prefix", "window-origin"), check,
                      "installer: silent install for all users, the mail set-up entry, the "
                      "program started from Program Files, silent uninstall")
