#!/bin/sh
# Runs a command as an ordinary user meets file permissions: root (a build
# container's usual user) writes into any folder, whatever its mode, unless
# the capabilities that override permission checks are dropped first.
if [ "$(id -u)" = 0 ]; then
  exec setpriv --bounding-set=-dac_override,-dac_read_search -- "$@"
fi
exec "$@"
