#!/bin/sh
# Called as: RemoveFiles.scpt <script helper> <handler> <text arguments...>, with any list arguments on stdin.
# The handlers of this script run in the helper; nothing here is evaluated from the arguments.
if [ $# -lt 2 ]; then
    echo "usage: RemoveFiles.scpt <script helper> <handler> <arguments...>" >&2
    exit 64
fi
helper=$1
shift
case $1 in
    remove_files|remove_files_via_finder|remove_files_via_system_events|empty_trash) ;;
    *) echo "RemoveFiles.scpt: no handler named '$1'" >&2; exit 64 ;;
esac
exec "$helper" "$@"
