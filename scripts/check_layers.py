#!/usr/bin/env python3
"""Checks the include arrows of the source tree; exits 1 and names each offending line.

The layers, lowest first: base; platform and runtime on base; http on platform (its TLS
trust) and base; mail on platform and base; notify on mail, http, platform and base; monitor
on notify, mail, http, platform and base; shell on everything below; app on
everything. An #include may point down or sideways into the same folder, never up, never into a
sibling's internals. Toolkit and operating-system headers stay in the files that own them.

No file below the window (base, platform, http, mail, notify, monitor, tools) names the
window's event pump.

Usage: check_layers.py [source root]   (default: the folder above this script)
"""

import re
import sys
from pathlib import Path

# Which folders each folder's files may include from (its own folder always).
PRODUCT = {"base", "platform", "runtime", "http", "mail", "notify", "monitor", "shell", "app"}
ENGINE = {"base", "platform", "runtime", "http", "mail", "notify", "monitor"}
MAY_USE = {
    "base": set(),
    "platform": {"base"},
    "runtime": {"base"},
    "http": {"base", "platform"},  # platform's TLS trust, for HTTPS
    "mail": {"base", "platform"},
    "notify": {"base", "platform", "http", "mail"},
    # the engine knows no window: the window changes its model and hears its posted events
    "monitor": {"base", "platform", "http", "mail", "notify"},
    "shell": {"base", "platform", "runtime", "http", "mail", "notify", "monitor"},
    "app": PRODUCT,
    # the mail tools use notify (the robots' test), mail and below, never the window
    "tools": {"base", "platform", "http", "mail", "notify"},
    # the list target drives shell's list logic (no toolkit) through the tests' fake window
    "fuzz": ENGINE | {"shell", "tests"},
    "packaging": PRODUCT,
    "bench": PRODUCT | {"tests", "bench"},
    "tests": PRODUCT | {"tools"},
}

# Headers only their own folder (and that folder's tests, and the fuzz targets) include.
INTERNAL = {
    "base/codepage_tables.h",
    "base/icu_converter.h",
    "http/body_charset.h",
    "http/certificate_capture.h",
    "http/curl_exchange.h",
    "http/curl_redirect.h",
    "http/failure_texts.h",
    "http/request_headers.h",
    "http/response_headers.h",
    "http/url_parts.h",
    "mail/mail_account_config.h",
    "platform/command_output.h",
    "platform/list_save_steps.h",
    "platform/local_time_parts.h",
    "platform/log_file_calls.h",
    "platform/name_lookup_turns.h",
    "platform/private_folders.h",
    "platform/socket_steps.h",
    "platform/win32_files.h",
    "mail/smtp_message.h",
    "mail/tls_stream.h",
    "shell/wx_interval_arrows.h",
    "shell/wx_style.h",
}

# Library headers and the only places that may include them.
WINDOW_FILES = r"(shell/wx_[^/]*|app/.*|packaging/.*|tests/shell/gui_[^/]*|bench/bench_shell\.cpp)"
SYSTEM_RULES = [
    (r"(wx|gtk|gdk|glib)/", WINDOW_FILES, "the toolkit belongs to the window files"),
    (r"unicode/", r"base/(icu_codepage\.cpp|icu_converter\.h)", "ICU belongs to the code page"),
    (r"curl/", r"http/.*|bench/.*|tests/.*", "libcurl belongs to http"),
    (r"pcre2", r"http/pattern_matcher\.cpp", "PCRE2 belongs to the pattern matcher"),
]
# Operating-system headers: only the platform files among the product's own code.
OS_HEADER = re.compile(
    r"(unistd\.h|fcntl\.h|poll\.h|netdb\.h|malloc\.h|pwd\.h|grp\.h|signal\.h|dirent\.h|"
    r"dlfcn\.h|pthread\.h|sys/.*|arpa/.*|netinet/.*|"
    r"windows\.h|winsock2\.h|ws2tcpip\.h|mstcpip\.h|io\.h|direct\.h|shlobj\.h|wincrypt\.h)$",
    re.IGNORECASE)
# Outside platform/, only the code page's Windows tables call the system (its conversions).
OS_ALLOWED_ELSEWHERE = {"base/win32_codepage.cpp"}
OS_CHECKED = PRODUCT | {"tools", "packaging"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_FOLDERS = sorted(MAY_USE)

# Only the window's own layers run its events; everything below waits on its sockets and
# ends on a stop request, so no handler can run inside a wait.
WINDOW_PUMP = re.compile(r"\b(PumpEvents|pump_pending_events)\b")
NO_WINDOW_PUMP = {"base", "platform", "http", "mail", "notify", "monitor", "tools"}


def folder_of(path):
    return path.split("/", 1)[0]


def test_subject(path):
    """The folder a test file tests: tests/http/x.cpp -> http."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else None


def check_quoted(path, target):
    here = folder_of(path)
    there = folder_of(target)
    if there == here and here != "tests":
        return None
    if here == "tests":
        subject = test_subject(path)
        if there == "tests":
            return None
        if target in INTERNAL and there != subject:
            return f"{target} is internal to {there}/"
        return None if there in MAY_USE["tests"] else f"tests may not include {there}/"
    if there not in MAY_USE.get(here, set()):
        return f"{here}/ may not include {there}/ (the arrow points up or sideways)"
    if target in INTERNAL and here != "fuzz":
        return f"{target} is internal to {there}/"
    return None


def check_system(path, target):
    for header, allowed, why in SYSTEM_RULES:
        if re.match(header, target) and not re.fullmatch(allowed, path):
            return f"<{target}>: {why}"
    if (folder_of(path) in OS_CHECKED and folder_of(path) != "platform"
            and path not in OS_ALLOWED_ELSEWHERE and OS_HEADER.match(target)):
        return f"<{target}>: operating-system calls belong to platform/"
    return None


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    faults = []
    checked = 0
    for folder in SOURCE_FOLDERS:
        for file in sorted((root / folder).rglob("*")):
            if file.suffix not in {".cpp", ".h", ".in"} or not file.is_file():
                continue
            path = file.relative_to(root).as_posix()
            checked += 1
            for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
                if folder in NO_WINDOW_PUMP and WINDOW_PUMP.search(line):
                    faults.append(f"{path}:{number}: {folder}/ never runs the window's events")
                match = INCLUDE.match(line)
                if not match:
                    continue
                quoted, target = match.group(1) == '"', match.group(2)
                if quoted and "/" not in target:
                    target = f"{path.rsplit('/', 1)[0]}/{target}"
                fault = check_quoted(path, target) if quoted else check_system(path, target)
                if fault:
                    faults.append(f"{path}:{number}: {fault}")
    for fault in faults:
        print(fault)
    print(f"{checked} files checked, {len(faults)} bad includes")
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
