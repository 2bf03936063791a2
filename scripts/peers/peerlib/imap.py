"""Dovecot: one instance, several loopback addresses, each with its own behaviour.

  127.0.0.1  implicit TLS and STARTTLS, every extension; loopback counts as secured, so
             Dovecot also allows LOGIN here without STARTTLS.
  127.0.0.2  STARTTLS only and TLS required: plaintext LOGIN is refused until STARTTLS.
  127.0.0.3  no TLS at all: STARTTLS is not offered.
  127.0.0.4  implicit TLS without MOVE
  127.0.0.5  implicit TLS without UIDPLUS
  127.0.0.6  implicit TLS without IDLE
  127.0.0.7  implicit TLS without MOVE and without UIDPLUS
  ::1        implicit TLS, when the machine has IPv6 on loopback

The variants differ only in what they announce (imap_capability in a `local` block); the
client decides from the announcement which command to use.
"""

import os
import pwd
import socket
import ssl

from . import ports

# Dovecot refuses to run mail processes as root.
MAIL_UID = 5000
MAIL_GID = 5000

# What Debian 12's Dovecot 2.3.19 with the imap_acl plugin announces after LOGIN.
FULL_CAPABILITY = (
    "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT SORT=DISPLAY THREAD=REFERENCES "
    "THREAD=REFS THREAD=ORDEREDSUBJECT MULTIAPPEND URL-PARTIAL CATENATE UNSELECT CHILDREN "
    "NAMESPACE UIDPLUS LIST-EXTENDED I18NLEVEL=1 CONDSTORE QRESYNC ESEARCH ESORT SEARCHRES "
    "WITHIN CONTEXT=SEARCH LIST-STATUS BINARY MOVE SNIPPET=FUZZY PREVIEW=FUZZY PREVIEW "
    "STATUS=SIZE SAVEDATE LITERAL+ NOTIFY SPECIAL-USE ACL RIGHTS=texk")

VARIANTS = [  # (json key, address, capabilities left out)
    ("noMove", "127.0.0.4", ("MOVE",)),
    ("noUidplus", "127.0.0.5", ("UIDPLUS",)),
    ("noIdle", "127.0.0.6", ("IDLE",)),
    ("noMoveUidplus", "127.0.0.7", ("MOVE", "UIDPLUS")),
]

SPECIAL_USE = [("Sent", "\\Sent"), ("Drafts", "\\Drafts"), ("Trash", "\\Trash"),
               ("Junk", "\\Junk"), ("Archive", "\\Archive")]

# Parallel tests open many sessions for one user from one address.
MAX_USERIP_CONNECTIONS = 1000


def _without(capability, words):
    return " ".join(w for w in capability.split() if w not in words)


def plan(root, users, use_ipv6):
    """Ports and paths of the IMAP peer in its folder `root` (nothing is written yet)."""
    p = {
        "host": "127.0.0.1",
        "tlsPort": ports.free_port("127.0.0.1"),
        "starttlsPort": ports.free_port("127.0.0.1"),
        "ipv6": {"host": "::1", "tlsPort": ports.free_port("::1")} if use_ipv6 else None,
        "starttlsRequired": {"host": "127.0.0.2", "starttlsPort": ports.free_port("127.0.0.2")},
        "noStarttls": {"host": "127.0.0.3", "port": ports.free_port("127.0.0.3")},
        "maildirRoot": os.path.join(root, "mail"),
        "mailUid": MAIL_UID,
        "mailGid": MAIL_GID,
        "capability": FULL_CAPABILITY,
        "specialUse": {name: flag for name, flag in SPECIAL_USE},
        "sharedPrefix": "shared/",
        "separator": "/",
        "log": os.path.join(root, "dovecot.log"),
        "config": os.path.join(root, "dovecot.conf"),
    }
    for key, host, _ in VARIANTS:
        p[key] = {"host": host, "tlsPort": ports.free_port(host)}
    p["_root"] = root
    p["_users"] = users
    return p


def _listener(name, address, port, tls):
    return (f"  inet_listener {name} {{\n    address = {address}\n    port = {port}\n"
            f"    ssl = {'yes' if tls else 'no'}\n  }}\n")


