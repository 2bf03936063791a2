"""Radicale for CalDAV and CardDAV: one instance over HTTPS, one over plain HTTP, sharing
one storage folder (Radicale locks it per request, so both see the same collections).

Each user starts with a calendar, a task list and an address book, written straight into
Radicale's storage before it starts:
  /<user>/calendar/   VEVENT
  /<user>/tasks/      VTODO
  /<user>/contacts/   address book

Known behaviour a client must cope with: Radicale answers HTTP/1.0 and closes every
connection, stores items re-serialised (bytes read back differ from bytes sent), and its
calendar data inside XML replies can carry bare line feeds.
"""

import base64
import http.client
import json
import os
import ssl

from . import ports

COLLECTIONS = {
    "calendar": {"tag": "VCALENDAR", "D:displayname": "Calendrier",
                 "C:supported-calendar-component-set": "VEVENT"},
    "tasks": {"tag": "VCALENDAR", "D:displayname": "Tâches",
              "C:supported-calendar-component-set": "VTODO"},
    "contacts": {"tag": "VADDRESSBOOK", "D:displayname": "Contacts"},
}

# Parallel tests each hold a connection; Radicale's default of 8 would queue them.
MAX_CONNECTIONS = 64


def plan(run_dir, users):
    root = os.path.join(run_dir, "dav")
    https_port = ports.free_port("127.0.0.1")
    http_port = ports.free_port("127.0.0.1")
    return {
        "host": "127.0.0.1",
        "httpsPort": https_port,
        "httpPort": http_port,
        "httpsUrl": f"https://127.0.0.1:{https_port}/",
        "httpUrl": f"http://127.0.0.1:{http_port}/",
        "storageDir": os.path.join(root, "collections"),
        "collections": {name: f"/{{user}}/{name}/" for name in COLLECTIONS},
        "log": os.path.join(root, "radicale-https.log"),
        "httpLog": os.path.join(root, "radicale-http.log"),
        "_root": root,
        "_users": users,
    }


def _config(p, port, tls):
    lines = [
        "[server]",
        f"hosts = 127.0.0.1:{port}",
        f"max_connections = {MAX_CONNECTIONS}",
        f"ssl = {'True' if tls else 'False'}",
    ]
    if tls:
        lines += [f"certificate = {tls['cert']}", f"key = {tls['key']}"]
    lines += [
        "[auth]",
        "type = htpasswd",
        f"htpasswd_filename = {os.path.join(p['_root'], 'users')}",
        "htpasswd_encryption = plain",
        # Radicale waits after a refused login by default; tests of a wrong password
        # would all pay for it.
        "delay = 0",
        "[rights]",
        "type = owner_only",
        "[storage]",
        f"filesystem_folder = {p['storageDir']}",
        "[web]",
        "type = none",
        "[logging]",
        "level = warning",
        "mask_passwords = True",
    ]
    return "\n".join(lines) + "\n"


def _write_storage(p):
    root = os.path.join(p["storageDir"], "collection-root")
    for u in p["_users"]:
        for name, props in COLLECTIONS.items():
            folder = os.path.join(root, u["name"], name)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, ".Radicale.props"), "w", encoding="utf-8") as f:
                json.dump(props, f, ensure_ascii=False)


def start(book, p, tls):
    root = p["_root"]
    os.makedirs(root, exist_ok=True)
    users_file = os.path.join(root, "users")
    with open(os.open(users_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w",
              encoding="utf-8") as f:
        for u in p["_users"]:
            f.write(f"{u['name']}:{u['password']}\n")
    _write_storage(p)
    for name, port, cert, log in (("radicale-https", p["httpsPort"], tls, p["log"]),
                                  ("radicale-http", p["httpPort"], None, p["httpLog"])):
        config = os.path.join(root, name + ".conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(_config(p, port, cert))
        book.spawn(name, ["/usr/bin/python3", "-m", "radicale", "--config", config], log,
                   env={"HOME": root})


def _propfind(conn, user):
    token = base64.b64encode(f"{user['name']}:{user['password']}".encode()).decode()
    conn.request("PROPFIND", f"/{user['name']}/", headers={
        "Authorization": "Basic " + token, "Depth": "0"})
    status = conn.getresponse().status
    if status != 207:
        raise RuntimeError(f"PROPFIND answered {status}")


def probe(p, ca_file):
    """An authenticated PROPFIND on each instance; raises while one is not ready."""
    ctx = ssl.create_default_context(cafile=ca_file)
    user = p["_users"][0]
    conn = http.client.HTTPSConnection(p["host"], p["httpsPort"], context=ctx, timeout=2)
    try:
        _propfind(conn, user)
    finally:
        conn.close()
    conn = http.client.HTTPConnection(p["host"], p["httpPort"], timeout=2)
    try:
        _propfind(conn, user)
    finally:
        conn.close()


def public(p):
    return {k: v for k, v in p.items() if not k.startswith("_")}
