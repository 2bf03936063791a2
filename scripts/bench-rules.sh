#!/usr/bin/env bash
# The rules pass benchmark in one command: builds it (build/main), starts a Dovecot of its own
# and prints, for each shape, the commands sent and the wall time beside their references.
exec "$(dirname "${BASH_SOURCE[0]}")/bench-imap.sh" rules_pass_bench bench/rules/rules_pass_bench "$@"
