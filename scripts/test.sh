#!/usr/bin/env bash
# Builds and runs every test:
#   1. the quick checks (scripts/lint.sh: formatting, ESLint, Prettier, layers, co_await);
#   2. build/san, AddressSanitizer and UndefinedBehaviorSanitizer: the unit and integration tests
#      against real peers on loopback, then the end-to-end tests of the real program;
#   3. build/tsan, ThreadSanitizer: the unit and integration tests again, for data races;
#   4. clang-tidy over build/san's compile database (scripts/clang-tidy.sh);
#   5. the parsers and readers under libFuzzer (clang), briefly.
# MERVOK_TEST_JOBS sets how many tests run at once (default: one per core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${MERVOK_TEST_JOBS:-$(nproc)}"
start=$SECONDS
step() { echo "=== test.sh: $1 (at $((SECONDS - start)) s)"; }

"$root/scripts/setup.sh"

step "quick checks"
"$root/scripts/lint.sh"

common=(-G Ninja -DMERVOK_TESTING=ON -DMERVOK_WERROR=ON)
# Line tables are all a sanitizer's report needs, at a third of full debug information's disk.
lines_only=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

step "ASan+UBSan build"
cmake -S "$root" -B "$root/build/san" "${common[@]}" "${lines_only[@]}" -DCMAKE_BUILD_TYPE=Debug -DMERVOK_SANITIZE=ON
cmake --build "$root/build/san"
python3 "$root/scripts/check-test-timeouts.py" "$root/build/san"

step "unit and integration tests under ASan+UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build/san" -LE e2e -j "$jobs" --output-on-failure

# GTK, GLib and WebKit keep what they allocate until exit: leaks are checked by the tests above.
step "end-to-end tests under ASan+UBSan"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build/san" -L e2e -j "$jobs" --output-on-failure

# The program itself is left out: GTK and WebKit were not built with ThreadSanitizer, and the
# tests above already drive it. Optimised, because ThreadSanitizer slows every memory access.
step "ThreadSanitizer build"
cmake -S "$root" -B "$root/build/tsan" "${common[@]}" "${lines_only[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMERVOK_TSAN=ON -DMERVOK_PROGRAM=OFF -DMERVOK_TEST_TIMEOUT_FACTOR=3
cmake --build "$root/build/tsan"

step "unit and integration tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1:suppressions=$root/tests/tsan.supp" \
  ctest --test-dir "$root/build/tsan" -j "$jobs" --output-on-failure

step "clang-tidy"
"$root/scripts/clang-tidy.sh" "$root/build/san"

# The IMAP response parser under libFuzzer (clang), briefly, from the committed seeds; new
# inputs stay in the build folder.
step "fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$root/build/fuzz" "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMERVOK_FUZZ=ON -DMERVOK_PROGRAM=OFF
cmake --build "$root/build/fuzz" --target imap_parser_fuzz imap_retention_fuzz imap_session_fuzz html_clean_fuzz \
  mime_walk_fuzz dav_fuzz
mkdir -p "$root/build/fuzz/corpus/imap_parser"
cp "$root/tests/fuzz/corpus/parser/"* "$root/build/fuzz/corpus/imap_parser/"
"$root/build/fuzz/tests/fuzz/imap_parser_fuzz" -max_total_time=20 -artifact_prefix="$root/build/fuzz/" \
  "$root/build/fuzz/corpus/imap_parser"
# One command's untagged answer through the parser and its retention budget, the same way.
mkdir -p "$root/build/fuzz/corpus/imap_retention"
cp "$root/tests/fuzz/corpus/retention/"* "$root/build/fuzz/corpus/imap_retention/"
"$root/build/fuzz/tests/fuzz/imap_retention_fuzz" -max_total_time=10 -artifact_prefix="$root/build/fuzz/" \
  "$root/build/fuzz/corpus/imap_retention"
# A server's whole answer through ImapSession over loopback, the same way.
mkdir -p "$root/build/fuzz/corpus/imap_session"
cp "$root/tests/fuzz/corpus/session/"* "$root/build/fuzz/corpus/imap_session/"
"$root/build/fuzz/tests/fuzz/imap_session_fuzz" -max_total_time=10 -artifact_prefix="$root/build/fuzz/" \
  "$root/build/fuzz/corpus/imap_session"
# The HTML cleaner (output stable when cleaned again), the MIME walk, and the DAV XML reader
# with the content lines, the same way.
for target in html:html_clean mime:mime_walk dav:dav; do
  seeds="${target%%:*}"
  name="${target##*:}"
  mkdir -p "$root/build/fuzz/corpus/$name"
  cp "$root/tests/fuzz/corpus/$seeds/"* "$root/build/fuzz/corpus/$name/"
  "$root/build/fuzz/tests/fuzz/${name}_fuzz" -max_total_time=20 -artifact_prefix="$root/build/fuzz/" \
    "$root/build/fuzz/corpus/$name"
done

# The mail cache file reader, the SMTP reply reader and the plain header readers beside
# GMime's decoders, the same way.
cmake --build "$root/build/fuzz" --target cache_reader_fuzz smtp_reply_fuzz plain_headers_fuzz
mkdir -p "$root/build/fuzz/corpus/cache_file"
cp "$root/tests/fuzz/corpus/cache_file/"* "$root/build/fuzz/corpus/cache_file/"
"$root/build/fuzz/tests/fuzz/cache_reader_fuzz" -max_total_time=10 -artifact_prefix="$root/build/fuzz/" \
  "$root/build/fuzz/corpus/cache_file"
mkdir -p "$root/build/fuzz/corpus/smtp_reply"
cp "$root/tests/fuzz/corpus/smtp_reply/"* "$root/build/fuzz/corpus/smtp_reply/"
"$root/build/fuzz/tests/fuzz/smtp_reply_fuzz" -max_total_time=10 -artifact_prefix="$root/build/fuzz/" \
  "$root/build/fuzz/corpus/smtp_reply"
mkdir -p "$root/build/fuzz/corpus/plain_headers"
cp "$root/tests/fuzz/corpus/plain_headers/"* "$root/build/fuzz/corpus/plain_headers/"
"$root/build/fuzz/tests/fuzz/plain_headers_fuzz" -max_total_time=10 -artifact_prefix="$root/build/fuzz/" \
  "$root/build/fuzz/corpus/plain_headers"

step "all passed"
