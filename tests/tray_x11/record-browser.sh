#!/bin/sh
# The desktop's browser for the tray cases ($BROWSER, set by ctest): records the address it was
# given where the settings link's case looks for it.
printf '%s' "$1" > "$OVISTRA_TEST_OUTPUT/browser-opened.txt"
