#!/usr/bin/env bash
# Passes a test run's output through and fails when CTest's summary lists tests that did not run
# (a skipped test: its program ended with the skip code, tests/TestMain.cpp). CI has every part
# the tests look for (the web engine, the movie framework, Xvfb, the reference tools, the
# locales), so there a skip is a lost test.
#   make test 2>&1 | scripts/no-skips.sh
set -euo pipefail
awk '{ print; fflush() }
     /^The following tests did not run:/ { lost = 1 }
     END {
       if (lost) {
         print "no-skips: the tests listed above did not run; in CI every test must run" > "/dev/stderr"
         exit 1
       }
     }'
