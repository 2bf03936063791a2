"""The test SMTP server: aiosmtpd on three loopback ports, storing every message it takes.

  starttlsPort  plain connection, STARTTLS offered and required before MAIL; AUTH after it
  tlsPort       implicit TLS from the first byte
  plainPort     no STARTTLS offered at all (a server a client must refuse)

AUTH PLAIN and LOGIN are checked against the run's users. Each accepted message is stored
as <spool>/<user or "anonymous">/<n>.eml with its envelope in <n>.json; the envelope file
is written last, under its final name by rename, so a test that sees it sees both.

Run with Debian's Python: /usr/bin/python3 smtp_server.py <config.json>
"""

import asyncio
import json
import logging
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Spool:
    def __init__(self, root):
        self.root = root
        self.count = 0

    def store(self, session, envelope, tls_mode):
        self.count += 1
        user = session.auth_data.login.decode("utf-8", "replace") \
            if session.authenticated and isinstance(session.auth_data, LoginPassword) else None
        folder = os.path.join(self.root, user or "anonymous")
        os.makedirs(folder, exist_ok=True)
        stem = f"{self.count:06d}"
        data = envelope.original_content or b""
        with open(os.path.join(folder, stem + ".eml"), "wb") as f:
            f.write(data)
        record = {
            "mailFrom": envelope.mail_from,
            "rcptTo": list(envelope.rcpt_tos),
            "mailOptions": list(envelope.mail_options),
            "rcptOptions": list(envelope.rcpt_options),
            "smtputf8": bool(envelope.smtp_utf8),
            "authUser": user,
            "tls": tls_mode,
            "size": len(data),
            "message": stem + ".eml",
        }
        tmp = os.path.join(folder, stem + ".json.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False, indent=2)
        os.replace(tmp, os.path.join(folder, stem + ".json"))


class Handler:
    def __init__(self, spool, tls_mode):
        self.spool = spool
        self.tls_mode = tls_mode

    async def handle_DATA(self, server, session, envelope):
        mode = self.tls_mode
        if mode is None and session.ssl is not None:
            mode = "starttls"
        self.spool.store(session, envelope, mode)
        return "250 2.0.0 Message accepted"


def make_authenticator(users):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        ok = login in users and users[login] == password
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
    return authenticate


async def serve(config):
    loop = asyncio.get_running_loop()
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(config["cert"], config["key"])
    with open(config["usersFile"], encoding="utf-8") as f:
        users = json.load(f)
    spool = Spool(config["spoolDir"])
    common = {
        "data_size_limit": config["maxSize"],
        "enable_SMTPUTF8": True,
        "decode_data": False,
        "hostname": "localhost",
        "ident": "Mervok test SMTP",
        "authenticator": make_authenticator(users),
    }
    host = config["host"]

    def starttls_factory():
        return SMTP(Handler(spool, None), tls_context=tls, require_starttls=True, **common)

    def implicit_factory():
        # The whole connection is TLS, which aiosmtpd does not see as such: allow AUTH.
        return SMTP(Handler(spool, "implicit"), auth_require_tls=False, **common)

    def plain_factory():
        return SMTP(Handler(spool, None), **common)

    servers = [
        await loop.create_server(starttls_factory, host, config["starttlsPort"]),
        await loop.create_server(implicit_factory, host, config["tlsPort"], ssl=tls),
        await loop.create_server(plain_factory, host, config["plainPort"]),
    ]
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    print("listening", flush=True)
    await stop.wait()
    for s in servers:
        s.close()


def main():
    # aiosmtpd logs a deprecation warning on every successful AUTH; keep the log readable.
    logging.basicConfig(level=logging.ERROR)
    with open(sys.argv[1], encoding="utf-8") as f:
        config = json.load(f)
    asyncio.run(serve(config))


if __name__ == "__main__":
    main()
