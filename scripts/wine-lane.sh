#!/usr/bin/env bash
# Runs a command of the Windows tests in the Wine lane that ctest gave it.
#   wine-lane.sh COMMAND [ARGUMENT...]
# scripts/test-windows.sh starts the lanes (each an X screen, a copy of the
# Wine prefix and a running Wine session) under ZT_WINE_LANES and hands ctest
# one "lane" resource for each; a test that asks for slots of a lane finds its
# id in CTEST_RESOURCE_GROUP_0_LANE ("id:2,slots:4") and runs with that
# lane's DISPLAY, XAUTHORITY and WINEPREFIX. Anything else runs as it is.
set -euo pipefail
if [ -n "${ZT_WINE_LANES:-}" ] && [ -n "${CTEST_RESOURCE_GROUP_0_LANE:-}" ]; then
  id=${CTEST_RESOURCE_GROUP_0_LANE#id:}
  id=${id%%,*}
  # shellcheck source=/dev/null
  . "$ZT_WINE_LANES/$id/env"
fi
exec "$@"