def _config(p, tls, base_dir):
    root = p["_root"]
    mailboxes = "".join(
        f"  mailbox {name} {{\n    special_use = {flag}\n    auto = subscribe\n  }}\n"
        for name, flag in SPECIAL_USE)
    listeners = _listener("imaps", "127.0.0.1", p["tlsPort"], True)
    listeners += _listener("imap", "127.0.0.1", p["starttlsPort"], False)
    if p["ipv6"]:
        listeners += _listener("imaps6", "::1", p["ipv6"]["tlsPort"], True)
    listeners += _listener("required", "127.0.0.2", p["starttlsRequired"]["starttlsPort"], False)
    listeners += _listener("notls", "127.0.0.3", p["noStarttls"]["port"], False)
    variants = ""
    for key, host, words in VARIANTS:
        listeners += _listener(key, host, p[key]["tlsPort"], True)
        variants += (f"local {host} {{\n  protocol imap {{\n"
                     f"    imap_capability = {_without(FULL_CAPABILITY, words)}\n  }}\n}}\n")
    users_file = os.path.join(root, "users")
    return f"""# Written by scripts/peers/start for one test run; nothing here is read from /etc.
protocols = imap
listen = 127.0.0.1
base_dir = {base_dir}
state_dir = {os.path.join(root, "state")}
instance_name = mervok-test-{p["tlsPort"]}
log_path = {p["log"]}
info_log_path = {p["log"]}
ssl = yes
ssl_cert = <{tls["cert"]}
ssl_key = <{tls["key"]}
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = yes
auth_mechanisms = plain login
auth_failure_delay = 0
auth_cache_size = 0
first_valid_uid = {MAIL_UID}
last_valid_uid = {MAIL_UID}
mail_location = maildir:~/Maildir:LAYOUT=fs
mail_fsync = never
mailbox_idle_check_interval = 1 secs
mail_plugins = acl

passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {users_file}
}}
userdb {{
  driver = passwd-file
  args = username_format=%u {users_file}
}}

namespace inbox {{
  inbox = yes
  separator = /
  prefix =
{mailboxes}}}
# Other users' folders they shared through SETACL appear under shared/<user>/. Private
# index files of those folders live outside the Maildir, else they would show up as
# folders of the reader's own namespace.
namespace shared {{
  type = shared
  separator = /
  prefix = shared/%%u/
  location = maildir:%%h/Maildir:LAYOUT=fs:INDEXPVT=~/shared-index/%%u
  subscriptions = no
  list = children
}}
plugin {{
  acl = vfile
  acl_shared_dict = file:{os.path.join(root, "acl", "shared-mailboxes.db")}
}}

protocol imap {{
  mail_plugins = $mail_plugins imap_acl
  mail_max_userip_connections = {MAX_USERIP_CONNECTIONS}
}}

service imap-login {{
{listeners}}}

# After a failed login Dovecot's anvil slows further logins from that address by seconds,
# which would make every later test wait. An auth process that has dropped root cannot
# reach anvil's penalty socket, so it applies none (and logs a harmless error about it);
# it then needs to read the configuration through a world-readable listener.
service auth {{
  drop_priv_before_exec = yes
}}
service config {{
  unix_listener config {{
    mode = 0666
  }}
}}

# 127.0.0.2 is not loopback-secured for a client dialling from 127.0.0.1: TLS is required.
local 127.0.0.2 {{
  ssl = required
}}
local 127.0.0.3 {{
  ssl = no
}}
{variants}"""


def write(p, tls, base_dir):
    root = p["_root"]
    for sub in ("state",):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    for sub in ("mail", "acl"):
        path = os.path.join(root, sub)
        os.makedirs(path, exist_ok=True)
        os.chown(path, MAIL_UID, MAIL_GID)
    with open(os.path.join(root, "users"), "w", encoding="utf-8") as f:
        for u in p["_users"]:
            home = os.path.join(p["maildirRoot"], u["name"])
            f.write(f"{u['name']}:{{PLAIN}}{u['password']}:{MAIL_UID}:{MAIL_GID}::{home}::\n")
    # Read by the auth process after it has dropped root (see the configuration).
    dovecot = pwd.getpwnam("dovecot")
    os.chown(os.path.join(root, "users"), dovecot.pw_uid, dovecot.pw_gid)
    os.chmod(os.path.join(root, "users"), 0o600)
    with open(p["config"], "w", encoding="utf-8") as f:
        f.write(_config(p, tls, base_dir))


def start(book, p, tls, base_dir):
    write(p, tls, base_dir)
    book.spawn("dovecot", ["/usr/sbin/dovecot", "-F", "-c", p["config"]],
               os.path.join(p["_root"], "dovecot.out"))


def probe(p, ca_file):
    """One real LOGIN over implicit TLS; raises while Dovecot is not ready."""
    user = p["_users"][0]
    ctx = ssl.create_default_context(cafile=ca_file)
    with socket.create_connection((p["host"], p["tlsPort"]), timeout=2) as raw:
        with ctx.wrap_socket(raw, server_hostname=p["host"]) as s:
            f = s.makefile("rwb")
            if not f.readline().startswith(b"* OK"):
                raise RuntimeError("no IMAP greeting")
            f.write(f'a1 LOGIN "{user["name"]}" "{user["password"]}"\r\n'.encode())
            f.flush()
            while True:
                line = f.readline()
                if not line:
                    raise RuntimeError("IMAP connection closed during LOGIN")
                if line.startswith(b"a1 "):
                    break
            if not line.startswith(b"a1 OK"):
                raise RuntimeError(f"IMAP LOGIN refused: {line!r}")
            f.write(b"a2 LOGOUT\r\n")
            f.flush()


def public(p):
    return {k: v for k, v in p.items() if not k.startswith("_")}
