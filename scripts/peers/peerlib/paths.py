"""Folders of a run."""

import os
import tempfile

# Unix socket paths are limited to 108 bytes; Dovecot's longest socket name under its
# base_dir is about 30 bytes, the keyring's control socket about 20.
_SOCKET_DIR_MAX = 70


def socket_dir(run_dir, name, short_dirs):
    """A folder for a peer's sockets: inside the run folder when its path is short enough,
    else a fresh folder under /tmp, remembered in short_dirs so that stop can remove it."""
    wanted = os.path.join(run_dir, name)
    if len(wanted) <= _SOCKET_DIR_MAX:
        os.makedirs(wanted, exist_ok=True)
        return wanted
    made = tempfile.mkdtemp(prefix=f"mervok-{name}-")
    short_dirs.append(made)
    return made


def check_traversable(path):
    """Every folder above the run folder must be searchable by other users: Dovecot's mail
    processes run as the mail user and Radicale's files are read below it."""
    path = os.path.abspath(path)
    while True:
        parent = os.path.dirname(path)
        if parent == path:
            return
        path = parent
        if not os.stat(path).st_mode & 0o001:
            raise RuntimeError(
                f"{path} is not searchable by other users (chmod o+x): the mail user "
                "could not reach its folders")
