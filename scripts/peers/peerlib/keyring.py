"""gnome-keyring's Secret Service on a private D-Bus session bus.

The bus has no service directories, so nothing on it is ever started by activation: a
client that asks for the keyring before it runs gets an error, not a stray daemon. The
keyring is unlocked with the run's password on standard input, which creates the "login"
collection and makes it the default one that libsecret writes to.
"""

import os
import secrets
import subprocess

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def plan(run_dir, socket_dir):
    root = os.path.join(run_dir, "keyring")
    bus = os.path.join(socket_dir, "bus")
    return {
        "dbusAddress": f"unix:path={bus}",
        "password": "kr-" + secrets.token_hex(8),
        "collection": "login",
        "dataDir": os.path.join(root, "data"),
        "log": os.path.join(root, "keyring.log"),
        "busLog": os.path.join(root, "dbus.log"),
        "_root": root,
        "_runtime": os.path.join(socket_dir, "runtime"),
    }


def start(book, p):
    root = p["_root"]
    for path in (root, p["dataDir"], os.path.join(root, "home"), p["_runtime"]):
        os.makedirs(path, mode=0o700, exist_ok=True)
    config = os.path.join(root, "bus.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(BUS_CONFIG.format(socket=p["dbusAddress"][len("unix:path="):]))
    book.spawn("dbus-daemon", ["dbus-daemon", "--nofork", "--nopidfile",
                               f"--config-file={config}"], p["busLog"])
    env = {
        "HOME": os.path.join(root, "home"),
        "XDG_DATA_HOME": p["dataDir"],
        "XDG_RUNTIME_DIR": p["_runtime"],
        "DBUS_SESSION_BUS_ADDRESS": p["dbusAddress"],
    }
    p["_env"] = env
    p["_keyring_started"] = False


def start_keyring(book, p):
    """The daemon needs the bus to be up; called once the bus answers."""
    book.spawn("gnome-keyring-daemon",
               ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
               p["log"], env=p["_env"], stdin_data=p["password"].encode())
    p["_keyring_started"] = True


def _dbus(p, dest, path, method, *args):
    out = subprocess.run(
        ["dbus-send", f"--bus={p['dbusAddress']}", "--print-reply", f"--dest={dest}", path,
         method, *args],
        check=True, capture_output=True, text=True, timeout=5).stdout
    return out


def probe(book, p):
    """Bus up, then the keyring's name owned, the default alias on the login collection and
    that collection unlocked; raises until all hold."""
    if not os.path.exists(p["dbusAddress"][len("unix:path="):]):
        raise RuntimeError("bus socket not there yet")
    if not p["_keyring_started"]:
        start_keyring(book, p)
    owned = _dbus(p, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets")
    if "boolean true" not in owned:
        raise RuntimeError("org.freedesktop.secrets not owned yet")
    alias = _dbus(p, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                  "org.freedesktop.Secret.Service.ReadAlias", "string:default")
    if "/org/freedesktop/secrets/collection/login" not in alias:
        raise RuntimeError("default collection is not the login collection")
    locked = _dbus(p, "org.freedesktop.secrets", "/org/freedesktop/secrets/collection/login",
                   "org.freedesktop.DBus.Properties.Get",
                   "string:org.freedesktop.Secret.Collection", "string:Locked")
    if "boolean false" not in locked:
        raise RuntimeError("login collection still locked")


def public(p):
    return {k: v for k, v in p.items() if not k.startswith("_")}
