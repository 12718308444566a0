#!/usr/bin/env bash
# The companion starts without Qt and without libcurl: the keychain module and libcurl are
# loaded when first needed, so a listing does not pay for loading them.
#   tests/scripts/cli-loads-neither-qt-nor-curl.sh PATH-TO-letterwell-cli
set -euo pipefail
libraries=$(ldd "$1")
if grep -E -i 'libQt|libcurl' <<<"$libraries"; then
  echo "FAILED: $1 loads the libraries above at start"
  exit 1
fi
echo "$1 loads $(wc -l <<<"$libraries") libraries at start, neither Qt nor libcurl"
