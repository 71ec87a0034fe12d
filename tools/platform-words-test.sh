#!/usr/bin/env bash
# The words the programs show are a Linux user's: no text names the other platform's machine,
# file manager, dock or settings program, and help texts name the keys of a Linux keyboard (Ctrl,
# Alt, Super; see the README's key table), not Command, Option or Control.
# Looks at what the user reads: the resources' texts (interface files, hover help, template
# descriptions, desktop entries, the uninstall script's messages) and the string literals of the
# programs' code (tests, fuzz seeds and comments aside).
#   platform-words-test.sh SOURCE-FOLDER
set -u
src=$1
cd "$src" || exit 1

words='\b(Mac|MAC|Macs|Macintosh|macOS|Finder|Dock|System Preferences)\b|⌘|⌥|⌃|\b(Command|Option|Control)[- ](click|key)'

# Resources: every text a view, help entry or template description shows.
resourceHits=$(grep -rnP --include='*.json' --include='*.xml' --include='*.desktop' --include='*.sh' \
  -- "$words" resources | grep -vP '^[^:]*:[0-9]+:\s*(#|<!--)' | grep -v 'DOCTYPE plist')

# Code: string literals only, outside tests, fuzz harnesses and comments.
codeHits=$(grep -rnP --include='*.cpp' --include='*.h' -- '"([^"\\]|\\.)*('"$words"')([^"\\]|\\.)*"' \
  control helper updater uninstaller device-model driver emulator platform tools \
  | grep -v -e '/tests/' -e '/fuzz/' | grep -vP '^[^:]*:[0-9]+:\s*//')

status=0
if [[ -n $resourceHits ]]; then
  echo "FAIL: resource texts that speak of another platform:"
  echo "$resourceHits"
  status=1
fi
if [[ -n $codeHits ]]; then
  echo "FAIL: program texts that speak of another platform:"
  echo "$codeHits"
  status=1
fi
[[ $status -eq 0 ]] && echo "ok: every text speaks of this computer and its keys"
exit $status
