"""Varied test messages, the same for the same index and seed.

Kinds, in the order `varied` cycles through them:
  plain        one text/plain part, quoted-printable French text
  html         one text/html part
  alternative  multipart/alternative, text and HTML
  attachment   multipart/mixed with a PDF-like binary attachment (base64)
  inline       multipart/related, HTML with a cid: image
  latin1       ISO-8859-1 body and RFC 2047 Q-encoded headers
  japanese     ISO-2022-JP subject (B-encoded) and body
  cyrillic     KOI8-R subject and body
  utf8raw      raw UTF-8 in the headers (no encoded words)
  malformed    one of several broken messages (see _malformed)
"""

import base64
import random
import time

KINDS = ["plain", "html", "alternative", "attachment", "inline", "latin1", "japanese",
         "cyrillic", "utf8raw", "malformed"]

# Message i is dated i times ten minutes after this moment, so the first is the oldest.
BASE_TIME = 1735689600  # 2025-01-01T00:00:00Z

# A 1x1 PNG, small and valid, for inline images.
PNG_1X1 = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")


def _date(index):
    return time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(BASE_TIME + 600 * index))


def _head(index, seed, subject_header, extra=()):
    lines = [
        f"Message-ID: <{index}.{seed}@mervok.test>",
        f"Date: {_date(index)}",
        f"From: Sender {index % 7} <sender{index % 7}@example.org>",
        "To: Test <test@example.org>",
        subject_header,
        "MIME-Version: 1.0",
        *extra,
    ]
    return "\r\n".join(lines).encode("utf-8") + b"\r\n"


def _qp_french(index):
    return (f"Bonjour,=0D=0A=0D=0AVoici le message num=C3=A9ro {index}.=0D=0A"
            "=C3=80 bient=C3=B4t.").replace("=0D=0A", "\r\n")


