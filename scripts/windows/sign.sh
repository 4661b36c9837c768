#!/usr/bin/env bash
# Signs one Windows program or installer in place with osslsigncode (Authenticode, SHA-256).
# The build calls it for each shipped .exe, and NSIS calls it for the uninstaller and the
# installer (!uninstfinalize, !finalize), so it takes its settings from the environment that
# scripts/windows/build.sh --sign sets:
#
#   BRIMLOW_SIGN_PFX            the certificate and its key (PKCS#12)
#   BRIMLOW_SIGN_PASSWORD_FILE  a file whose first line is the key's password; the
#                               password itself is never on a command line
#   BRIMLOW_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp server, so the signature
#                               stays valid after the certificate expires
#
# Usage: sign.sh FILE.exe
set -euo pipefail

if (($# != 1)); then
  echo "usage: scripts/windows/sign.sh FILE.exe" >&2
  exit 2
fi
file=$1
if [[ -z ${BRIMLOW_SIGN_PFX:-} || -z ${BRIMLOW_SIGN_PASSWORD_FILE:-} ]]; then
  echo "sign.sh: no certificate given; sign through scripts/windows/build.sh --sign" >&2
  exit 2
fi

options=(-pkcs12 "$BRIMLOW_SIGN_PFX" -readpass "$BRIMLOW_SIGN_PASSWORD_FILE" -h sha256
         -n "Brimlow 网址监控")
if [[ -n ${BRIMLOW_SIGN_TIMESTAMP_URL:-} ]]; then
  options+=(-ts "$BRIMLOW_SIGN_TIMESTAMP_URL")
fi

# Written beside the file and moved over it, so a failed signature leaves no half file.
signed=$file.signing
rm -f "$signed"
if ! output=$(osslsigncode sign "${options[@]}" -in "$file" -out "$signed" 2>&1); then
  rm -f "$signed"
  printf 'sign.sh: signing %s failed:\n%s\n' "$file" "$output" >&2
  exit 1
fi
mv -f "$signed" "$file"
