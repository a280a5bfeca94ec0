#!/usr/bin/env bash
# Runs a command with the network cut: in a network namespace of its own that has only the
# loopback interface, so a test that tries to reach beyond the machine fails instead of passing
# quietly on a machine that happens to be online. Where namespaces are not allowed (a container
# without the right), it says so on one line and runs the command as it is.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then ns=(unshare --net); else ns=(unshare --net --map-root-user); fi
if "${ns[@]}" true 2>/dev/null; then
  exec "${ns[@]}" bash -c 'ip link set lo up && exec "$@"' offline "$@"
fi
echo "offline.sh: no network namespace here; running with the network as it is" >&2
exec "$@"
