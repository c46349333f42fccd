#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev qt6-base-dev qt6-serialport-dev libsystemd-dev
          libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth imagemagick openbox x11-utils chromium
          dpkg-dev file systemd pkg-config scdoc man-db lintian strace procps prometheus)
exec "$(dirname "$0")/install-missing.sh" "${packages[@]}"
