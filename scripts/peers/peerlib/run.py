"""Starting a run's peers, waiting until each answers for real, and writing what tests read."""

import json
import os
import re
import shlex
import shutil
import sys
import time

from . import dav, imap, keyring, paths, ports, procs, smtp, tlsca, users

PEERS = ["imap", "smtp", "dav", "keyring"]

# Marks a folder as made by start, so that a later start may empty it without asking.
MARKER = ".mervok-peers-run"

# Every peer answers well within this on an idle machine; a loaded CI machine may be slow.
READY_SECONDS = 30.0
PROBE_INTERVAL_SECONDS = 0.05

# The processes each peer is made of, as ProcessBook names them.
PROCESSES = {
    "imap": ["dovecot"],
    "smtp": ["smtp"],
    "dav": ["radicale-https", "radicale-http"],
    "keyring": ["dbus-daemon", "gnome-keyring-daemon"],
}

# A free port may be taken by someone else between choosing and binding it.
START_ATTEMPTS = 3


def _prepare_run_dir(run_dir):
    if os.path.exists(run_dir):
        if os.path.exists(os.path.join(run_dir, "pids.json")):
            left = procs.ProcessBook(run_dir).stop()
            for what in left:
                print(f"peers: stopped a peer of an earlier run: {what}", file=sys.stderr)
        if os.listdir(run_dir) and not os.path.exists(os.path.join(run_dir, MARKER)):
            raise RuntimeError(f"{run_dir} is not empty and was not made by scripts/peers/start")
        paths.remove_outside(run_dir, including_kept=True)
        shutil.rmtree(run_dir)
    os.makedirs(run_dir)
    os.chmod(run_dir, 0o755)
    open(os.path.join(run_dir, MARKER), "w").close()


class Peer:
    """One peer's plan, processes and readiness."""

    def __init__(self, name, run_dir, people, tls, outside, book):
        self.name, self.run_dir, self.users, self.tls = name, run_dir, people, tls
        self.outside, self.book = outside, book
        self.attempt = 0
        self.ready = False
        self.last_error = None

    def launch(self):
        self.attempt += 1
        if self.name == "imap":
            root = self.outside.data_dir("imap")
            self.plan = imap.plan(root, self.users, ports.ipv6_loopback_usable())
            base = self.outside.socket_dir("imap-run", for_others=True)
            imap.start(self.book, self.plan, self.tls, base)
        elif self.name == "smtp":
            self.plan = smtp.plan(self.run_dir, self.users)
            smtp.start(self.book, self.plan, self.tls)
        elif self.name == "dav":
            self.plan = dav.plan(self.run_dir, self.users)
            dav.start(self.book, self.plan, self.tls)
        else:
            sockets = self.outside.socket_dir("keyring-run")
            self.plan = keyring.plan(self.run_dir, sockets)
            keyring.start(self.book, self.plan)

    def own_entries(self):
        return [e for e in self.book.entries if e["name"] in PROCESSES[self.name]]

    def dead_process(self):
        for e in self.own_entries():
            if not procs.is_running(e["pid"], e["startTime"]):
                return e["name"]
        return None

    def probe(self):
        try:
            if self.name == "imap":
                imap.probe(self.plan, self.tls["ca"])
            elif self.name == "smtp":
                smtp.probe(self.plan, self.tls["ca"])
            elif self.name == "dav":
                dav.probe(self.plan, self.tls["ca"])
            else:
                keyring.probe(self.book, self.plan)
            self.ready = True
        except Exception as e:  # any failure just means "not yet"
            self.last_error = e

    def logs(self):
        found = [v for k, v in self.plan.items() if k.lower().endswith("log") and
                 isinstance(v, str)]
        extra = os.path.join(self.run_dir, "imap", "dovecot.out")
        if self.name == "imap" and os.path.exists(extra):
            found.append(extra)
        return found

    def log_text(self):
        text = ""
        for path in self.logs():
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    text += f"--- {path}\n" + "".join(f.readlines()[-30:])
        return text

    def stop(self):
        names = [e["name"] for e in self.own_entries()]
        self.book.stop(names)

    def public(self):
        module = {"imap": imap, "smtp": smtp, "dav": dav, "keyring": keyring}[self.name]
        return module.public(self.plan)


