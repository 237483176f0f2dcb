#!/usr/bin/env bash
# Fails when a C++ file of the tree is not laid out as .clang-format says (CI runs it);
# `make format` lays them out. Only files git knows are looked at.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/zorv-format.$$; then
  head -n 40 /tmp/zorv-format.$$ >&2
  echo "format: $(grep -c 'error:' /tmp/zorv-format.$$) places differ from .clang-format; run make format" >&2
  rm -f /tmp/zorv-format.$$
  exit 1
fi
rm -f /tmp/zorv-format.$$
echo "format: ${#files[@]} files laid out as .clang-format says"
