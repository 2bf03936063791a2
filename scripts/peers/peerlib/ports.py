"""Free TCP ports, found by letting the kernel choose one."""

import socket

_taken = set()


def free_port(host):
    """A port free on host right now and not yet handed out in this run.

    Another program may still take it before the peer binds it; the peers' start-up
    therefore retries with fresh ports when a bind fails.
    """
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    while True:
        with socket.socket(family, socket.SOCK_STREAM) as s:
            s.bind((host, 0))
            port = s.getsockname()[1]
        if port not in _taken:
            _taken.add(port)
            return port


def ipv6_loopback_usable():
    """True when ::1 can be bound here (some containers run without IPv6)."""
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False
