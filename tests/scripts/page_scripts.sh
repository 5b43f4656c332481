#!/bin/sh
# The page scripts under Node's test runner, in jsdom documents. jsdom is
# installed into tests/js/node_modules on the first run.
#   sh tests/scripts/page_scripts.sh [build folder]
set -eu
cd "$(dirname "$0")/../js"
if [ ! -d node_modules/jsdom ]; then
    npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test
