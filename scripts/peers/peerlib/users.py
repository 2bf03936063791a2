"""The test users shared by every peer: a numbered pool plus a few named ones.

All users exist before any peer starts (Dovecot may miss a passwd-file change made within
the same second). Passwords are made fresh for each run and never contain ":", the field
separator of both Dovecot's passwd-file and the htpasswd file.
"""

import secrets

# Enough for every integration test of a suite to claim a user of its own (see
# tests/support/peers), so tests running in parallel never share a mailbox.
POOL_SIZE = 400

# Named users for tests that need several parties (sharing, access rights).
NAMED = ["alice", "bob", "carol"]

# A password that needs quoting and escaping everywhere: surrounding spaces, a double
# quote, a backslash and a non-ASCII letter.
AWKWARD_USER = "odd"
AWKWARD_PASSWORD = ' p"a\\ss wörd '


def make_users():
    users = [{"name": f"user{i}", "password": "pw-" + secrets.token_hex(8)}
             for i in range(1, POOL_SIZE + 1)]
    users += [{"name": n, "password": "pw-" + secrets.token_hex(8)} for n in NAMED]
    users.append({"name": AWKWARD_USER, "password": AWKWARD_PASSWORD})
    return users
