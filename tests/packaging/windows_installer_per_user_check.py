#!/usr/bin/python3
"""The installer for the current user only, under Wine in a new prefix of its own.

A silent install with /CurrentUser puts the program into %LOCALAPPDATA%\\Programs\\Brimlow,
its Start-menu entries into the user's own menu and its entry among the installed programs
into HKCU alone; the program starts from there and Esc ends it with 0. While it runs, a
silent install of a higher version must stop with a non-zero exit code and change no file.
Then that install, given only /S, upgrades in place: the new files, the new version, still
one entry, and every file the user made (a list and the settings beside the program, the
account and the log in the profile) as it was. A silent uninstall keeps those files; after
a new install, an uninstall whose question about them is answered with yes removes them,
the folder and the lists in it too; installed with /D= into a folder of the user's, the
answer yes removes the settings there but keeps the list and the folder.

Usage: windows_installer_per_user_check.py --installer SETUP.exe --nsis-script brimlow.nsi
           --stage STAGE --makensis makensis --wine-run wine-run.sh --wine-prefix NEW_PREFIX
           --window-origin window_origin.exe --window-text window_text.exe
"""
import os
import shlex
import shutil
import subprocess
import tempfile

from wine_installer import (PRODUCT, PROGRAM_FILES, SHORTCUTS, UNINSTALL_KEY, fail, press,
                            run_in_new_prefix, run_while_open, wait_for, wait_for_texts,
                            wait_until_uninstalled, x_windows)

NEW_VERSION = "99.0.0"
MARK = b"\r\nupgraded\r\n"  # appended to the new version's files (after a PE file's image)


def build_new_version(args, scratch):
    """The same installer with a higher version and files that differ from the installed."""
    stage = os.path.join(scratch, "stage")
    shutil.copytree(args.stage, stage)
    for name in ("brimlow.exe", "README.txt"):
        with open(os.path.join(stage, name), "ab") as f:
            f.write(MARK)
    installer = os.path.join(scratch, "setup-new.exe")
    built = subprocess.run([args.makensis, "-V2", "-NOCD", "-INPUTCHARSET", "UTF8",
                            "-XSetCompressor /FINAL zlib", "-DBRIMLOW_VERSION=" + NEW_VERSION,
                            "-DBRIMLOW_STAGE=" + stage, "-DBRIMLOW_INSTALLER=" + installer,
                            args.nsis_script], capture_output=True, text=True, timeout=300)
    if built.returncode != 0:
        fail("makensis: %s%s" % (built.stdout, built.stderr))
    return installer


def made_by_user(wine, folder):
    """{path: content} of the files a user makes: a GBK list and the settings beside the
    program in `folder`, the account and the settings in the profile, the log."""
    return {
        os.path.join(folder, "sites.txt"): "http://example.test/,http://例子.test/\r\n"
                                           .encode("gbk"),
        os.path.join(folder, "brimlow.conf"): b"interval = 30\r\n",
        os.path.join(folder, "brimlow-mail.conf"): b"host = mail.example.test\r\n",
        os.path.join(wine.app_data, "Brimlow", "mail.conf"): b"host = smtp.example.test\r\n",
        os.path.join(wine.app_data, "Brimlow", "brimlow.conf"): b"interval = 60\r\n",
        os.path.join(wine.local_app_data, "Brimlow", "brimlow.log"): b"alert sent\r\n",
    }


