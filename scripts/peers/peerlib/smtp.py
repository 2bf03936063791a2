"""Starting the test SMTP server (smtp_server.py) and checking that it answers."""

import json
import os
import smtplib
import ssl

from . import ports

# Announced in EHLO as SIZE; large enough for the biggest message a test or benchmark sends
# (25 MiB of attachments are about 35 MB on the wire).
MAX_SIZE = 64 * 1024 * 1024


def plan(run_dir, users):
    root = os.path.join(run_dir, "smtp")
    return {
        "host": "127.0.0.1",
        "starttlsPort": ports.free_port("127.0.0.1"),
        "tlsPort": ports.free_port("127.0.0.1"),
        "plainPort": ports.free_port("127.0.0.1"),
        "maxSize": MAX_SIZE,
        "spoolDir": os.path.join(root, "spool"),
        "log": os.path.join(root, "smtp.log"),
        "_root": root,
        "_users": users,
    }


def start(book, p, tls):
    root = p["_root"]
    os.makedirs(p["spoolDir"], exist_ok=True)
    users_file = os.path.join(root, "users.json")
    with open(os.open(users_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w",
              encoding="utf-8") as f:
        json.dump({u["name"]: u["password"] for u in p["_users"]}, f, ensure_ascii=False)
    config = {k: v for k, v in p.items() if not k.startswith("_")}
    config.update({"cert": tls["cert"], "key": tls["key"], "usersFile": users_file})
    config_file = os.path.join(root, "smtp.json")
    with open(config_file, "w", encoding="utf-8") as f:
        json.dump(config, f, indent=2)
    server = os.path.join(os.path.dirname(os.path.abspath(__file__)), "smtp_server.py")
    book.spawn("smtp", ["/usr/bin/python3", server, config_file], p["log"])


def probe(p, ca_file):
    """EHLO on both TLS ports; raises while the server is not ready."""
    ctx = ssl.create_default_context(cafile=ca_file)
    with smtplib.SMTP(p["host"], p["starttlsPort"], local_hostname="[127.0.0.1]",
                      timeout=2) as s:
        s.ehlo()
        s.starttls(context=ctx)
        code, _ = s.ehlo()
        if code != 250:
            raise RuntimeError(f"EHLO answered {code}")
    with smtplib.SMTP_SSL(p["host"], p["tlsPort"], local_hostname="[127.0.0.1]",
                          context=ctx, timeout=2) as s:
        code, _ = s.ehlo()
        if code != 250:
            raise RuntimeError(f"EHLO answered {code}")


def public(p):
    return {k: v for k, v in p.items() if not k.startswith("_")}
