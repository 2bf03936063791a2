"""Real test peers on loopback: Dovecot, an SMTP server, Radicale and gnome-keyring."""
