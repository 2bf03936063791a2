#!/usr/bin/env bash
# The manual rules job benchmark in one command: builds it (build/main), starts a Dovecot of its
# own and prints the scan's and the apply's commands and wall times beside their references.
exec "$(dirname "${BASH_SOURCE[0]}")/bench-imap.sh" rule_job_bench bench/rules/rule_job_bench "$@"