def plain(index, seed):
    return _head(index, seed, f"Subject: Message {index}", [
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: quoted-printable"]) + b"\r\n" + _qp_french(index).encode() + b"\r\n"


def html(index, seed):
    return _head(index, seed, f"Subject: HTML {index}", [
        "Content-Type: text/html; charset=utf-8",
        "Content-Transfer-Encoding: 8bit"]) + b"\r\n" + (
        f"<html><body><p>Message <b>{index}</b> en HTML, avec des accents : é à ô.</p>"
        f"<script>alert(1)</script><img src=\"https://example.org/t.png\"></body></html>\r\n"
    ).encode("utf-8")


def alternative(index, seed):
    b = f"alt-{index}-{seed}"
    return _head(index, seed, f"Subject: Alternative {index}", [
        f'Content-Type: multipart/alternative; boundary="{b}"']) + (
        f"\r\n--{b}\r\nContent-Type: text/plain; charset=utf-8\r\n"
        f"Content-Transfer-Encoding: 8bit\r\n\r\nTexte {index} é\r\n"
        f"--{b}\r\nContent-Type: text/html; charset=utf-8\r\n"
        f"Content-Transfer-Encoding: 8bit\r\n\r\n<p>Texte <i>{index}</i> é</p>\r\n"
        f"--{b}--\r\n").encode("utf-8")


def attachment(index, seed):
    b = f"mix-{index}-{seed}"
    rng = random.Random(index * 7919 + seed)
    blob = b"%PDF-1.4\n" + bytes(rng.randrange(256) for _ in range(2048))
    encoded = base64.encodebytes(blob).decode().replace("\n", "\r\n")
    return _head(index, seed, f"Subject: =?utf-8?q?Pi=C3=A8ce_jointe?= {index}", [
        f'Content-Type: multipart/mixed; boundary="{b}"']) + (
        f"\r\n--{b}\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nVoir la pièce jointe.\r\n"
        f"--{b}\r\nContent-Type: application/pdf; name=\"rapport-{index}.pdf\"\r\n"
        f"Content-Disposition: attachment; filename*=utf-8''rapport%20%C3%A9t%C3%A9-{index}.pdf\r\n"
        f"Content-Transfer-Encoding: base64\r\n\r\n{encoded}"
        f"--{b}--\r\n").encode("utf-8")


def inline(index, seed):
    b = f"rel-{index}-{seed}"
    image = base64.encodebytes(PNG_1X1).decode().replace("\n", "\r\n")
    return _head(index, seed, f"Subject: Image {index}", [
        f'Content-Type: multipart/related; boundary="{b}"; type="text/html"']) + (
        f"\r\n--{b}\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        f"<p>Logo : <img src=\"cid:logo{index}@mervok.test\"></p>\r\n"
        f"--{b}\r\nContent-Type: image/png\r\nContent-ID: <logo{index}@mervok.test>\r\n"
        f"Content-Disposition: inline; filename=\"logo.png\"\r\n"
        f"Content-Transfer-Encoding: base64\r\n\r\n{image}"
        f"--{b}--\r\n").encode("utf-8")


def latin1(index, seed):
    return _head(index, seed, f"Subject: =?iso-8859-1?q?R=E9union_d=E9cal=E9e?= {index}", [
        "Content-Type: text/plain; charset=iso-8859-1",
        "Content-Transfer-Encoding: 8bit"]) + "\r\nLa réunion est déplacée à jeudi.\r\n".encode("latin-1")


def japanese(index, seed):
    subject = base64.b64encode("会議の件".encode("iso-2022-jp")).decode()
    return _head(index, seed, f"Subject: =?iso-2022-jp?b?{subject}?= {index}", [
        "Content-Type: text/plain; charset=iso-2022-jp",
        "Content-Transfer-Encoding: 7bit"]) + b"\r\n" + "明日の会議について。".encode("iso-2022-jp") + b"\r\n"


def cyrillic(index, seed):
    subject = base64.b64encode("Привет".encode("koi8-r")).decode()
    return _head(index, seed, f"Subject: =?koi8-r?b?{subject}?= {index}", [
        "Content-Type: text/plain; charset=koi8-r",
        "Content-Transfer-Encoding: 8bit"]) + "\r\nДобрый день!\r\n".encode("koi8-r")


def utf8raw(index, seed):
    return _head(index, seed, f"Subject: Été brûlant ☀ {index}", [
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: 8bit"]) + "\r\nÇa chauffe.\r\n".encode("utf-8")


def _malformed(index, seed):
    variant = (index // len(KINDS)) % 6
    if variant == 0:  # multipart whose closing boundary never comes
        return _head(index, seed, f"Subject: Coupé {index}", [
            'Content-Type: multipart/mixed; boundary="never"']) + \
            b"\r\n--never\r\nContent-Type: text/plain\r\n\r\nsans fin\r\n"
    if variant == 1:  # broken encoded word and an unknown charset
        return _head(index, seed, f"Subject: =?x-unknown?q?abc?= =?utf-8?b?@@@?= {index}", [
            "Content-Type: text/plain; charset=x-unknown"]) + b"\r\nbody\r\n"
    if variant == 2:  # raw 8-bit Latin-1 bytes in a header that claims nothing
        return _head(index, seed, f"Subject: Caf\xe9 {index}", ["Content-Type: text/plain"]) \
            .replace("Café".encode("utf-8"), b"Caf\xe9") + b"\r\ncaf\xe9\r\n"
    if variant == 3:  # base64 body with garbage, no Date, bare line feeds
        return (f"Message-ID: <{index}.{seed}@mervok.test>\nFrom: x@example.org\n"
                f"Subject: Sans date {index}\nContent-Transfer-Encoding: base64\n\n"
                "SGVsbG8!!**notbase64\n").encode()
    if variant == 4:  # a header line far longer than 998 bytes, no MIME-Version
        return (f"Message-ID: <{index}.{seed}@mervok.test>\r\nDate: {_date(index)}\r\n"
                f"Subject: {'long ' * 400}{index}\r\nFrom: x@example.org\r\n\r\nbody\r\n").encode()
    # deeply nested multiparts
    depth = 40
    opening = b"".join(
        f'--b{i}\r\nContent-Type: multipart/mixed; boundary="b{i + 1}"\r\n\r\n'.encode()
        for i in range(depth))
    closing = b"".join(f"--b{i}--\r\n".encode() for i in reversed(range(depth + 1)))
    return _head(index, seed, f"Subject: Imbriqué {index}", [
        'Content-Type: multipart/mixed; boundary="b0"']) + b"\r\n" + opening + \
        f"--b{depth}\r\nContent-Type: text/plain\r\n\r\nau fond\r\n".encode() + closing


def relayed(index, seed):
    """A plain message with the header a message gathers on its way through real servers:
    relay lines, authentication results, a DKIM signature, list headers; 1 to 3 KB of header."""
    relays = 2 + index % 5
    extra = []
    for hop in range(relays):
        extra.append(f"Received: from mx{hop}.relay{index % 13}.example.net (mx{hop}.relay{index % 13}.example.net "
                     f"[192.0.2.{(index + hop) % 250}])\r\n\tby mx.example.org (Postfix) with ESMTPS id "
                     f"{index:08X}{hop:02X}\r\n\tfor <test@example.org>; {_date(index)}")
    extra += [
        "Authentication-Results: mx.example.org; dkim=pass header.d=example.net; spf=pass "
        "smtp.mailfrom=example.net; dmarc=pass header.from=example.net",
        "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.net; s=sel; h=from:to:subject:date;\r\n"
        "\tbh=" + ("A" * 43) + "=;\r\n\tb=" + ("Zm9v" * (20 + index % 40)),
        f"List-Id: Liste {index % 9} <liste{index % 9}.example.net>",
        f"References: " + " ".join(f"<{index - k}.{seed}@mervok.test>" for k in range(1, 1 + index % 6)),
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: quoted-printable",
    ]
    subject = f"Subject: =?UTF-8?Q?Re=3A_r=C3=A9union_{index}?="
    return _head(index, seed, subject, extra) + b"\r\n" + _qp_french(index).encode() + b"\r\n"


_MAKERS = {"plain": plain, "relayed": relayed, "html": html, "alternative": alternative, "attachment": attachment,
           "inline": inline, "latin1": latin1, "japanese": japanese, "cyrillic": cyrillic,
           "utf8raw": utf8raw, "malformed": _malformed}


# Kinds that "varied" does not cycle through.
EXTRA_KINDS = ["relayed"]


def message(index, kind="varied", seed=0):
    """Message number `index` (from 0) of the given kind, or cycling through all for
    "varied"; returns (bytes, unix time of its Date)."""
    if kind == "varied":
        kind = KINDS[index % len(KINDS)]
    return _MAKERS[kind](index, seed), BASE_TIME + 600 * index
