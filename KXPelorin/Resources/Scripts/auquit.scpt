#!/bin/sh
# Called as: auquit.scpt <script helper> <handler> <text arguments...>, with any list arguments on stdin.
# The handlers of this script run in the helper; nothing here is evaluated from the arguments.
if [ $# -lt 2 ]; then
    echo "usage: auquit.scpt <script helper> <handler> <arguments...>" >&2
    exit 64
fi
helper=$1
shift
case $1 in
    runScript) ;;
    *) echo "auquit.scpt: no handler named '$1'" >&2; exit 64 ;;
esac
exec "$helper" "$@"
