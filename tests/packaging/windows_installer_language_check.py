#!/usr/bin/python3
"""The installer speaks the system's interface language, under Wine in a new prefix of its
own. With Chinese as Windows' language (a zh_CN.UTF-8 locale for Wine, built here with
localedef into the test's folder) the first page shows the installer's Chinese text and
Chinese buttons; a silent install records Chinese (2052) as its language, and the
uninstaller then speaks Chinese even when the system's language is English by then. With
English, the page and the buttons are English and the record says 1033. A picture of each
first page is kept (installer-zh.png, installer-en.png).

Usage: windows_installer_language_check.py --installer SETUP.exe --wine-run wine-run.sh
           --wine-prefix NEW_PREFIX --window-text window_text.exe --pictures FOLDER
"""
import os
import subprocess

from wine_installer import PRODUCT, SETTINGS_KEY, fail, run_in_new_prefix, wait_for_texts

PAGES = [  # name, locale, what the page shows, a button, the other language's, the record
    ("zh", "zh_CN.UTF-8", "Brimlow 可以只装给您自己用", "取消", "Cancel", "2052"),
    ("en", "C.UTF-8", "Just for you needs no administrator rights", "Cancel", "取消", "1033"),
]


def check(args, wine):
    locales = os.path.abspath(args.wine_prefix) + "-locales"
    if not os.path.isdir(os.path.join(locales, "zh_CN.UTF-8")):
        os.makedirs(locales, exist_ok=True)
        subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8",
                        os.path.join(locales, "zh_CN.UTF-8")], check=True, timeout=120)

    for name, locale, page_text, button, other_button, record in PAGES:
        env = wine.with_locale(locale, locales)
        first_page = wine.start(args.installer, env=env)
        _, texts = wait_for_texts(wine, args.window_text, PRODUCT, page_text)
        if button not in texts or other_button in texts:
            fail("%s: the page's buttons are not in its language: %r" % (locale, texts))
        picture = os.path.join(args.pictures, "installer-%s.png" % name)
        subprocess.run(["import", "-window", "root", picture], check=False)
        first_page.kill()
        wine.kill()

        installed = wine.run(args.installer, "/S", env=env)
        if installed.returncode != 0:
            fail("%s: the silent install ended with %d" % (locale, installed.returncode))
        language = (wine.registry("HKLM", SETTINGS_KEY) or {}).get("Language")
        if language != record:
            fail("%s: the install recorded the language %r, not %s" % (locale, language, record))

        if name == "zh":
            # The uninstaller keeps the installer's language.
            wine.start("C:\\Program Files\\Brimlow\\uninstall.exe",
                       env=wine.with_locale("C.UTF-8", locales))
            _, texts = wait_for_texts(wine, args.window_text, PRODUCT, "取消")
            if "Cancel" in texts:
                fail("the uninstaller of a Chinese install speaks English: %r" % texts)
            wine.kill()


if __name__ == "__main__":
    run_in_new_prefix(("installer", "wine-run", "wine-prefix", "window-text", "pictures"),
                      check, "installer: Chinese and English pages by the system's language, "
                      "the language recorded, the uninstaller in the installer's language")
