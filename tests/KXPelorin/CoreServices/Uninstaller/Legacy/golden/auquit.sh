#! /bin/sh
osascript -e 'tell application "Q'\''uote \"dq\" $x `id`
nl" to quit'
osascript -e 'tell application "Plain" to quit'
