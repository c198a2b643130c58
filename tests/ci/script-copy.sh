# Sourced by the script tests: copy_scripts SOURCE_DIR TREE puts .ci/run and scripts/test.sh into
# TREE with every other step they start replaced by one that succeeds (the package step names a
# package that is there).
copy_scripts() {
  local source_dir=$1 tree=$2 step
  mkdir -p "$tree/.ci" "$tree/scripts"
  cp "$source_dir/.ci/run" "$tree/.ci/run"
  cp "$source_dir/scripts/test.sh" "$tree/scripts/test.sh"
  for step in bootstrap package check-package screenshots bench fuzz; do
    printf '#!/usr/bin/env bash\n' >"$tree/scripts/$step.sh"
  done
  echo 'echo "$(dirname "$0")/kxpelorin_1.0.0_amd64.deb"' >>"$tree/scripts/package.sh"
  touch "$tree/scripts/kxpelorin_1.0.0_amd64.deb"
}
