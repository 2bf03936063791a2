"""Folders of a run, and the few that must live elsewhere.

Two things can force a peer's folder out of the run folder, into a fresh one under /tmp:
  - Unix socket paths are limited to 108 bytes: Dovecot's longest socket name under its
    base_dir is about 30 bytes, the keyring's control socket about 20.
  - Dovecot's mail processes (the mail user) and login processes (dovenull) must be able to
    reach their folders: every folder above them needs o+x, which a checkout under a private
    home folder (/root is 0700) lacks.
Such folders are listed in <run-dir>/outside.json. Socket folders go at stop; the mail store
stays for the tests to inspect and goes with the next start in the same run folder.
"""

import json
import os
import shutil
import tempfile

_SOCKET_DIR_MAX = 70

_LISTING = "outside.json"


def others_can_reach(path):
    """True when every folder above path is searchable by other users."""
    path = os.path.abspath(path)
    while True:
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent
        if not os.stat(path).st_mode & 0o001:
            return False


class Outside:
    """The folders of one run that live outside the run folder."""

    def __init__(self, run_dir):
        self.run_dir = run_dir
        self.entries = []  # {"path": ..., "keep": bool}
        self.reachable = others_can_reach(run_dir)

    def _make(self, name, keep):
        made = tempfile.mkdtemp(prefix=f"mervok-{name}-")
        os.chmod(made, 0o755)
        self.entries.append({"path": made, "keep": keep})
        self.save()
        return made

    def socket_dir(self, name, for_others=False):
        """A folder for a peer's sockets."""
        wanted = os.path.join(self.run_dir, name)
        if len(wanted) <= _SOCKET_DIR_MAX and (self.reachable or not for_others):
            os.makedirs(wanted, exist_ok=True)
            return wanted
        return self._make(name, keep=False)

    def data_dir(self, name):
        """A folder other users must reach; a link in the run folder points to it when it
        has to live outside."""
        wanted = os.path.join(self.run_dir, name)
        if self.reachable:
            os.makedirs(wanted, exist_ok=True)
            return wanted
        made = self._make(name, keep=True)
        os.symlink(made, wanted)
        return made

    def save(self):
        with open(os.path.join(self.run_dir, _LISTING), "w", encoding="utf-8") as f:
            json.dump(self.entries, f, indent=2)


def remove_outside(run_dir, including_kept):
    """Removes the run's folders outside it: the socket folders, and the kept ones too when
    including_kept (a new start in the same run folder)."""
    listing = os.path.join(run_dir, _LISTING)
    if not os.path.exists(listing):
        return
    with open(listing, encoding="utf-8") as f:
        entries = json.load(f)
    left = []
    for e in entries:
        if including_kept or not e["keep"]:
            shutil.rmtree(e["path"], ignore_errors=True)
        else:
            left.append(e)
    with open(listing, "w", encoding="utf-8") as f:
        json.dump(left, f, indent=2)
