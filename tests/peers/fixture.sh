#!/bin/sh
# The peers fixture of the tests: "up RUN KEY" stops what an earlier, interrupted run left in RUN
# and starts the peers there; "down RUN" stops them.
set -eu
peers="$(cd "$(dirname "$0")/../../tools/peers" && pwd)"
case "${1:-}" in
  up) "$peers/stop" "$2" >/dev/null 2>&1 || true; exec "$peers/start" --key "$3" "$2" ;;
  down) exec "$peers/stop" "$2" ;;
  *) echo "usage: fixture.sh up RUN KEY | down RUN" >&2; exit 2 ;;
esac
