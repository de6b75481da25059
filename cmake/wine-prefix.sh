#!/bin/sh
# Makes the Wine prefix $WINEPREFIX ready for test programs: `wine-prefix.sh <wineboot> <wine>`.
wineboot="$1"
wine="$2"
"$wineboot" -i >/dev/null 2>&1 || exit
# Nothing here has a display: Wine's null graphics driver. Without it the first program that
# asks for the desktop window (ShellExecuteEx does) waits while Wine's desktop process looks
# for a display, 10 s on an idle machine and over a minute on a busy one.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
