#!/usr/bin/env bash
# Installs the Debian packages that building and testing the package need.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y $(grep -v -E '^\s*(#|$)' "$here/.ci/packages.txt")
