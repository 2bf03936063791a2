#!/usr/bin/env bash
# The mail cache benchmark in one command: builds it (build/main), starts a Dovecot of its own,
# fills a folder with 100,000 messages and prints each figure beside its reference.
exec "$(dirname "${BASH_SOURCE[0]}")/bench-imap.sh" mail_cache_bench bench/mail/mail_cache_bench "$@"
