#!/usr/bin/env bash
# Installs the Debian packages that building and testing the package need. Run it as it
# stands, as root or as a user.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# As root it installs directly (a fresh Debian, a container: no sudo there); otherwise it
# asks sudo for the installing commands alone.
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: installing packages needs root; run it as root (sudo is not installed)" >&2
    exit 1
  fi
  sudo="sudo"
fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y $(grep -v -E '^\s*(#|$)' "$here/.ci/packages.txt")
