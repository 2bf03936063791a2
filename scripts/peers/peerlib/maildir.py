"""Filling a test user's folder by writing Maildir files directly, owned by the mail user.

Dovecot picks the files up at its next look at the folder and gives them UIDs in the order
of the time stamps in their names, which follow the order of writing here; each file's
modification time becomes the message's INTERNALDATE, so it is set to the Date header.
"""

import os

from . import messages

# Dovecot's fs layout: INBOX is the Maildir itself, "A/B" is the folder Maildir/A/B.
INBOX = "INBOX"


def folder_path(maildir_root, user, folder):
    base = os.path.join(maildir_root, user, "Maildir")
    if folder.upper() == INBOX:
        return base
    parts = folder.split("/")
    if any(p in ("", ".", "..") for p in parts):
        raise ValueError(f"bad folder name {folder!r}")
    return os.path.join(base, *parts)


def _make_dirs(path, stop_at, uid, gid):
    """Creates path and its cur/new/tmp, owning every new folder up to stop_at by the mail user."""
    missing = []
    p = path
    while not os.path.isdir(p) and p != stop_at:
        missing.append(p)
        p = os.path.dirname(p)
    for d in reversed(missing):
        os.mkdir(d, 0o700)
        os.chown(d, uid, gid)
    for sub in ("cur", "new", "tmp"):
        d = os.path.join(path, sub)
        if not os.path.isdir(d):
            os.mkdir(d, 0o700)
            os.chown(d, uid, gid)


def load(maildir_root, uid, gid, user, folder, count, kind="varied", seed=0, flags="",
         recent=False):
    """Writes `count` generated messages into the folder; returns how many were written."""
    path = folder_path(maildir_root, user, folder)
    _make_dirs(path, maildir_root, uid, gid)
    tmp_dir = os.path.join(path, "tmp")
    target = os.path.join(path, "new" if recent else "cur")
    info = "" if recent else ":2," + "".join(sorted(flags))
    pid = os.getpid()
    # Names must stay unique across several loads into one folder within one second.
    stamp = int.from_bytes(os.urandom(3), "big")
    for i in range(count):
        data, when = messages.message(i, kind, seed)
        name = f"{when}.M{i:06d}P{pid}R{stamp:06x}.mervok,S={len(data)}"
        tmp = os.path.join(tmp_dir, name)
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        try:
            os.write(fd, data)
            os.fchown(fd, uid, gid)
        finally:
            os.close(fd)
        os.utime(tmp, (when, when))
        os.rename(tmp, os.path.join(target, name + info))
    return count