def _env_name(parts):
    words = []
    for part in parts:
        words.append(re.sub(r"(?<!^)(?=[A-Z])", "_", part).upper())
    return "MERVOK_" + "_".join(words)


def _flatten(prefix, value, out):
    if isinstance(value, dict):
        for k, v in value.items():
            _flatten(prefix + [k], v, out)
    elif value is not None and not isinstance(value, list):
        out[_env_name(prefix)] = str(value)


def _write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def write_run_files(run_dir, document):
    _write_atomically(os.path.join(run_dir, "peers.json"),
                      json.dumps(document, indent=2, ensure_ascii=False) + "\n")
    flat = {}
    _flatten(["peers"], {"runDir": document["runDir"], "caFile": document["caFile"]}, flat)
    for name in PEERS:
        if name in document:
            _flatten([name], document[name], flat)
    for u in document["users"]:
        flat[f"MERVOK_USER_{u['name'].upper()}_PASSWORD"] = u["password"]
    flat["MERVOK_TEST_PEERS"] = os.path.join(run_dir, "peers.json")
    first = document["users"][0]
    flat["MERVOK_TEST_USER"] = first["name"]
    flat["MERVOK_TEST_PASSWORD"] = first["password"]
    if "keyring" in document:
        flat["DBUS_SESSION_BUS_ADDRESS"] = document["keyring"]["dbusAddress"]
    _write_atomically(os.path.join(run_dir, "peers.env"),
                      "".join(f"{k}={shlex.quote(v)}\n" for k, v in flat.items()))


def start(run_dir, wanted):
    began = time.monotonic()
    run_dir = os.path.abspath(run_dir)
    _prepare_run_dir(run_dir)
    people = users.make_users()
    tls = tlsca.make_ca(os.path.join(run_dir, "ca"))
    book = procs.ProcessBook(run_dir)
    outside = paths.Outside(run_dir)
    if not outside.reachable:
        print(f"peers: other users cannot reach {run_dir}; the mail store goes under /tmp",
              file=sys.stderr)
    peers = [Peer(name, run_dir, people, tls, outside, book) for name in wanted]
    try:
        for peer in peers:
            peer.launch()
        deadline = time.monotonic() + READY_SECONDS
        while not all(p.ready for p in peers):
            if time.monotonic() > deadline:
                late = [p for p in peers if not p.ready]
                raise RuntimeError("not ready in time: " + ", ".join(
                    f"{p.name} ({p.last_error})\n{p.log_text()}" for p in late))
            for peer in peers:
                if peer.ready:
                    continue
                dead = peer.dead_process()
                if dead:
                    text = peer.log_text()
                    if "in use" in text and peer.attempt < START_ATTEMPTS:
                        peer.stop()
                        peer.launch()
                        continue
                    raise RuntimeError(f"{dead} stopped during start-up\n{text}")
                peer.probe()
            time.sleep(PROBE_INTERVAL_SECONDS)
    except BaseException:
        book.stop()
        paths.remove_outside(run_dir, including_kept=False)
        raise
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    document = {"runDir": run_dir, "caFile": tls["ca"], "users": people,
                "tools": {"loadMaildir": os.path.join(here, "load-maildir")}}
    for peer in peers:
        document[peer.name] = peer.public()
    write_run_files(run_dir, document)
    took = time.monotonic() - began
    print(f"peers: {', '.join(wanted)} ready in {took:.2f} s; "
          f"see {os.path.join(run_dir, 'peers.json')}")


def stop(run_dir):
    run_dir = os.path.abspath(run_dir)
    if not os.path.exists(os.path.join(run_dir, "pids.json")):
        print(f"peers: nothing was started in {run_dir}")
        return 0
    book = procs.ProcessBook(run_dir)
    count = len(book.entries)
    left = book.stop()
    paths.remove_outside(run_dir, including_kept=False)
    if left:
        print("peers: these processes were left behind and have been killed:\n  " +
              "\n  ".join(left), file=sys.stderr)
        return 1
    print(f"peers: stopped {count} processes")
    return 0
