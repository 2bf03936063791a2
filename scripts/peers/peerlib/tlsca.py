"""The run's own certificate authority and the one server certificate every peer uses."""

import os
import subprocess

# Every loopback address a peer listens on; a client checks the certificate against the
# address it dialled, so each one must be named.
LEAF_NAMES = ["DNS:localhost"] + [f"IP:127.0.0.{i}" for i in range(1, 8)] + ["IP:::1"]

# Long enough for any test run, short enough that a stray copy is useless.
VALID_DAYS = "2"


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_ca(ca_dir):
    """Writes ca.pem, leaf.pem and leaf.key (EC P-256) into ca_dir; returns their paths."""
    os.makedirs(ca_dir, exist_ok=True)
    ca_key = os.path.join(ca_dir, "ca.key")
    ca_pem = os.path.join(ca_dir, "ca.pem")
    leaf_key = os.path.join(ca_dir, "leaf.key")
    leaf_csr = os.path.join(ca_dir, "leaf.csr")
    leaf_pem = os.path.join(ca_dir, "leaf.pem")
    leaf_ext = os.path.join(ca_dir, "leaf.ext")

    _openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", ca_key)
    _openssl("req", "-x509", "-new", "-key", ca_key, "-sha256", "-days", VALID_DAYS,
             "-subj", "/CN=Mervok test authority",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-out", ca_pem)
    _openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", leaf_key)
    _openssl("req", "-new", "-key", leaf_key, "-subj", "/CN=localhost", "-out", leaf_csr)
    with open(leaf_ext, "w", encoding="ascii") as f:
        f.write("subjectAltName=" + ",".join(LEAF_NAMES) + "\n")
        f.write("basicConstraints=CA:FALSE\n")
        f.write("keyUsage=critical,digitalSignature\n")
        f.write("extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", leaf_csr, "-CA", ca_pem, "-CAkey", ca_key,
             "-CAcreateserial", "-days", VALID_DAYS, "-sha256", "-extfile", leaf_ext,
             "-out", leaf_pem)
    os.chmod(leaf_key, 0o600)
    os.chmod(ca_key, 0o600)
    return {"ca": ca_pem, "cert": leaf_pem, "key": leaf_key}