def write_files(files):
    for path, content in files.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def check(args, wine):
    folder = os.path.join(wine.local_app_data, "Programs", "Brimlow")
    program = wine.windows_path(os.path.join(folder, "brimlow.exe"))
    user_files = made_by_user(wine, folder)

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    def installed_version():
        return (wine.registry("HKCU", UNINSTALL_KEY) or {}).get("DisplayVersion")

    def check_user_files(when):
        for path, content in user_files.items():
            if not os.path.isfile(path) or read(path) != content:
                fail("%s: %s is gone or changed" % (when, path))

    def uninstall(command_value, folder=folder, answer_yes=False, lists_go=True):
        command = shlex.split(wine.registry("HKCU", UNINSTALL_KEY)[command_value],
                              posix=False)
        command = [command[0].strip('"'), *command[1:]]
        if not answer_yes:
            done = wine.run(*command)
            if done.returncode != 0:
                fail("%s ended with %d" % (command_value, done.returncode))
        else:
            # The uninstaller's own window, then its question: "y" answers it.
            wine.start(*command)
            window, _ = wait_for_texts(wine, args.window_text, PRODUCT + " Uninstall",
                                       "Brimlow 网址监控")
            press(window, "Return")
            _, texts = wait_for_texts(wine, args.window_text, PRODUCT + " Uninstall",
                                      "Remove your settings and log as well?")
            if ("everything else in %s," % wine.windows_path(folder) in texts) != lists_go:
                fail("the question %s the folder's other files: %r"
                     % ("leaves out" if lists_go else "names", texts))
            question = [w for w in x_windows(PRODUCT + " Uninstall") if w != window]
            if not question:
                fail("the question is not a window of its own")
            press(question[0], "y")
        wait_until_uninstalled(wine, folder, wine.user_menu, "HKCU")
        if answer_yes:
            # Its last page's default button closes it, once the button is there.
            wait_for("the uninstaller's window to close",
                     lambda: window not in x_windows(PRODUCT + " Uninstall")
                     or press(window, "Return"))

    with tempfile.TemporaryDirectory() as scratch:
        new_installer = build_new_version(args, scratch)
        with open(os.path.join(args.stage, "brimlow.exe"), "rb") as f:
            first_program = f.read()

        installed = wine.run(args.installer, "/S", "/CurrentUser")
        if installed.returncode != 0:
            fail("the installer ended with %d" % installed.returncode)
        for name in PROGRAM_FILES:
            if not os.path.isfile(os.path.join(folder, name)):
                fail("not installed into %s: %s" % (folder, name))
        for name in SHORTCUTS:
            if not os.path.isfile(os.path.join(wine.user_menu, name)):
                fail("no entry %s in the user's own Start menu" % name)
        if os.path.exists(wine.common_menu) or os.path.exists(
                os.path.join(wine.drive_c, "Program Files", "Brimlow")):
            fail("a per-user install wrote into the machine's folders")
        if wine.uninstall_entries() != ["HKCU"]:
            fail("listed among the installed programs in %s, not in HKCU alone"
                 % wine.uninstall_entries())
        entry = wine.registry("HKCU", UNINSTALL_KEY)
        if entry.get("DisplayName") != PRODUCT or "/CurrentUser" not in entry.get(
                "UninstallString", ""):
            fail("the uninstall entry: %r" % entry)

        # While the program runs, an install stops before it replaces anything.
        def install_over_running():
            refused = wine.run(new_installer, "/S", "/CurrentUser")
            if refused.returncode == 0:
                fail("the installer ended with 0 while Brimlow ran")
            if read(os.path.join(folder, "brimlow.exe")) != first_program:
                fail("brimlow.exe was replaced while it ran")
            if read(os.path.join(folder, "README.txt")).endswith(MARK):
                fail("README.txt was replaced while Brimlow ran")
            if installed_version() == NEW_VERSION:
                fail("the entry took the new version while Brimlow ran")
        run_while_open(wine, args.window_origin, program, install_over_running)

        write_files(user_files)

        # The upgrade, with /S alone: the earlier install's place is found.
        upgraded = wine.run(new_installer, "/S")
        if upgraded.returncode != 0:
            fail("the upgrade ended with %d" % upgraded.returncode)
        for name in ("brimlow.exe", "README.txt"):
            if not read(os.path.join(folder, name)).endswith(MARK):
                fail("the upgrade did not replace %s in place" % name)
        if installed_version() != NEW_VERSION:
            fail("the entry says version %r after the upgrade" % installed_version())
        if wine.uninstall_entries() != ["HKCU"]:
            fail("after the upgrade the program is listed in %s" % wine.uninstall_entries())
        check_user_files("after the upgrade")
        run_while_open(wine, args.window_origin, program)

        uninstall("QuietUninstallString")
        check_user_files("after a silent uninstall")

        # Answering yes removes the settings, the account and the log; the lists too in
        # the program's own folder, but never what a folder of the user's (/D=) holds.
        users_folder = os.path.join(os.path.dirname(wine.app_data), "Watchlists")
        for where, lists_go in ((folder, True), (users_folder, False)):
            place = ["/D=" + wine.windows_path(where)] if where != folder else []
            reinstalled = wine.run(args.installer, "/S", "/CurrentUser", *place)
            if reinstalled.returncode != 0:
                fail("installing again into %s ended with %d" % (where, reinstalled.returncode))
            if where == folder:
                check_user_files("after installing again")
            made = made_by_user(wine, where)
            write_files(made)
            uninstall("UninstallString", where, answer_yes=True, lists_go=lists_go)
            kept = {os.path.join(where, "sites.txt")} if not lists_go else set()
            for path in made:
                if os.path.exists(path) != (path in kept):
                    fail("answered yes for %s: %s is %s" % (where, path, "gone" if path in kept
                                                              else "still there"))
            for path in (os.path.join(wine.app_data, "Brimlow"),
                         os.path.join(wine.local_app_data, "Brimlow")):
                if os.path.exists(path):
                    fail("answered yes, but the folder %s is still there" % path)
            if os.path.exists(where) != (not lists_go):
                fail("answered yes: the folder %s is %s" % (where, "gone" if not lists_go
                                                            else "still there"))


if __name__ == "__main__":
    run_in_new_prefix(("installer", "nsis-script", "stage", "makensis", "wine-run",
                       "wine-prefix", "window-origin", "window-text"), check,
                      "installer for the current user: install, refused while running, "
                      "upgrade in place, silent uninstall keeps the user's files, answering "
                      "yes removes them")
