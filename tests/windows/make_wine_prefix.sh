#!/bin/sh
# Makes the wine prefix the Windows tests run in, once: a Windows of its
# own in the build tree, with names that begin with "." shown as the plain
# files they are on Windows (wine marks them hidden by default, as a Unix
# shell would). The prefix server is left running for the tests.
#   make_wine_prefix.sh PREFIX
set -eu
export WINEPREFIX="$1" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
"$wine" wineboot --init >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
