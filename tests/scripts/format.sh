#!/bin/sh
# Every C++ file of the tree is as clang-format writes it (.clang-format),
# include groups in their order among it.
#   sh tests/scripts/format.sh [build folder]
set -eu
cd "$(dirname "$0")/../.."
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run -Werror
